// How a posed hand lands in the frame. The hand's posture moves points of the hand at rest
// (fingers spread or closed about their bases, the thumb opened or closed, the skin stretched
// or cupped); then the hand's plane, tilted out of the sensor's plane, is seen in perspective,
// turned, scaled and placed in frame pixels.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "hand_shape.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::render {

class HandProjection {
public:
    HandProjection(const HandShape& shape, const Pose& pose, int width, int height);

    // A point of the hand at rest (hand units) -> frame pixels: posed, then projected.
    cv::Point2d to_frame(cv::Point2d rest) const { return project(posed(rest)); }
    // A point of the hand at rest -> where the posture moves it (hand units).
    cv::Point2d posed(cv::Point2d rest) const { return posed_ ? rest + displacement(rest) : rest; }
    // A point of the posed hand -> frame pixels.
    cv::Point2d project(cv::Point2d posed) const;
    // A frame pixel -> the point of the hand at rest seen there.
    cv::Point2d to_rest(cv::Point2d frame) const;

    // How the hand's distance from the sensor grows per frame pixel about the palm centre, as a
    // share of the distance at the centre (zero for an untilted hand).
    cv::Point2d depth_gradient() const { return depth_gradient_; }

    // Without tilt or posture, to_rest is this affine map (and exact).
    bool is_affine() const { return affine_; }
    cv::Matx23d frame_to_hand() const { return frame_to_hand_; }

private:
    struct Bend {
        cv::Point2d base, along, across;
        double length = 0;       // base to tip
        double cos_d = 1, sin_d = 0;  // the digit's turn about its base
        double ramp_from = 0, ramp_to = 0;  // the turn fades in along the digit from its base
        double half_width = 0;
    };
    struct Wave {
        cv::Point2d frequency;  // radians per hand unit
        cv::Point2d amplitude;  // hand units
        double phase = 0;
    };

    cv::Point2d displacement(cv::Point2d p) const;  // posture: rest -> posed, minus rest
    cv::Point2d turn(const Bend& b, cv::Point2d p, double weight) const;
    cv::Point2d unproject(cv::Point2d frame) const;  // frame -> posed hand point

    bool affine_ = true;
    bool tilted_ = false;
    bool posed_ = false;
    cv::Matx33d plane_to_view_, view_to_plane_;  // the tilted plane in perspective
    cv::Matx22d turn_scale_;                     // view -> frame about the centre
    cv::Matx22d turn_scale_inverse_;
    cv::Point2d centre_;
    cv::Matx23d frame_to_hand_;
    cv::Point2d depth_gradient_;
    std::array<Bend, 4> fingers_;
    Bend thumb_;
    std::vector<Wave> waves_;
    cv::Point2d palm_half_;  // the palm's half width and height, with a margin
    double cup_ = 0;  // radial compression towards the palm centre
};

}  // namespace xvpalm::render
