/*
 * Opens libraries and puts a failed or partial binding into words for a test's message.
 */
#include "symbol_binder.h"

namespace xvpalm::support {
namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

}  // namespace

void* open_library(const char* path, int flags, std::string& error) {
    void* library = dlopen(path, flags);
    if (library == nullptr) {
        // dlerror() gives its message once and may return null, so it is read a single time and
        // checked before it becomes a string.
        const char* why = dlerror();
        error = why ? why : std::string("cannot load ") + path;
    }
    return library;
}

std::string binding_problem(void* library, const std::string& error,
                            const std::vector<std::string>& missing,
                            const std::vector<std::string>& missing_control) {
    // Without a library every name is missing, so the lists are left out and only the cause is
    // told.
    if (library == nullptr) return "cannot load: " + (error.empty() ? "no library" : error);
    std::string text;
    if (!missing.empty()) text = "lacks " + joined(missing);
    if (!missing_control.empty())
        text += (text.empty() ? "" : "; ") + std::string("lacks the control functions ") +
                joined(missing_control);
    return text;
}

}  // namespace xvpalm::support
