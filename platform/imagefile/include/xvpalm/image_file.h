// Reading and writing image files through OpenCV's codecs, loaded on first use.
//
// The codecs pull in well over a hundred libraries (GDAL, GDCM, the video decoders...). Linked
// directly, every process that loads the simulated scanner or the engine would map them all,
// though most never read or write a file. Only our module libxvpalm_imagecodecs.so links them
// (image_codec_functions.h), and it is opened the first time a file is read or written, so only
// the processes that do pay.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace xvpalm {

// The largest image read, in pixels: 8192 x 8192, or a 50-megapixel photograph. A grey copy
// then takes at most 64 MiB, and a colour file's decoding a few times that, while a small file
// whose header claims far more is refused before anything is decoded.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(64) << 20;
// The largest file read: an uncompressed image of that many pixels at four bytes each.
inline constexpr std::uint64_t kMaxImageFileBytes = kMaxImagePixels * 4 + (std::uint64_t(1) << 20);

// The file as 8-bit grey; empty when it cannot be read or decoded, or the module cannot be loaded.
// Only a regular file is read, and opening it never blocks (a FIFO, a device, a folder is
// refused), nor is a PNG, BMP, JPEG, PNM or TIFF file decoded whose header claims more than
// kMaxImagePixels; files of other formats are refused too, as their size is not known before
// decoding.
cv::Mat read_grey_image(const std::string& path);

// The same, and when the result is empty, `why` says why, to follow the file's name ("is a FIFO,
// not a regular file", "is 100000 x 100000 pixels, more than ..."); empty when it is read.
cv::Mat read_grey_image(const std::string& path, std::string& why);

// Writes the image in the format its name says; false when that fails.
bool write_image(const std::string& path, const cv::Mat& image);

// Why the module could not be loaded (it or the codecs missing), or empty when it was.
std::string image_codecs_error();

}  // namespace xvpalm
