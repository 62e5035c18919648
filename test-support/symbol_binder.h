// Looks functions up by name in a loaded library and notes every name it lacks, so a binder can
// say exactly what is missing instead of failing later on a null pointer.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

namespace xvpalm::support {

class SymbolBinder {
public:
    explicit SymbolBinder(void* library) : library_(library) {}

    // `fn` is the function named `name`, or null (and `name` noted in `missing`).
    template <typename Fn>
    void bind(Fn& fn, const std::string& name, std::vector<std::string>& missing) const {
        fn = library_ ? reinterpret_cast<Fn>(dlsym(library_, name.c_str())) : nullptr;
        if (fn == nullptr) missing.push_back(name);
    }

private:
    void* library_;
};

// dlopen(path, flags); null with dlerror()'s text in `error` when it fails.
void* open_library(const char* path, int flags, std::string& error);

// Why a binding is not complete ("cannot load: ...", "lacks a, b; lacks the control functions
// c, d"), empty when it is.
std::string binding_problem(void* library, const std::string& error,
                            const std::vector<std::string>& missing,
                            const std::vector<std::string>& missing_control);

}  // namespace xvpalm::support
