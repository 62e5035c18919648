// The recognition engine's functions resolved by name from a loaded library, the way the program
// binds them: the fourteen service functions under the program's own types, and the stand-in's
// control functions. Members are named as the C functions without their prefix
// (XvPalmServiceVerify -> Verify, xvirpalm_set_faults -> set_faults).
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "xvirpalm_service.h"

namespace xvpalm::support {

struct EngineLibrary {
    void* handle = nullptr;
    std::string error;                     // why the library could not be loaded; empty if it was
    std::vector<std::string> missing;      // service functions the library lacks
    std::vector<std::string> missing_control;  // control functions it lacks (the maker's: all)

#define XVPALM_SUPPORT_MEMBER(name) P_XvPalmService##name name = nullptr;
    XVIRPALM_SERVICE_FUNCTIONS(XVPALM_SUPPORT_MEMBER)
#undef XVPALM_SUPPORT_MEMBER
#define XVPALM_SUPPORT_MEMBER(name) decltype(&::xvirpalm_##name) name = nullptr;
    XVIRPALM_CONTROL_FUNCTIONS(XVPALM_SUPPORT_MEMBER)
#undef XVPALM_SUPPORT_MEMBER

    // dlopen(path, flags), then bind(); `error` says why when the library does not load.
    static EngineLibrary load(const char* path, int flags = RTLD_NOW | RTLD_LOCAL);
    // Resolves every function from a library already loaded (null: nothing resolves).
    static EngineLibrary bind(void* handle);

    // Loaded, with every service function.
    bool has_service() const { return handle != nullptr && missing.empty(); }
    // Loaded, with every service and control function.
    bool complete() const { return has_service() && missing_control.empty(); }
    // What stands in the way of complete(), for a test's failure message.
    std::string problem() const;
};

}  // namespace xvpalm::support
