// A grey frame as the service receives it: width x height bytes, rows top-down, no gaps.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace xvirpalm {

struct FrameView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;

    // A Mat header over the caller's bytes; no copy, so it lives only as long as the frame.
    cv::Mat mat() const {
        return cv::Mat(height, width, CV_8UC1, const_cast<std::uint8_t*>(pixels));
    }
};

}  // namespace xvirpalm
