// Video files and V4L2 cameras as 8-bit grey frames, through libxvpalm_mediaio.so, which is
// loaded the first time one is opened.
#pragma once

#include <memory>
#include <string>

#include <opencv2/core.hpp>

struct xvpalm_video;

namespace xvpalm {

struct VideoFailure {
    enum class Kind {
        None,
        Unavailable,  // the module or OpenCV's videoio cannot be loaded
        NotFound,     // no such file (or not a regular, readable one), no such camera
        Undecodable,  // opened, but gives no frame: no decoder for the file, a camera that sends nothing
    };
    Kind kind = Kind::None;
    std::string message;  // for a person: what and why
};

class VideoInput {
public:
    // A video file, opened and its first frame decoded. Null, with `failure` set, otherwise.
    static std::unique_ptr<VideoInput> open_file(const std::string& path, VideoFailure& failure);
    // A V4L2 camera (a device path), asked for width x height when both are above 0; its first
    // frame is read, so the size is the one it really delivers. A path that check_camera_device
    // refuses is not opened (nor is the module loaded for it).
    static std::unique_ptr<VideoInput> open_camera(const std::string& device, int width, int height,
                                                   VideoFailure& failure);

    ~VideoInput();
    VideoInput(const VideoInput&) = delete;
    VideoInput& operator=(const VideoInput&) = delete;

    // The next frame (the first one read at opening comes first), a view valid until the next
    // read; empty at the end of a file or when a camera stops.
    cv::Mat read_grey();
    cv::Size first_frame_size() const { return first_size_; }
    std::string backend() const;

private:
    explicit VideoInput(xvpalm_video* video) : video_(video) {}
    // Reads the first frame; false when there is none.
    bool read_first();

    xvpalm_video* video_;
    cv::Mat frame_;
    cv::Size first_size_;
    bool first_pending_ = false;
};

// Whether `device` is a V4L2 device node, told from stat alone (symlinks followed, so the
// /dev/v4l/by-id names work): a character device of the video4linux major. Kind::None when it
// is, else Kind::NotFound with the reason: no such device, not a character device, not a video
// device. Opening a device can act on it (a read-write open of /dev/kmsg, a tape that rewinds
// on close), so nothing is opened as a camera before this says yes.
VideoFailure check_camera_device(const std::string& device);

// Why the module cannot be loaded; empty once it is.
std::string video_support_error();

}  // namespace xvpalm
