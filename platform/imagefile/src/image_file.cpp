#include "xvpalm/image_file.h"

#include <dlfcn.h>

#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace xvpalm {
namespace {

// The types come from the headers we compiled against (an added overload makes these fail to
// compile); the names are their C++ symbols in the codecs library of that OpenCV.
using ReadFunction = decltype(&cv::imread);
using WriteFunction = decltype(&cv::imwrite);
constexpr const char* kReadSymbol = "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi";
constexpr const char* kWriteSymbol =
    "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE";

struct Codecs {
    ReadFunction read = nullptr;
    WriteFunction write = nullptr;
    std::string error;
};

Codecs load_codecs() {
    Codecs c;
    // Never closed: OpenCV keeps decoders registered for the life of the process.
    void* library = dlopen(XVPALM_OPENCV_IMGCODECS_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        c.error = why ? why : "cannot load " XVPALM_OPENCV_IMGCODECS_SONAME;
        return c;
    }
    c.read = reinterpret_cast<ReadFunction>(dlsym(library, kReadSymbol));
    c.write = reinterpret_cast<WriteFunction>(dlsym(library, kWriteSymbol));
    if (c.read == nullptr || c.write == nullptr) {
        c.read = nullptr;
        c.write = nullptr;
        c.error = XVPALM_OPENCV_IMGCODECS_SONAME " lacks cv::imread or cv::imwrite";
    }
    return c;
}

const Codecs& codecs() {
    static const Codecs loaded = load_codecs();
    return loaded;
}

}  // namespace

cv::Mat read_grey_image(const std::string& path) {
    const Codecs& c = codecs();
    if (c.read == nullptr) return {};
    try {
        return c.read(path, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        return {};
    }
}

bool write_image(const std::string& path, const cv::Mat& image) {
    const Codecs& c = codecs();
    if (c.write == nullptr) return false;
    try {
        return c.write(path, image, std::vector<int>());
    } catch (const cv::Exception&) {
        return false;
    }
}

std::string image_codecs_error() { return codecs().error; }

}  // namespace xvpalm
