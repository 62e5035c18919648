// A synthetic person's hand as the scanner would see it lit evenly: shape, skin and veins
// rendered once at a fixed resolution in hand units, then warped by each frame's pose.
#pragma once

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "hand_shape.h"

namespace xvpalm::render {

// The last softening of the canvas (pixels): the skin's own light scatter.
inline constexpr double kCanvasSoftening = 0.8;

struct HandModel {
    HandShape shape;
    // Reflectance, 0 = background, 255 = brightest skin. Only the bottom rows touch the canvas
    // edge (the forearm), so replicating the border continues the arm out of the frame.
    cv::Mat albedo;
    // The same apart, for hands under other conditions (skin_condition.h): the skin without its
    // veins (before the final softening), and the veins' darkening (255 = all light absorbed).
    cv::Mat tissue;
    cv::Mat veins;
    double pixels_per_unit = 0;
    cv::Point2d origin;  // canvas pixel of the hand's origin (palm centre)
};

HandModel build_hand_model(std::uint32_t person);

// The model of `person`, from a small cache of recently used people. Thread-safe.
std::shared_ptr<const HandModel> hand_model_for(std::uint32_t person);

}  // namespace xvpalm::render
