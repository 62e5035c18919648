// The simulator's control functions (xvpalmcap_sim.h).
#include "c_boundary.h"
#include "xvpalmcap_sim.h"

using xvpalm::sim::guarded;
using xvpalm::sim::Scanner;

XVPALMCAP_EXPORT int xvpalmcap_sim_set_source(const char* source) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().set_source(source); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_get_source(char* text, int size) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().get_source(text, size); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_set_faults(const char* plan) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().set_faults(plan); });
}

XVPALMCAP_EXPORT void xvpalmcap_sim_clear_faults(void) {
    guarded(__func__, 0, [] {
        Scanner::instance().clear_faults();
        return 0;
    });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_set_size(int width, int height) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().set_size(width, height); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_set_fps(double fps) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().set_fps(fps); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_call_count(const char* function) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().call_count(function); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_notice_count(void) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL}, [] { return Scanner::instance().notice_count(); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_frame_count(void) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL}, [] { return Scanner::instance().frame_count(); });
}

XVPALMCAP_EXPORT int xvpalmcap_sim_shown_person(void) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL}, [] { return Scanner::instance().shown_person(); });
}

XVPALMCAP_EXPORT void xvpalmcap_sim_set_capture_hook(xvpalmcap_sim_hook hook, void* user) {
    guarded(__func__, 0, [&] {
        Scanner::instance().set_capture_hook(hook, user);
        return 0;
    });
}

XVPALMCAP_EXPORT void xvpalmcap_sim_reset(void) {
    guarded(__func__, 0, [] {
        Scanner::instance().reset();
        return 0;
    });
}
