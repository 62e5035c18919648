// A synthetic person's hand outline in hand units: the palm is about one unit wide, its centre is
// the origin, x grows towards the little finger, y grows towards the wrist (fingers point to -y).
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "random.h"

namespace xvpalm::render {

struct Digit {
    cv::Point2d base;       // centre of the digit where it leaves the palm
    double angle_deg = 0;   // from straight up (-y), positive leans towards +x
    double length = 0;      // base to tip, tip cap included
    double base_width = 0;
    double tip_width = 0;

    cv::Point2d direction() const;
    cv::Point2d tip() const { return base + direction() * length; }
};

struct HandShape {
    double palm_width = 1.0;
    double palm_height = 1.1;
    double wrist_width = 0.8;
    std::vector<cv::Point2d> palm_outline;   // closed polygon, clockwise on screen
    std::array<Digit, 4> fingers;            // index, middle, ring, little
    Digit thumb;
    // Palm corners: index-finger base, little-finger base, wrist on the little side, wrist on the
    // thumb side. This is the quadrilateral a palm detector is expected to find.
    std::array<cv::Point2d, 4> palm_corners;
    // Points whose hull holds the palm, the fingers and the thumb (not the wrist); a pose keeps
    // them inside the frame.
    std::vector<cv::Point2d> extent_points;
};

HandShape make_hand_shape(Rng& rng);

// Outline of a tapered digit with a round tip, as a polygon in hand units.
std::vector<cv::Point2d> digit_outline(const Digit& digit, int tip_segments = 10);

}  // namespace xvpalm::render
