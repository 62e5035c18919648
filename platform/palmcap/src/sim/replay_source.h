// Replays image files from a folder, in name order and looped, fitted to the frame size.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_source.h"

namespace xvpalm::sim {

// PNG, BMP, PGM and JPEG files (by extension, any case) directly in `folder`, sorted by name.
// Only regular files: a FIFO, a device or a folder named like an image is left out.
std::vector<std::string> list_replay_images(const std::string& folder);

// Files read in their turn, each checked again as it is read: one that has since become a FIFO
// or a device, or claims an absurd size, is passed over like a file that does not decode, with
// one warning naming it.
class ReplaySource : public FrameSource {
public:
    // Warns of what the listing of the files' folder left out that is named like an image.
    explicit ReplaySource(std::vector<std::string> files);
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
    std::set<std::size_t> warned_;          // files whose refusal was warned of, once each
};

}  // namespace xvpalm::sim
