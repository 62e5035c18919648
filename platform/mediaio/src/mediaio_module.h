// Finds and opens libxvpalm_mediaio.so on first use.
#pragma once

#include <string>

namespace xvpalm::mediaio {

// The module beside the program or library this code is linked into: the module is installed
// with them, and an absolute path never picks up a same-named file from a search path.
std::string module_path();

class Module {
public:
    // Loaded on the first call, once per process, and never unloaded (OpenCV's backends keep
    // threads and registrations for the life of the process).
    static const Module& get();

    bool loaded() const { return handle_ != nullptr; }
    // Why the module cannot be used; empty when it is loaded.
    const std::string& error() const { return error_; }
    // A function of the module by name; null when it lacks it or is not loaded.
    void* symbol(const char* name) const;

private:
    Module();

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace xvpalm::mediaio
