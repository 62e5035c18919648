// The eleven functions of the scanner driver, by name.
#pragma once

#include <iterator>
#include <optional>
#include <string_view>

#include "xvpalmcap_driver.h"

namespace xvpalm::sim {

#define XVPALM_SIM_ENUMERATOR(name) name,
enum class DriverFunction { XVPALMCAP_DRIVER_FUNCTIONS(XVPALM_SIM_ENUMERATOR) };
#undef XVPALM_SIM_ENUMERATOR

#define XVPALM_SIM_NAME(name) "palmSensor" #name,
inline constexpr std::string_view kDriverFunctionNames[] = {
    XVPALMCAP_DRIVER_FUNCTIONS(XVPALM_SIM_NAME)};
#undef XVPALM_SIM_NAME

inline constexpr std::size_t kDriverFunctionCount = std::size(kDriverFunctionNames);
static_assert(kDriverFunctionCount == 11, "the driver has eleven functions");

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
