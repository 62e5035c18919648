// Stage 1: find the hand and its palm in a frame.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "frame_view.h"
#include "hand_direction.h"
#include "stage_hook.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

struct HandDetection {
    XvIRPalmError status = XVIRPALM_ERR_NO_PALM;
    cv::Point2d centre;           // palm centre (deepest point of the hand), frame pixels
    double radius = 0.0;          // distance from the centre to the hand's edge, frame pixels
    double angle = 0.0;           // finger direction, radians clockwise from "up"
    double brightness = 0.0;      // mean grey level of the palm
    double contrast = 0.0;        // hand mean minus background mean
    cv::Mat mask;                 // hand mask on the reduced frame (255 = hand)
    double scale = 1.0;           // frame pixels per mask pixel
    double level = 0.0;           // grey level the hand was cut at
    bool arm_seen = false;        // the arm leaves the frame ...
    double arm_angle = 0.0;       // ... in this direction from the palm centre
    std::vector<FingerValley> notches;  // the outline's deep notches on the mask: finger
                                        // valleys, the thumb's web, now and then the wrist's
};

// A point between the frame's pixels and the reduced mask's (pixel centres kept aligned).
inline cv::Point2d mask_point(const HandDetection& hand, cv::Point2d frame_point) {
    return (frame_point + cv::Point2d(0.5, 0.5)) / hand.scale - cv::Point2d(0.5, 0.5);
}
inline cv::Point2d frame_point(const HandDetection& hand, cv::Point2d mask_point) {
    return (mask_point + cv::Point2d(0.5, 0.5)) * hand.scale - cv::Point2d(0.5, 0.5);
}

// Thresholds the reduced frame, keeps the largest bright region, takes the palm centre and size
// from its distance transform and the rotation from the hand's long axis (from the valleys
// between the fingers when the hand overfills the frame). Refuses
// frames without a hand, with the palm cut by the border, too small or too dark.
HandDetection detect_hand(const FrameView& frame, const StageHook* hook = nullptr);

}  // namespace xvirpalm
