// Stage 1, part 2: which way the fingers point, over the whole circle, from the hand's shape.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace xvirpalm {

// A valley between two fingers: a deep notch of the hand's outline, on the reduced mask.
struct FingerValley {
    cv::Point2d point;
    double angle = 0.0;  // seen from the palm centre, radians clockwise from "up"
    double depth = 0.0;  // below the outline's convex hull, mask pixels
    cv::Point2d root;    // the notch's bottom: its point nearest the palm centre, which, unlike
                         // the deepest under the hull, does not slide with the hand's angle
    double gap = 0.0;    // the gap's width a little way out of it, mask pixels: narrow between
                         // fingers, wide at the thumb's web
};

struct HandDirection {
    bool found = true;             // false: which way the fingers point cannot be told (no
                                   // valleys and the hand leaves the frame wide in two places,
                                   // or two valleys alone with the finger roots out of sight)
    double angle = 0.0;            // finger direction, radians clockwise from "up", -pi..pi
    bool from_valleys = false;     // the valleys between the fingers were seen
    bool arm_seen = false;         // the arm leaves the frame ...
    double arm_angle = 0.0;        // ... in this direction from the palm centre
    std::vector<FingerValley> valleys;  // the valleys the direction was taken from
    std::vector<FingerValley> notches;  // every notch it chose them from (valley_candidates)
};

// Every deep notch of the hand's outline at finger-root distance from the palm centre (`centre`
// and `radius` on the mask), in any direction, with a finger on either side: the valleys between
// the fingers, the thumb's web, and now and then a notch at the wrist.
std::vector<FingerValley> valley_candidates(const cv::Mat& mask, cv::Point2d centre, double radius);

// `mask` is the hand (255) on the reduced frame, `centre` and `radius` its palm disc there.
// The fingers point from the palm centre towards the valleys between them (at least two, close
// together); without those, along the hand's long axis near the palm, away from where the arm
// leaves the frame (or, with no arm in sight, the sense nearer "up"). Either is then drawn to
// the centroid of the finger roots.
HandDirection find_hand_direction(const cv::Mat& mask, cv::Point2d centre, double radius);

// Signed angle of a direction, clockwise from "up" in image coordinates (y grows downwards).
double angle_from_up(cv::Point2d direction);

}  // namespace xvirpalm
