#include "xvpalm/video_input.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xvpalm/mediaio_functions.h"
#include "xvpalm/own_module.h"

namespace xvpalm {
namespace {

struct VideoFunctions {
    decltype(&xvpalm_video_open_file) open_file = nullptr;
    decltype(&xvpalm_video_open_camera) open_camera = nullptr;
    decltype(&xvpalm_video_read_grey) read_grey = nullptr;
    decltype(&xvpalm_video_backend) backend = nullptr;
    decltype(&xvpalm_video_close) close = nullptr;
    std::string error;

    bool complete() const { return open_file && open_camera && read_grey && backend && close; }
};

const VideoFunctions& functions() {
    static const OwnModule module("libxvpalm_mediaio.so", "xvpalm_mediaio_abi_version", XVPALM_MEDIAIO_ABI_VERSION);
    static const VideoFunctions loaded =
        module.bind_all<VideoFunctions>("video functions", [](const OwnModule& m, VideoFunctions& f) {
            m.bind("xvpalm_video_open_file", f.open_file);
            m.bind("xvpalm_video_open_camera", f.open_camera);
            m.bind("xvpalm_video_read_grey", f.read_grey);
            m.bind("xvpalm_video_backend", f.backend);
            m.bind("xvpalm_video_close", f.close);
        });
    return loaded;
}

VideoFailure failure_of(VideoFailure::Kind kind, std::string message) {
    return VideoFailure{kind, std::move(message)};
}

// The checks that tell a missing file from one no decoder reads, made before videoio is loaded.
VideoFailure check_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return failure_of(VideoFailure::Kind::NotFound, path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return failure_of(VideoFailure::Kind::NotFound, path + ": not a file");
    if (::access(path.c_str(), R_OK) != 0)
        return failure_of(VideoFailure::Kind::NotFound, path + ": " + std::strerror(errno));
    return {};
}

// Every V4L2 node (video, radio, vbi, subdevices) has this major number: the kernel reserves it
// for video4linux and hands out only the minors. It is told from the same stat that tells
// a device from a file, so nothing else needs to be mounted or looked up: the other way,
// /sys/dev/char/MAJ:MIN/subsystem, fails where sysfs is not mounted (chroots, build sandboxes,
// some containers) and is a second lookup that can disagree with the node by the time it is read.
constexpr unsigned kVideo4LinuxMajor = 81;

}  // namespace

VideoFailure check_camera_device(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        const int error = errno;
        return failure_of(VideoFailure::Kind::NotFound,
                          device + ": " + (error == ENOENT ? "no such device" : std::strerror(error)));
    }
    if (!S_ISCHR(st.st_mode)) return failure_of(VideoFailure::Kind::NotFound, device + ": not a character device");
    if (major(st.st_rdev) != kVideo4LinuxMajor)
        return failure_of(VideoFailure::Kind::NotFound, device + ": not a video device");
    return {};
}

std::unique_ptr<VideoInput> VideoInput::open_file(const std::string& path, VideoFailure& failure) {
    failure = check_file(path);
    if (failure.kind != VideoFailure::Kind::None) return nullptr;
    const VideoFunctions& f = functions();
    if (!f.complete()) {
        failure = failure_of(VideoFailure::Kind::Unavailable, "video support cannot be loaded: " + f.error);
        return nullptr;
    }
    xvpalm_video* video = f.open_file(path.c_str());
    if (video == nullptr) {
        failure = failure_of(VideoFailure::Kind::Undecodable, path + ": no video decoder opens it");
        return nullptr;
    }
    std::unique_ptr<VideoInput> input(new VideoInput(video));
    if (!input->read_first()) {
        failure = failure_of(VideoFailure::Kind::Undecodable, path + ": no frame can be decoded from it");
        return nullptr;
    }
    return input;
}

std::unique_ptr<VideoInput> VideoInput::open_camera(const std::string& device, int width, int height,
                                                    VideoFailure& failure) {
    // Before the module: OpenCV's V4L2 backend opens whatever it is given read-write (it has no
    // way to ask for less), and a refused name should not cost loading videoio either.
    failure = check_camera_device(device);
    if (failure.kind != VideoFailure::Kind::None) return nullptr;
    const VideoFunctions& f = functions();
    if (!f.complete()) {
        failure = failure_of(VideoFailure::Kind::Unavailable, "video support cannot be loaded: " + f.error);
        return nullptr;
    }
    xvpalm_video* video = f.open_camera(device.c_str(), width, height);
    if (video == nullptr) {
        failure = failure_of(VideoFailure::Kind::NotFound,
                             device + ": cannot be opened as a V4L2 camera (gone, or in use by another program)");
        return nullptr;
    }
    std::unique_ptr<VideoInput> input(new VideoInput(video));
    if (!input->read_first()) {
        failure = failure_of(VideoFailure::Kind::Undecodable, device + ": the camera sends no frames");
        return nullptr;
    }
    return input;
}

VideoInput::~VideoInput() { functions().close(video_); }

bool VideoInput::read_first() {
    frame_ = read_grey();
    if (frame_.empty()) return false;
    first_size_ = frame_.size();
    first_pending_ = true;
    return true;
}

cv::Mat VideoInput::read_grey() {
    if (first_pending_) {
        first_pending_ = false;
        return frame_;
    }
    const unsigned char* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    if (functions().read_grey(video_, &pixels, &width, &height, &stride) != 1 || pixels == nullptr ||
        width <= 0 || height <= 0 || stride < width)
        return {};
    frame_ = cv::Mat(height, width, CV_8U, const_cast<unsigned char*>(pixels), static_cast<std::size_t>(stride));
    return frame_;
}

std::string VideoInput::backend() const {
    char name[64] = {};
    return functions().backend(video_, name, sizeof name) == 0 ? std::string(name) : std::string();
}

std::string video_support_error() { return functions().error; }

}  // namespace xvpalm
