// Measures the renderer tests judge frames by: the bright hand against the background, and
// the vein pattern inside the palm compared across frames.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "xvpalm/palm_render.h"

namespace palmcap_test {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    cv::Mat mat() { return cv::Mat(height, width, CV_8U, pixels.data()); }
};

Frame render(std::uint32_t person, const xvpalm::render::Pose& pose, std::uint64_t noise,
             int width = 480, int height = 640);

// Pixels brighter than the background by a clear margin: the hand.
cv::Mat hand_mask(const cv::Mat& frame);

// The inner part of the palm quadrilateral (shrunk towards its centre), as a mask.
cv::Mat palm_interior(const std::array<xvpalm::render::Point, 4>& corners, cv::Size size,
                      double keep = 0.7);

// Dark line structure (local darkness against a smoothed frame): veins and creases.
cv::Mat vein_response(const cv::Mat& frame);

// Correlation of the vein pattern of frame `b` with that of frame `a` over a's palm interior,
// after mapping b onto a through their palm corners.
double vein_correlation(const cv::Mat& a, const std::array<xvpalm::render::Point, 4>& corners_a,
                        const cv::Mat& b, const std::array<xvpalm::render::Point, 4>& corners_b);

}  // namespace palmcap_test
