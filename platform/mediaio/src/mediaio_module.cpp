#include "mediaio_module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "xvpalm/mediaio_functions.h"

namespace xvpalm::mediaio {
namespace {

constexpr char kModuleName[] = "libxvpalm_mediaio.so";

void anchor() {}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string module_path() {
    Dl_info info{};
    link_map* map = nullptr;
    std::string self;
    if (dladdr1(reinterpret_cast<void*>(&anchor), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) &&
        map != nullptr && map->l_name != nullptr && map->l_name[0] != '\0') {
        self = map->l_name;  // a shared library: the path it was loaded from
    } else {
        // The program itself, whose link map has no name; dladdr's name would be argv[0].
        char exe[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) self.assign(exe, static_cast<std::size_t>(n));
    }
    return folder_of(self) + "/" + kModuleName;
}

const Module& Module::get() {
    static const Module module;
    return module;
}

Module::Module() {
    const std::string path = module_path();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why ? why : "cannot load " + path;
        return;
    }
    using AbiVersion = int (*)();
    const auto version = reinterpret_cast<AbiVersion>(dlsym(handle_, "xvpalm_mediaio_abi_version"));
    const int found = version ? version() : -1;
    if (found != XVPALM_MEDIAIO_ABI_VERSION) {
        error_ = path + " is of interface version " + std::to_string(found) + ", not " +
                 std::to_string(XVPALM_MEDIAIO_ABI_VERSION);
        handle_ = nullptr;  // left mapped: closing a library that loaded OpenCV is not safe
    }
}

void* Module::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace xvpalm::mediaio
