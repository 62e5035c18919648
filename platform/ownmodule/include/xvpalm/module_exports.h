// What the C functions of each of our modules share: they are exported by their plain names, and
// no exception leaves them.
#pragma once

#define XVPALM_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace xvpalm {

// `body()`, or `on_error` when it throws.
template <typename R, typename F>
R guarded(R on_error, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return on_error;
    }
}

}  // namespace xvpalm
