#include "xvpalm/image_file.h"

#include "xvpalm/image_codec_functions.h"
#include "xvpalm/own_module.h"

namespace xvpalm {
namespace {

struct CodecFunctions {
    decltype(&xvpalm_image_read_grey) read_grey = nullptr;
    decltype(&xvpalm_image_pixels) pixels = nullptr;
    decltype(&xvpalm_image_free) free = nullptr;
    decltype(&xvpalm_image_write) write = nullptr;
    std::string error;

    bool complete() const { return read_grey && pixels && free && write; }
};

const CodecFunctions& codecs() {
    static const OwnModule module("libxvpalm_imagecodecs.so", "xvpalm_imagecodecs_abi_version",
                                  XVPALM_IMAGECODECS_ABI_VERSION);
    static const CodecFunctions loaded =
        module.bind_all<CodecFunctions>("image functions", [](const OwnModule& m, CodecFunctions& f) {
            m.bind("xvpalm_image_read_grey", f.read_grey);
            m.bind("xvpalm_image_pixels", f.pixels);
            m.bind("xvpalm_image_free", f.free);
            m.bind("xvpalm_image_write", f.write);
        });
    return loaded;
}

}  // namespace

cv::Mat read_grey_image(const std::string& path) {
    const CodecFunctions& c = codecs();
    if (!c.complete()) return {};
    xvpalm_image* image = c.read_grey(path.c_str());
    if (image == nullptr) return {};
    const unsigned char* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    cv::Mat grey;
    if (c.pixels(image, &pixels, &width, &height, &stride) == 0 && pixels != nullptr && width > 0 &&
        height > 0 && stride >= width)
        grey = cv::Mat(height, width, CV_8U, const_cast<unsigned char*>(pixels), static_cast<std::size_t>(stride))
                   .clone();
    c.free(image);
    return grey;
}

bool write_image(const std::string& path, const cv::Mat& image) {
    const CodecFunctions& c = codecs();
    if (!c.complete() || image.dims > 2) return false;
    return c.write(path.c_str(), image.rows, image.cols, image.type(), image.data,
                   image.empty() ? 0 : image.step[0]) == 1;
}

std::string image_codecs_error() { return codecs().error; }

}  // namespace xvpalm
