#include "stream_sources.h"

#include "frame_fit.h"
#include "scanner.h"

namespace xvpalm::sim {

int video_failure_code(const VideoFailure& failure, bool camera) {
    switch (failure.kind) {
    case VideoFailure::Kind::None: return XVPALMCAP_OK;
    case VideoFailure::Kind::Unavailable: return XVPALMCAP_E_NO_VIDEOIO;
    case VideoFailure::Kind::NotFound: return camera ? XVPALMCAP_E_NO_CAMERA : XVPALMCAP_E_NO_VIDEO;
    case VideoFailure::Kind::Undecodable: return camera ? XVPALMCAP_E_NO_CAMERA : XVPALMCAP_E_UNDECODABLE;
    }
    return XVPALMCAP_E_INTERNAL;
}

// ---- the common part ------------------------------------------------------------------------------

RenderResult StreamSource::render(const FrameRequest& r, std::uint8_t* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!input_) return RenderResult::failed(lost_ != XVPALMCAP_OK ? lost_ : XVPALMCAP_E_CLOSED);
    cv::Mat frame = input_->read_grey();
    if (frame.empty()) {
        int code = XVPALMCAP_OK;
        std::string why;
        frame = after_last_frame(input_, code, why);
        if (frame.empty()) {
            // Let go of the file or device at once (a camera can be plugged in again), and say
            // so once: every later capture fails with the same code until the scanner reopens.
            input_.reset();
            lost_ = code;
            warn(why + "; captures fail with " + std::to_string(code) + " until the scanner is opened again");
            return RenderResult::failed(code);
        }
    }
    fit_into(frame, r.width, r.height, out);
    return 0;
}

int StreamSource::start(std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (input_) return XVPALMCAP_OK;
    int code = XVPALMCAP_OK;
    input_ = open_input(code, why);
    if (!input_) return code;
    lost_ = XVPALMCAP_OK;
    const cv::Size size = input_->first_frame_size();
    size_ = FrameSize{size.width, size.height};
    return XVPALMCAP_OK;
}

void StreamSource::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    input_.reset();
    lost_ = XVPALMCAP_OK;
}

std::optional<FrameSize> StreamSource::own_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size_.width <= 0 || size_.height <= 0) return std::nullopt;
    return size_;
}

// ---- a video file, looped ---------------------------------------------------------------------------

std::unique_ptr<VideoInput> VideoSource::open_input(int& code, std::string& why) {
    VideoFailure failure;
    auto input = VideoInput::open_file(path_, failure);
    code = video_failure_code(failure, false);
    why = failure.message;
    return input;
}

cv::Mat VideoSource::after_last_frame(std::unique_ptr<VideoInput>& input, int& code, std::string& why) {
    // Opened again rather than rewound: seeking back is not reliable in every format.
    input.reset();
    input = open_input(code, why);
    return input ? input->read_grey() : cv::Mat();  // its first frame, read when it was opened
}

// ---- a V4L2 camera ----------------------------------------------------------------------------------

bool CameraSource::present() const {
    std::string why;
    return query_v4l2_camera(device_, why).has_value();
}

std::string CameraSource::serial() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serial_;
}

std::unique_ptr<VideoInput> CameraSource::open_input(int& code, std::string& why) {
    const auto camera = query_v4l2_camera(device_, why);
    if (!camera) {
        code = XVPALMCAP_E_NO_CAMERA;
        return nullptr;
    }
    // At the format the camera is set to, not the one OpenCV would choose.
    VideoFailure failure;
    auto input = VideoInput::open_camera(device_, camera->width, camera->height, failure);
    code = video_failure_code(failure, true);
    why = failure.message;
    if (input) serial_ = camera_serial_text(*camera, device_, kMaxSerialBytes);
    return input;
}

cv::Mat CameraSource::after_last_frame(std::unique_ptr<VideoInput>&, int& code, std::string& why) {
    code = XVPALMCAP_E_CAMERA_LOST;
    why = device_ + ": the camera stopped sending frames (unplugged?)";
    return {};
}

}  // namespace xvpalm::sim
