// Bilinear warps of the hand canvas into a frame, replicating the canvas' border.
// Our own loops rather than OpenCV's: a frame is small enough for one thread, and the library
// then starts no thread pool inside the program that hosts it.
#pragma once

#include <cstdint>
#include <functional>

#include <opencv2/core.hpp>

namespace xvpalm::render {

// out(x, y) = canvas(frame_to_canvas * (x, y, 1)); `canvas` is CV_8U.
void warp_canvas(const cv::Mat& canvas, const cv::Matx23d& frame_to_canvas, int width, int height,
                 std::uint8_t* out);

// out(x, y) = canvas(frame_to_canvas(x, y)) for a smooth map (perspective, a bent hand): the
// map is evaluated on a grid of kWarpGridStep pixels and followed linearly between its nodes.
inline constexpr int kWarpGridStep = 16;
void warp_canvas(const cv::Mat& canvas, const std::function<cv::Point2d(cv::Point2d)>& frame_to_canvas,
                 int width, int height, std::uint8_t* out);

}  // namespace xvpalm::render
