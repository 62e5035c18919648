#include "cut_roi.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine_params.h"
#include "palm_square.h"

namespace xvirpalm {
namespace {

// ROI pixel (i, j) of an n x n grid -> frame point, as the 2x3 matrix warpAffine's inverse map
// wants: src = A * dst + t.
cv::Matx23d roi_to_frame(cv::Point2d centre, double angle, double side, int n) {
    const double s = side / n, c = std::cos(angle), sn = std::sin(angle);
    const double h = (n - 1) / 2.0;
    // Columns run along v = (cos, sin) (to the right of the fingers), rows along
    // -u = (-sin, cos) (from the fingers towards the wrist).
    return cv::Matx23d(s * c, -s * sn, centre.x - s * (c * h - sn * h),
                       s * sn, s * c, centre.y - s * (sn * h + c * h));
}

// The frame with the outline (green, its first corner red), the valleys the square was set on
// (yellow), and which way it was placed: on the valleys, or on the palm disc for want of them.
void draw_outline(const StageHook* hook, const FrameView& frame, const PalmRegion& region,
                  const PalmSquare& square) {
    if (hook == nullptr || !*hook) return;
    cv::Mat view;
    cv::cvtColor(frame.mat(), view, cv::COLOR_GRAY2BGR);
    for (int k = 0; k < 4; ++k)
        cv::line(view, region.corners[k], region.corners[(k + 1) % 4], cv::Scalar(0, 255, 0), 2);
    cv::circle(view, region.corners[0], 5, cv::Scalar(0, 0, 255), -1);
    for (const auto& v : square.valleys) cv::circle(view, v, 6, cv::Scalar(0, 220, 255), -1);
    const double text = std::max(0.5, frame.height / 480.0 * 0.7);
    cv::putText(view, square.from_valleys ? "square on the finger valleys" : "no valleys: square on the palm disc",
                cv::Point(10, int(30 * text)), cv::FONT_HERSHEY_SIMPLEX, text,
                square.from_valleys ? cv::Scalar(0, 220, 255) : cv::Scalar(0, 0, 255), 2);
    show_stage(hook, "input", view);
}

}  // namespace

PalmRegion cut_roi(const FrameView& frame, const HandDetection& hand, const StageHook* hook) {
    PalmRegion region;
    const PalmSquare square = place_palm_square(frame, hand);
    const double side = square.side;
    const double angle = square.angle;
    const cv::Point2d centre = square.centre;
    const cv::Point2d up(std::sin(angle), -std::cos(angle));
    const cv::Point2d right(std::cos(angle), std::sin(angle));
    auto corners_for = [&](double h) {
        return std::array<cv::Point2d, 4>{centre - right * h + up * h, centre + right * h + up * h,
                                          centre + right * h - up * h, centre - right * h - up * h};
    };
    auto on_hand = [&](cv::Point2d p) {
        const cv::Point q(int(std::lround((p.x + 0.5) / hand.scale - 0.5)),
                          int(std::lround((p.y + 0.5) / hand.scale - 0.5)));
        return q.x >= 0 && q.y >= 0 && q.x < hand.mask.cols && q.y < hand.mask.rows &&
               hand.mask.at<uchar>(q) != 0;
    };
    // The coded square keeps the palm's own place and scale, which the comparison relies on:
    // what of it lies off the hand or beyond the frame is masked by the encoder, and too much
    // of that is a palm partly outside. The outline shown is the square shrunk until its
    // corners lie on the hand (a narrow palm, a hand angle misjudged by a few degrees).
    double shown = params::kRoiMinShrink;
    for (double share = 1.0; share >= params::kRoiMinShrink - 1e-9; share -= 0.05) {
        const auto corners = corners_for(share * side / 2);
        if (std::all_of(corners.begin(), corners.end(), on_hand)) { shown = share; break; }
    }
    region.corners = corners_for(shown * side / 2);
    draw_outline(hook, frame, region, square);

    const int fine = params::kRoiSize * params::kRoiOversample;
    cv::Mat sampled;
    cv::warpAffine(frame.mat(), sampled, cv::Mat(roi_to_frame(centre, angle, side, fine)),
                   cv::Size(fine, fine), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REPLICATE);
    cv::resize(sampled, region.image, cv::Size(params::kRoiSize, params::kRoiSize), 0, 0,
               cv::INTER_AREA);

    // The hand mask lives on the reduced frame: same square, coordinates divided by its scale.
    cv::Matx23d to_mask = roi_to_frame(centre, angle, side, params::kRoiSize);
    for (int c = 0; c < 3; ++c) {
        to_mask(0, c) /= hand.scale;
        to_mask(1, c) /= hand.scale;
    }
    to_mask(0, 2) += 0.5 / hand.scale - 0.5;
    to_mask(1, 2) += 0.5 / hand.scale - 0.5;
    cv::warpAffine(hand.mask, region.on_hand, cv::Mat(to_mask),
                   cv::Size(params::kRoiSize, params::kRoiSize),
                   cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar(0));
    show_stage(hook, "roi", region.image);
    const double on_hand_share = cv::countNonZero(region.on_hand) / double(region.on_hand.total());
    region.status = on_hand_share < 1.0 - params::kMaxRoiOffHandShare ? XVIRPALM_ERR_PALM_PARTLY_OUTSIDE
                                                                    : XVIRPALM_OK;
    return region;
}

}  // namespace xvirpalm
