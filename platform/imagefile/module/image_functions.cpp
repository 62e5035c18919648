// The module's functions: image files through OpenCV's codecs, read as 8-bit grey.
#include <climits>
#include <memory>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "xvpalm/image_codec_functions.h"
#include "xvpalm/module_exports.h"

struct xvpalm_image {
    cv::Mat grey;
};

using xvpalm::guarded;

XVPALM_MODULE_EXPORT int xvpalm_imagecodecs_abi_version(void) { return XVPALM_IMAGECODECS_ABI_VERSION; }

XVPALM_MODULE_EXPORT xvpalm_image* xvpalm_image_decode_grey(const unsigned char* bytes, size_t size) {
    // A Mat's columns are an int: nothing larger could be an image file we read anyway.
    if (bytes == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return nullptr;
    return guarded(static_cast<xvpalm_image*>(nullptr), [&]() -> xvpalm_image* {
        auto image = std::make_unique<xvpalm_image>();
        const cv::Mat file(1, static_cast<int>(size), CV_8U, const_cast<unsigned char*>(bytes));
        image->grey = cv::imdecode(file, cv::IMREAD_GRAYSCALE);
        return image->grey.empty() ? nullptr : image.release();
    });
}

XVPALM_MODULE_EXPORT int xvpalm_image_pixels(const xvpalm_image* image, const unsigned char** pixels,
                                             int* width, int* height, int* stride) {
    if (image == nullptr || pixels == nullptr || width == nullptr || height == nullptr || stride == nullptr)
        return -1;
    *pixels = image->grey.data;
    *width = image->grey.cols;
    *height = image->grey.rows;
    *stride = static_cast<int>(image->grey.step[0]);
    return 0;
}

XVPALM_MODULE_EXPORT void xvpalm_image_free(xvpalm_image* image) {
    guarded(0, [&] {
        delete image;
        return 0;
    });
}

XVPALM_MODULE_EXPORT int xvpalm_image_write(const char* path, int rows, int cols, int type, const void* pixels,
                                            size_t step) {
    if (path == nullptr || rows < 0 || cols < 0 || (pixels == nullptr && rows > 0 && cols > 0)) return 0;
    return guarded(0, [&] {
        // Nothing is copied: the header only describes the caller's pixels. An empty image is
        // refused by the encoder, as is a name no format goes by (OpenCV throws for both).
        const cv::Mat image = rows > 0 && cols > 0
                                  ? cv::Mat(rows, cols, type, const_cast<void*>(pixels), step)
                                  : cv::Mat();
        return cv::imwrite(path, image, std::vector<int>()) ? 1 : 0;
    });
}
