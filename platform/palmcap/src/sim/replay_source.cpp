#include "replay_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "frame_fit.h"
#include "xvpalm/image_file.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::sim {
namespace {

bool is_image_name(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == "png" || ext == "bmp" || ext == "pgm" || ext == "jpg" || ext == "jpeg";
}

}  // namespace

std::vector<std::string> list_replay_images(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        if (is_image_name(it->path().filename().string())) files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

cv::Mat ReplaySource::fitted(std::size_t index, int width, int height) {
    const cv::Size size(width, height);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (size != cached_size_) {
            cache_.clear();
            cached_bytes_ = 0;
            cached_size_ = size;
        }
        if (const auto it = cache_.find(index); it != cache_.end()) return it->second;
    }
    // Decoding runs outside the lock; a parameter call never waits for a file.
    const cv::Mat image = xvpalm::read_grey_image(files_[index]);
    cv::Mat frame = image.empty() ? cv::Mat() : fit_to_frame(image, width, height);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t bytes = frame.total();
    if (size == cached_size_ && cached_bytes_ + bytes <= kCacheBytes) {
        cache_.emplace(index, frame);
        cached_bytes_ += bytes;
    }
    return frame;
}

RenderResult ReplaySource::render(const FrameRequest& r, std::uint8_t* out) {
    const std::size_t n = files_.size();
    // Files that no longer decode are passed over; with none left the scanner looks empty.
    for (std::size_t k = 0; k < n; ++k) {
        const cv::Mat frame = fitted((r.frame + k) % n, r.width, r.height);
        if (frame.empty()) continue;
        std::memcpy(out, frame.data, frame.total());
        return 0;
    }
    render::render_empty(r.noise_seed, r.width, r.height, out);
    return 0;
}

}  // namespace xvpalm::sim
