#include "engine_library.h"

#include "symbol_binder.h"

namespace xvpalm::support {

EngineLibrary EngineLibrary::load(const char* path, int flags) {
    std::string error;
    EngineLibrary library = bind(open_library(path, flags, error));
    library.error = error;
    return library;
}

EngineLibrary EngineLibrary::bind(void* handle) {
    EngineLibrary l;
    l.handle = handle;
    const SymbolBinder binder(handle);
#define XVPALM_SUPPORT_BIND(name) binder.bind(l.name, "XvPalmService" #name, l.missing);
    XVIRPALM_SERVICE_FUNCTIONS(XVPALM_SUPPORT_BIND)
#undef XVPALM_SUPPORT_BIND
#define XVPALM_SUPPORT_BIND(name) binder.bind(l.name, "xvirpalm_" #name, l.missing_control);
    XVIRPALM_CONTROL_FUNCTIONS(XVPALM_SUPPORT_BIND)
#undef XVPALM_SUPPORT_BIND
    return l;
}

std::string EngineLibrary::problem() const {
    return binding_problem(handle, error, missing, missing_control);
}

}  // namespace xvpalm::support
