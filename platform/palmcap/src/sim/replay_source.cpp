#include "replay_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "frame_fit.h"
#include "warn.h"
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

namespace fs = std::filesystem;

// Calls `take(path, status)` for each entry of `folder` named like an image, in no order. The
// status follows links, and takes a look only: nothing is opened.
template <typename Take>
void for_each_image_entry(const std::string& folder, Take take) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_image_name(it->path().filename().string())) continue;
        std::error_code status_ec;
        take(it->path().string(), it->status(status_ec));
    }
}

std::string not_regular(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo: return "is a FIFO, not a regular file";
    case fs::file_type::directory: return "is a folder, not a regular file";
    case fs::file_type::character: return "is a character device, not a regular file";
    case fs::file_type::block: return "is a block device, not a regular file";
    case fs::file_type::socket: return "is a socket, not a regular file";
    case fs::file_type::not_found: return "is a link to nothing";
    default: return "is not a regular file";
    }
}

void warn_passed_over(const std::string& path, const std::string& why) {
    warn("passing over replay file " + path + ": " + why);
}

}  // namespace

std::vector<std::string> list_replay_images(const std::string& folder) {
    std::vector<std::string> files;
    for_each_image_entry(folder, [&](const std::string& path, const fs::file_status& status) {
        if (status.type() == fs::file_type::regular) files.push_back(path);
    });
    std::sort(files.begin(), files.end());
    return files;
}

ReplaySource::ReplaySource(std::vector<std::string> files) : files_(std::move(files)) {
    // The listing is also the check that a folder can be replayed at all, run before the source
    // starts, so it stays silent; what it left out is said once here, as the folder is replayed.
    if (files_.empty()) return;
    std::vector<std::pair<std::string, std::string>> left_out;
    for_each_image_entry(fs::path(files_.front()).parent_path().string(),
                         [&](const std::string& path, const fs::file_status& status) {
                             if (status.type() != fs::file_type::regular)
                                 left_out.emplace_back(path, not_regular(status.type()));
                         });
    std::sort(left_out.begin(), left_out.end());
    for (const auto& [path, why] : left_out) warn_passed_over(path, why);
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
    // Decoding runs outside the lock; a parameter call never waits for a file. The reader takes
    // only a regular file, without blocking to open it: the file may have been replaced by a
    // FIFO since the folder was listed, and waiting for its writer would stall the capture.
    std::string why;
    const cv::Mat image = xvpalm::read_grey_image(files_[index], why);
    cv::Mat frame = image.empty() ? cv::Mat() : fit_to_frame(image, width, height);
    bool first_refusal = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t bytes = frame.total();
        if (size == cached_size_ && cached_bytes_ + bytes <= kCacheBytes) {
            cache_.emplace(index, frame);
            cached_bytes_ += bytes;
        }
        // Once per file, not again each time the frame size changes and the cache is refilled.
        if (frame.empty()) first_refusal = warned_.insert(index).second;
    }
    if (first_refusal) warn_passed_over(files_[index], why);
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
