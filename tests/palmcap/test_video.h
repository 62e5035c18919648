// Videos the tests write with OpenCV, whose frames they know: frame k is one grey level.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace palmcap_test {

// The level of frame k: far enough apart that MJPG's losses never blur one into the next.
int frame_level(int k);

// `frames` frames of width x height, the k-th at frame_level(first + k), as MJPG in AVI (a codec
// Debian's OpenCV both writes and reads). False when it cannot be written.
bool write_level_video(const std::string& path, int frames, int width, int height, int first = 0);

// The grey level around the centre of a frame, to read back which frame it was.
int centre_level(const cv::Mat& frame);

}  // namespace palmcap_test
