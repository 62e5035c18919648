// The scanner driver's eleven C functions, declared once, with the program's own function types
// (XvPalmCap.h). The simulator defines them against these declarations, so a definition that
// strays from the program's type does not compile; test-support/scanner_library.h binds them by
// name.
#pragma once

#include <type_traits>

#include "XvPalmCap.h"
#include "xvpalmcap_sim.h"

// X(Name) for each driver function palmSensor<Name>, in the order of XvPalmCap.h.
#define XVPALMCAP_DRIVER_FUNCTIONS(X)                                                            \
    X(Init) X(Free) X(GetCount) X(GetVersion) X(Open) X(Close) X(Capture) X(GetParameter)        \
    X(SetParameter) X(GetParameterEx) X(SetParameterEx)

// X(name) for each control function xvpalmcap_sim_<name> of xvpalmcap_sim.h (the maker's
// driver has none of them).
#define XVPALMCAP_SIM_FUNCTIONS(X)                                                               \
    X(set_source) X(get_source) X(set_faults) X(clear_faults) X(set_size) X(set_fps)             \
    X(call_count) X(notice_count) X(frame_count) X(shown_person) X(set_capture_hook) X(reset)

#define XVPALMCAP_DECLARE_DRIVER_FUNCTION(name)                                                  \
    extern "C" std::remove_pointer_t<P_palmSensor##name> palmSensor##name;
XVPALMCAP_DRIVER_FUNCTIONS(XVPALMCAP_DECLARE_DRIVER_FUNCTION)
#undef XVPALMCAP_DECLARE_DRIVER_FUNCTION
