// Sources read through OpenCV's videoio: a video file, looped, and a V4L2 camera. Both give
// 8-bit grey frames fitted into the scanner's frame, and hold their file or device only while
// the scanner is open.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "frame_source.h"
#include "v4l2_camera.h"
#include "xvpalm/video_input.h"

namespace xvpalm::sim {

// The code of xvpalmcap_sim.h for a video input that could not be had.
int video_failure_code(const VideoFailure& failure, bool camera);

class StreamSource : public FrameSource {
public:
    RenderResult render(const FrameRequest& request, std::uint8_t* out) override;
    int start(std::string& why) override;
    void stop() override;
    std::optional<FrameSize> own_size() const override;

protected:
    // The input, its first frame read; null with a code and `why` when it cannot be opened.
    virtual std::unique_ptr<VideoInput> open_input(int& code, std::string& why) = 0;
    // A read found no frame: a video starts over (a frame, or empty with `code` and `why`); a
    // camera is lost.
    virtual cv::Mat after_last_frame(std::unique_ptr<VideoInput>& input, int& code, std::string& why) = 0;

    mutable std::mutex mutex_;  // one read at a time; start and stop wait for it

private:
    std::unique_ptr<VideoInput> input_;
    FrameSize size_{0, 0};
    int lost_ = XVPALMCAP_OK;  // why render fails from the loss on, until the next start
};

class VideoSource : public StreamSource {
public:
    explicit VideoSource(std::string path) : path_(std::move(path)) {}

protected:
    std::unique_ptr<VideoInput> open_input(int& code, std::string& why) override;
    cv::Mat after_last_frame(std::unique_ptr<VideoInput>& input, int& code, std::string& why) override;

private:
    std::string path_;
};

class CameraSource : public StreamSource {
public:
    explicit CameraSource(std::string device) : device_(std::move(device)) {}
    bool present() const override;
    std::string serial() const override;

protected:
    std::unique_ptr<VideoInput> open_input(int& code, std::string& why) override;
    cv::Mat after_last_frame(std::unique_ptr<VideoInput>& input, int& code, std::string& why) override;

private:
    std::string device_;
    std::string serial_;  // from the device, at start
};

}  // namespace xvpalm::sim
