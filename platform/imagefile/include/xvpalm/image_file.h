// Reading and writing image files through OpenCV's codecs, loaded on first use.
//
// The codecs module pulls in well over a hundred libraries (GDAL, GDCM, the video decoders...).
// Linked directly, every process that loads the simulated scanner or the engine would map them
// all, though most never read or write a file. Loaded here on demand, only those that do pay.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace xvpalm {

// The file as 8-bit grey; empty when it cannot be read or decoded, or the codecs cannot be loaded.
cv::Mat read_grey_image(const std::string& path);

// Writes the image in the format its name says; false when that fails.
bool write_image(const std::string& path, const cv::Mat& image);

// Why the codecs could not be loaded, or empty when they were.
std::string image_codecs_error();

}  // namespace xvpalm
