// The width and height an image file says it has, read from its header without decoding it.
//
// OpenCV only tells an image's size by decoding it, and a few megabytes of PNG can inflate to
// gigabytes of pixels. Reading the dimensions first lets a huge image be refused before any of
// it is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace xvpalm::image_header {

struct Dimensions {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// The dimensions in a PNG, BMP, JPEG, PNM (P1 to P6) or classic TIFF header; nothing when the
// bytes are none of these or their header is cut short.
std::optional<Dimensions> read_dimensions(const unsigned char* bytes, std::size_t size);

}  // namespace xvpalm::image_header
