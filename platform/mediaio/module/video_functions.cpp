// The module's video group: files and V4L2 cameras through OpenCV's videoio, frames as 8-bit grey.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "xvpalm/mediaio_functions.h"
#include "xvpalm/module_exports.h"

struct xvpalm_video {
    cv::VideoCapture capture;
    cv::Mat frame;  // as decoded
    cv::Mat grey;   // what the last read handed out
};

namespace {

// A backend that cannot open a file says so on OpenCV's log; the caller reports the failure
// itself, once, so the backends' own lines are kept quiet while they try.
class QuietOpenCvLog {
public:
    QuietOpenCvLog() : saved_(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT)) {}
    ~QuietOpenCvLog() { cv::utils::logging::setLogLevel(saved_); }
    QuietOpenCvLog(const QuietOpenCvLog&) = delete;
    QuietOpenCvLog& operator=(const QuietOpenCvLog&) = delete;

private:
    cv::utils::logging::LogLevel saved_;
};

bool open_with(cv::VideoCapture& capture, const std::string& path, cv::VideoCaptureAPIs api,
               const std::vector<int>& params = {}) {
    if (!cv::videoio_registry::hasBackend(api)) return false;
    try {
        return capture.open(path, api, params) && capture.isOpened();
    } catch (const cv::Exception&) {
        capture.release();
        return false;
    }
}

void to_grey(const cv::Mat& in, cv::Mat& out) {
    cv::Mat eight = in;
    if (in.depth() == CV_16U)
        in.convertTo(eight, CV_MAKETYPE(CV_8U, in.channels()), 255.0 / 65535.0);
    else if (in.depth() != CV_8U)
        cv::normalize(in, eight, 0, 255, cv::NORM_MINMAX, CV_MAKETYPE(CV_8U, in.channels()));
    switch (eight.channels()) {
    case 1: out = eight; break;
    case 3: cv::cvtColor(eight, out, cv::COLOR_BGR2GRAY); break;
    case 4: cv::cvtColor(eight, out, cv::COLOR_BGRA2GRAY); break;
    default: cv::extractChannel(eight, out, 0); break;
    }
}

using xvpalm::guarded;

}  // namespace

XVPALM_MODULE_EXPORT int xvpalm_mediaio_abi_version(void) { return XVPALM_MEDIAIO_ABI_VERSION; }

XVPALM_MODULE_EXPORT xvpalm_video* xvpalm_video_open_file(const char* path) {
    if (path == nullptr) return nullptr;
    return guarded(static_cast<xvpalm_video*>(nullptr), [&]() -> xvpalm_video* {
        auto video = std::make_unique<xvpalm_video>();
        // FFmpeg reads nearly every format and fails quietly and at once; GStreamer is the
        // second chance. Image sequences and OpenCV's own MJPEG reader are not asked: the one
        // wants a name pattern, the other prints to standard output, and FFmpeg covers it.
        QuietOpenCvLog quiet;
        if (!open_with(video->capture, path, cv::CAP_FFMPEG) &&
            !open_with(video->capture, path, cv::CAP_GSTREAMER))
            return nullptr;
        return video.release();
    });
}

XVPALM_MODULE_EXPORT xvpalm_video* xvpalm_video_open_camera(const char* device, int width, int height) {
    if (device == nullptr) return nullptr;
    return guarded(static_cast<xvpalm_video*>(nullptr), [&]() -> xvpalm_video* {
        auto video = std::make_unique<xvpalm_video>();
        // Without a size, OpenCV's V4L2 backend would switch the camera to 640 x 480.
        std::vector<int> params;
        if (width > 0 && height > 0) params = {cv::CAP_PROP_FRAME_WIDTH, width, cv::CAP_PROP_FRAME_HEIGHT, height};
        QuietOpenCvLog quiet;
        if (!open_with(video->capture, device, cv::CAP_V4L2, params)) return nullptr;
        return video.release();
    });
}

XVPALM_MODULE_EXPORT int xvpalm_video_read_grey(xvpalm_video* video, const unsigned char** pixels,
                                                 int* width, int* height, int* stride) {
    if (video == nullptr || pixels == nullptr || width == nullptr || height == nullptr || stride == nullptr)
        return -1;
    return guarded(0, [&] {
        if (!video->capture.read(video->frame) || video->frame.empty()) return 0;
        to_grey(video->frame, video->grey);
        *pixels = video->grey.data;
        *width = video->grey.cols;
        *height = video->grey.rows;
        *stride = static_cast<int>(video->grey.step[0]);
        return 1;
    });
}

XVPALM_MODULE_EXPORT int xvpalm_video_backend(xvpalm_video* video, char* text, int size) {
    if (video == nullptr || text == nullptr) return -1;
    return guarded(-1, [&] {
        const std::string name = video->capture.getBackendName();
        if (size < static_cast<int>(name.size()) + 1) return -1;
        std::memcpy(text, name.c_str(), name.size() + 1);
        return 0;
    });
}

XVPALM_MODULE_EXPORT void xvpalm_video_close(xvpalm_video* video) {
    guarded(0, [&] {
        delete video;
        return 0;
    });
}
