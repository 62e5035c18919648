#include "xvpalm/own_module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace xvpalm {
namespace {

void anchor() {}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file this code is linked into.
std::string own_file() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&anchor), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0')
        return map->l_name;  // a shared library: the path it was loaded from
    // The program itself, whose link map has no name; dladdr's name would be argv[0].
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
}

// Symbolic links resolved, so that a tree reached through one is still recognised.
std::string resolved(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string result(real);
    std::free(real);
    return result;
}

bool inside(const std::string& folder, const std::string& tree) {
    return folder == tree || folder.compare(0, tree.size() + 1, tree + "/") == 0;
}

}  // namespace

std::string own_module_path(const char* file_name) {
    const std::string folder = folder_of(own_file());
    const std::string beside = folder + "/" + file_name;
    // Installed files always have their modules beside them, so only a build tree's own
    // programs ever look in its bin/.
    if (::access(beside.c_str(), F_OK) != 0 && inside(resolved(folder), resolved(XVPALM_BUILD_TREE)))
        return std::string(XVPALM_BUILD_MODULE_DIR) + "/" + file_name;
    return beside;
}

OwnModule::OwnModule(const char* file_name, const char* version_function, int version)
    : path_(own_module_path(file_name)) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + path_;
        return;
    }
    using AbiVersion = int (*)();
    const auto version_of = reinterpret_cast<AbiVersion>(dlsym(handle_, version_function));
    const int found = version_of ? version_of() : -1;
    if (found != version) {
        error_ = path_ + " is of interface version " + std::to_string(found) + ", not " + std::to_string(version);
        handle_ = nullptr;  // left mapped: see the constructor's comment in the header
    }
}

void* OwnModule::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace xvpalm
