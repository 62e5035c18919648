// Bilinear affine warp of the hand canvas into a frame, replicating the canvas' border.
// Our own loop rather than OpenCV's: a frame is small enough for one thread, and the library
// then starts no thread pool inside the program that hosts it.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace xvpalm::render {

// out(x, y) = canvas(frame_to_canvas * (x, y, 1)); `canvas` is CV_8U.
void warp_canvas(const cv::Mat& canvas, const cv::Matx23d& frame_to_canvas, int width, int height,
                 std::uint8_t* out);

}  // namespace xvpalm::render
