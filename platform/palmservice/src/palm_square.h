// Stage 2, part 1: where the square sits on the palm, from the hand's own landmarks.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "frame_view.h"
#include "hand_direction.h"

namespace xvirpalm {

struct HandDetection;

struct PalmSquare {
    cv::Point2d centre;            // frame pixels
    double angle = 0.0;            // fingers' direction, radians clockwise from "up"
    double side = 0.0;             // frame pixels
    bool from_valleys = false;     // false: the palm disc's square (too few valleys seen)
    // The valleys the square was set on (frame pixels), in order across the hand; two or three.
    std::vector<cv::Point2d> valleys;
};

// The valleys between the four fingers among the outline's notches (mask pixels, the palm disc
// `centre` and `radius` on the hand `mask`), of those deep enough to be between fingers, with
// fingers beyond them, away from the frame's edge and from the arm (`arm_angle`, radians clockwise
// from "up" seen from the centre, or null when no arm is in sight): three side by side at a spacing the fingers' widths
// allow, or the two outer ones. Empty when no set of them is plausible (fingers held together,
// the finger roots out of the frame), and then the thumb's web is never taken for one of them.
std::vector<cv::Point2d> find_finger_valleys(const std::vector<FingerValley>& notches,
                                             const cv::Mat& mask, cv::Point2d centre, double radius,
                                             const double* arm_angle);

// The palm's square: with the finger valleys, its axis across the line through the two outer
// ones, its centre a fixed share of their distance towards the wrist and its side in proportion
// to it, so it lands on the same part of the palm whatever the spread of the fingers, the thumb
// and the arm in the frame. Without them, the square on the palm disc, turned by the hand's
// direction.
// The valleys, found on the reduced mask, are placed again on the frame itself.
PalmSquare place_palm_square(const FrameView& frame, const HandDetection& hand);

}  // namespace xvirpalm
