// Replays image files from a folder, in name order and looped, fitted to the frame size.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_source.h"

namespace xvpalm::sim {

// PNG, BMP, PGM and JPEG files (by extension, any case) directly in `folder`, sorted by name.
std::vector<std::string> list_replay_images(const std::string& folder);

class ReplaySource : public FrameSource {
public:
    explicit ReplaySource(std::vector<std::string> files) : files_(std::move(files)) {}
    RenderResult render(const FrameRequest& request, std::uint8_t* out) override;

private:
    // The fitted frame of file `index`, or an empty Mat when the file does not decode.
    cv::Mat fitted(std::size_t index, int width, int height);

    static constexpr std::size_t kCacheBytes = 64u << 20;

    std::vector<std::string> files_;
    std::mutex mutex_;
    cv::Size cached_size_;
    std::size_t cached_bytes_ = 0;
    std::map<std::size_t, cv::Mat> cache_;  // fitted frames at cached_size_; empty = unreadable
};

}  // namespace xvpalm::sim
