/*
 * Opens a scanner driver and fills one struct with its functions, each looked up by name. Loading
 * goes on to binding even when the library did not open, so a failed load still lists every name
 * as missing.
 */
#include "scanner_library.h"

#include "symbol_binder.h"

namespace xvpalm::support {

ScannerLibrary ScannerLibrary::load(const char* path, int flags) {
    std::string error;
    ScannerLibrary library = bind(open_library(path, flags, error));
    // bind() builds a fresh object, so the reason is added afterwards.
    library.error = error;
    return library;
}

ScannerLibrary ScannerLibrary::bind(void* handle) {
    ScannerLibrary l;
    l.handle = handle;
    const SymbolBinder binder(handle);
#define XVPALM_SUPPORT_BIND(name) binder.bind(l.name, "palmSensor" #name, l.missing);
    XVPALMCAP_DRIVER_FUNCTIONS(XVPALM_SUPPORT_BIND)
#undef XVPALM_SUPPORT_BIND
#define XVPALM_SUPPORT_BIND(name) binder.bind(l.name, "xvpalmcap_sim_" #name, l.missing_control);
    XVPALMCAP_SIM_FUNCTIONS(XVPALM_SUPPORT_BIND)
#undef XVPALM_SUPPORT_BIND
    return l;
}

std::string ScannerLibrary::problem() const {
    return binding_problem(handle, error, missing, missing_control);
}

}  // namespace xvpalm::support
