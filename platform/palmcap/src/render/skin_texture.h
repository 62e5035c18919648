// Skin under near-infrared light: blotchy and grainy reflectance plus faint palm creases.
#pragma once

#include <opencv2/core.hpp>

#include "hand_shape.h"
#include "random.h"

namespace xvpalm::render {

// A CV_32F reflectance factor around 1.0 over a canvas where hand point p lies at pixel
// origin + p * pixels_per_unit.
cv::Mat make_skin_texture(const HandShape& shape, Rng& rng, cv::Size canvas, cv::Point2d origin,
                          double pixels_per_unit);

}  // namespace xvpalm::render
