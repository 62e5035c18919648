// The service's fourteen C functions, declared once, with the program's own function types
// (XvIRPalmService.h). The engine's C shim defines them against these declarations, so a
// definition that strays from the program's type does not compile; the tools and fuzzers that
// link the engine call them by these names, and test-support/engine_library.h binds them by name.
#pragma once

#include <type_traits>

#include "XvIRPalmService.h"
#include "xvirpalm_engine.h"

// X(Name) for each service function XvPalmService<Name>, in the order of XvIRPalmService.h.
#define XVIRPALM_SERVICE_FUNCTIONS(X)                                                           \
    X(Version) X(Init) X(Final) X(SetParam) X(ExtractTemplate) X(Verify) X(VerifyByID)          \
    X(MergeTemplates) X(DBAdd) X(DBDel) X(DBCount) X(DBClear) X(DBIdentify) X(EnrollDBIdentify)

// X(name) for each control function xvirpalm_<name> of xvirpalm_engine.h (the maker's engine
// has none of them).
#define XVIRPALM_CONTROL_FUNCTIONS(X)                                                           \
    X(set_faults) X(clear_faults) X(set_debug_dir) X(call_count) X(extract_roi_template)

#define XVIRPALM_DECLARE_SERVICE_FUNCTION(name)                                                 \
    extern "C" std::remove_pointer_t<P_XvPalmService##name> XvPalmService##name;
XVIRPALM_SERVICE_FUNCTIONS(XVIRPALM_DECLARE_SERVICE_FUNCTION)
#undef XVIRPALM_DECLARE_SERVICE_FUNCTION

namespace xvirpalm {
#define XVIRPALM_COUNT_ONE(name) +1
inline constexpr int kServiceFunctionCount = 0 XVIRPALM_SERVICE_FUNCTIONS(XVIRPALM_COUNT_ONE);
#undef XVIRPALM_COUNT_ONE
static_assert(kServiceFunctionCount == 14, "the service has fourteen functions");
}  // namespace xvirpalm
