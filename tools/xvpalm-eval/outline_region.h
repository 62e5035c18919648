// The region the engine placed on a frame, cut out at the outline it reports, so the reference
// method codes the very square the engine coded and differs from it only in coding and matching.
#pragma once

#include <array>

#include <opencv2/core.hpp>

namespace xvpalm::eval {

// ExtractTemplate's palm rectangle: four corners as x, y pairs in frame pixels, joined
// 0-1-2-3-0, in the order top-left, top-right, bottom-right, bottom-left as seen with the
// fingers up.
using Outline = std::array<int, 8>;

struct OutlineRegion {
    cv::Mat image;   // side x side, 8-bit grey, fingers up
    cv::Mat inside;  // side x side, 255 where the pixel lies inside the frame
};

// The quadrilateral warped onto a square of `side` pixels (sampled at twice that, then area
// averaged, so a large palm does not alias). Empty when the outline is degenerate.
OutlineRegion cut_outline_region(const cv::Mat& frame, const Outline& outline, int side);

}  // namespace xvpalm::eval
