// The eleven functions of the scanner driver, by name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace xvpalm::sim {

enum class DriverFunction {
    Init,
    Free,
    GetCount,
    GetVersion,
    Open,
    Close,
    Capture,
    GetParameter,
    SetParameter,
    GetParameterEx,
    SetParameterEx,
};

inline constexpr std::size_t kDriverFunctionCount = 11;

inline constexpr std::array<std::string_view, kDriverFunctionCount> kDriverFunctionNames = {
    "palmSensorInit",         "palmSensorFree",         "palmSensorGetCount",
    "palmSensorGetVersion",   "palmSensorOpen",         "palmSensorClose",
    "palmSensorCapture",      "palmSensorGetParameter", "palmSensorSetParameter",
    "palmSensorGetParameterEx", "palmSensorSetParameterEx",
};

inline std::string_view name_of(DriverFunction f) {
    return kDriverFunctionNames[static_cast<std::size_t>(f)];
}

inline std::optional<DriverFunction> driver_function_named(std::string_view name) {
    for (std::size_t i = 0; i < kDriverFunctionCount; ++i)
        if (kDriverFunctionNames[i] == name) return static_cast<DriverFunction>(i);
    return std::nullopt;
}

// The functions that take a parameter code, which a fault rule may select with '@code'.
inline bool takes_parameter_code(DriverFunction f) {
    return f == DriverFunction::GetParameter || f == DriverFunction::SetParameter ||
           f == DriverFunction::GetParameterEx || f == DriverFunction::SetParameterEx;
}

}  // namespace xvpalm::sim
