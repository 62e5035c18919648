// Reading and writing image files through OpenCV's codecs, loaded on first use.
//
// The codecs pull in well over a hundred libraries (GDAL, GDCM, the video decoders...). Linked
// directly, every process that loads the simulated scanner or the engine would map them all,
// though most never read or write a file. Only our module libxvpalm_imagecodecs.so links them
// (image_codec_functions.h), and it is opened the first time a file is read or written, so only
// the processes that do pay.
#pragma once

#include <string>

#include <opencv2/core.hpp>

namespace xvpalm {

// The file as 8-bit grey; empty when it cannot be read or decoded, or the module cannot be loaded.
cv::Mat read_grey_image(const std::string& path);

// Writes the image in the format its name says; false when that fails.
bool write_image(const std::string& path, const cv::Mat& image);

// Why the module could not be loaded (it or the codecs missing), or empty when it was.
std::string image_codecs_error();

}  // namespace xvpalm
