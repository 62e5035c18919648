// Checks on what detection made of a frame: the outline lies on the palm; where the square sits.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "detect_hand.h"
#include "pipeline.h"

namespace xvirpalm::testing {

// The outline lies on the palm: every corner and the middle of every side is on the hand.
inline void expect_outline_on_hand(const cv::Mat& frame, const Extraction& e, const std::string& what) {
    const HandDetection hand = detect_hand({frame.data, frame.cols, frame.rows});
    auto on_hand = [&](cv::Point2d p) {
        const cv::Point q(int((p.x + 0.5) / hand.scale), int((p.y + 0.5) / hand.scale));
        return q.x >= 0 && q.y >= 0 && q.x < hand.mask.cols && q.y < hand.mask.rows &&
               hand.mask.at<uchar>(q) != 0;
    };
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(on_hand(e.corners[k])) << what << ": corner " << k;
        EXPECT_TRUE(on_hand((e.corners[k] + e.corners[(k + 1) % 4]) * 0.5)) << what << ": side " << k;
    }
    // A palm of the smallest size taken (a radius of 11 % of the short side) has a square of
    // some 14 %; one on a hand that fills a fair part of the frame is larger.
    const double side = cv::norm(e.corners[0] - e.corners[1]);
    EXPECT_GT(side, 0.17 * std::min(frame.cols, frame.rows)) << what << ": outline too small";
}

// The outline as a square: its centre, its side and the direction its top edge runs in
// (corner 0 to 1, left to right with the fingers up), radians clockwise from the x axis.
struct Square {
    cv::Point2d centre;
    double side = 0;
    double angle = 0;
};

inline Square square_of(const Extraction& e) {
    Square s;
    for (const auto& c : e.corners) s.centre += c * 0.25;
    const cv::Point2d top = e.corners[1] - e.corners[0];
    s.side = cv::norm(top);
    s.angle = std::atan2(top.y, top.x);
    return s;
}

// Difference of two angles, folded into -pi..pi.
inline double angle_between(double a, double b) { return std::remainder(a - b, 2 * CV_PI); }

}  // namespace xvirpalm::testing
