// Opens one of our own modules on first use, by absolute path.
#pragma once

#include <string>

namespace xvpalm {

// Where `file_name` is looked for: beside the program or library this code is linked into, as
// the modules are installed with them; an absolute path never picks up a same-named file from a
// search path. A program of the build tree with no module beside it (a test outside bin/) gets
// the one built in the build tree's bin/.
std::string own_module_path(const char* file_name);

class OwnModule {
public:
    // Opens `file_name` (see own_module_path) and calls its `version_function`, refusing a module
    // of another interface version than `version` rather than call it wrongly. Construct it once
    // per process: it is never unloaded (OpenCV keeps decoders, backends and their threads for
    // the life of the process, so closing a library that loaded it is not safe).
    OwnModule(const char* file_name, const char* version_function, int version);
    OwnModule(const OwnModule&) = delete;
    OwnModule& operator=(const OwnModule&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why the module cannot be used; empty when it is loaded.
    const std::string& error() const { return error_; }
    // Where it was looked for.
    const std::string& path() const { return path_; }

    // A function of the module by name; null when it lacks it or is not loaded.
    void* symbol(const char* name) const;
    template <typename Function>
    void bind(const char* name, Function& function) const {
        function = reinterpret_cast<Function>(symbol(name));
    }

    // A set of the module's functions, all or none: `Functions` has the function pointers, a
    // std::string `error` and `complete()`, whether every pointer is set; `bind_each(*this, f)`
    // binds them. When the module is not loaded or lacks one, none is set and `error` says why
    // (`what` names the set).
    template <typename Functions, typename BindEach>
    Functions bind_all(const char* what, BindEach bind_each) const {
        Functions f;
        if (!loaded()) {
            f.error = error_;
            return f;
        }
        bind_each(*this, f);
        if (!f.complete()) {
            f = Functions{};
            f.error = path_ + " lacks the " + what;
        }
        return f;
    }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace xvpalm
