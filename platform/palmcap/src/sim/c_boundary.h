// The C boundary: no exception leaves the library.
#pragma once

#include <exception>
#include <string>

#include "scanner.h"

#define XVPALMCAP_EXPORT extern "C" __attribute__((visibility("default")))

namespace xvpalm::sim {

template <typename R, typename F>
R guarded(const char* function, R on_error, F&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        try {
            warn(std::string(function) + ": " + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            warn(std::string(function) + ": unexpected failure");
        } catch (...) {
        }
    }
    return on_error;
}

}  // namespace xvpalm::sim
