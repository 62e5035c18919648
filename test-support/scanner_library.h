// The scanner driver's functions resolved by name from a loaded library, the way the program
// binds them: the eleven driver functions under the program's own types, and the simulator's
// control functions. Members are named as the C functions without their prefix
// (palmSensorCapture -> Capture, xvpalmcap_sim_set_source -> set_source).
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "xvpalmcap_driver.h"

namespace xvpalm::support {

struct ScannerLibrary {
    void* handle = nullptr;
    std::string error;                     // why the library could not be loaded; empty if it was
    std::vector<std::string> missing;      // driver functions the library lacks
    std::vector<std::string> missing_control;  // control functions it lacks (the maker's: all)

#define XVPALM_SUPPORT_MEMBER(name) P_palmSensor##name name = nullptr;
    XVPALMCAP_DRIVER_FUNCTIONS(XVPALM_SUPPORT_MEMBER)
#undef XVPALM_SUPPORT_MEMBER
#define XVPALM_SUPPORT_MEMBER(name) decltype(&::xvpalmcap_sim_##name) name = nullptr;
    XVPALMCAP_SIM_FUNCTIONS(XVPALM_SUPPORT_MEMBER)
#undef XVPALM_SUPPORT_MEMBER

    // dlopen(path, flags), then bind(); `error` says why when the library does not load.
    static ScannerLibrary load(const char* path, int flags = RTLD_NOW | RTLD_LOCAL);
    // Resolves every function from a library already loaded (null: nothing resolves).
    static ScannerLibrary bind(void* handle);

    // Loaded, with every driver function.
    bool has_driver() const { return handle != nullptr && missing.empty(); }
    // Loaded, with every driver and control function.
    bool complete() const { return has_driver() && missing_control.empty(); }
    // What stands in the way of complete(), for a test's failure message.
    std::string problem() const;
};

}  // namespace xvpalm::support
