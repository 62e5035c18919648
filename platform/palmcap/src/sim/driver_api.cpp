// The scanner driver's eleven C functions. Each definition must match its declaration in
// xvpalmcap_driver.h, the program's own function type, or this file does not compile.
#include "c_boundary.h"
#include "xvpalmcap_driver.h"

using xvpalm::sim::guarded;
using xvpalm::sim::Scanner;

XVPALMCAP_EXPORT int palmSensorInit() {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL}, [] { return Scanner::instance().init(); });
}

XVPALMCAP_EXPORT int palmSensorFree() {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL}, [] { return Scanner::instance().free(); });
}

XVPALMCAP_EXPORT int palmSensorGetCount() {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL}, [] { return Scanner::instance().count(); });
}

XVPALMCAP_EXPORT int palmSensorGetVersion(char* version, int size) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().version(version, size); });
}

XVPALMCAP_EXPORT void* palmSensorOpen(int index) {
    return guarded(__func__, static_cast<void*>(nullptr),
                   [&] { return Scanner::instance().open(index); });
}

XVPALMCAP_EXPORT int palmSensorClose(void* device) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().close(device); });
}

XVPALMCAP_EXPORT int palmSensorCapture(void* device, unsigned char* image, int capacity) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().capture(device, image, capacity); });
}

XVPALMCAP_EXPORT int palmSensorGetParameter(void* device, int code) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().get_parameter(device, code); });
}

XVPALMCAP_EXPORT int palmSensorSetParameter(void* device, int code, int value) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().set_parameter(device, code, value); });
}

XVPALMCAP_EXPORT int palmSensorGetParameterEx(void* device, int code, char* text, int* length) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().get_parameter_ex(device, code, text, length); });
}

XVPALMCAP_EXPORT int palmSensorSetParameterEx(void* device, int code, char* text, int length) {
    return guarded(__func__, int{XVPALMCAP_E_INTERNAL},
                   [&] { return Scanner::instance().set_parameter_ex(device, code, text, length); });
}

