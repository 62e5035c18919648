// The scanner driver's eleven C functions.
#include <type_traits>

#include "XvPalmCap.h"
#include "c_boundary.h"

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

// The program holds these functions under its own pointer types: they must stay identical.
static_assert(std::is_same_v<decltype(&palmSensorInit), P_palmSensorInit>);
static_assert(std::is_same_v<decltype(&palmSensorFree), P_palmSensorFree>);
static_assert(std::is_same_v<decltype(&palmSensorGetCount), P_palmSensorGetCount>);
static_assert(std::is_same_v<decltype(&palmSensorGetVersion), P_palmSensorGetVersion>);
static_assert(std::is_same_v<decltype(&palmSensorOpen), P_palmSensorOpen>);
static_assert(std::is_same_v<decltype(&palmSensorClose), P_palmSensorClose>);
static_assert(std::is_same_v<decltype(&palmSensorCapture), P_palmSensorCapture>);
static_assert(std::is_same_v<decltype(&palmSensorGetParameter), P_palmSensorGetParameter>);
static_assert(std::is_same_v<decltype(&palmSensorSetParameter), P_palmSensorSetParameter>);
static_assert(std::is_same_v<decltype(&palmSensorGetParameterEx), P_palmSensorGetParameterEx>);
static_assert(std::is_same_v<decltype(&palmSensorSetParameterEx), P_palmSensorSetParameterEx>);
