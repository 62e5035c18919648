// Fitting a picture into the scanner's frame: grey, scaled with its aspect kept, centred on black.
// Replayed files and played videos are shown the same way.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace xvpalm::sim {

// Writes `image` (8-bit grey) fitted into `frame`, width x height bytes without gaps.
void fit_into(const cv::Mat& image, int width, int height, std::uint8_t* frame);

// The same, as a new picture.
cv::Mat fit_to_frame(const cv::Mat& image, int width, int height);

}  // namespace xvpalm::sim
