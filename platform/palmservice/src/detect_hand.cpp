#include "detect_hand.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine_params.h"

namespace xvirpalm {
namespace {

constexpr double kPi = 3.14159265358979323846;

cv::Mat reduce_frame(const FrameView& frame, double& scale) {
    scale = std::max(1.0, double(std::max(frame.width, frame.height)) / params::kDetectLongSide);
    const cv::Size size(std::max(1, int(std::lround(frame.width / scale))),
                        std::max(1, int(std::lround(frame.height / scale))));
    cv::Mat small;
    cv::resize(frame.mat(), small, size, 0, 0, cv::INTER_AREA);
    return small;
}

// The largest bright connected region, with small gaps closed.
cv::Mat largest_region(const cv::Mat& binary) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(binary, labels, stats, centroids, 8, CV_32S);
    int best = 0, best_area = 0;
    for (int i = 1; i < count; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area > best_area) { best_area = area; best = i; }
    }
    if (best == 0) return cv::Mat::zeros(binary.size(), CV_8U);
    cv::Mat region = labels == best;
    cv::morphologyEx(region, region, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    return region;
}

// Distance to the nearest non-hand pixel, counting everything beyond the frame as non-hand.
cv::Mat distance_inside_frame(const cv::Mat& mask) {
    cv::Mat padded, distance;
    cv::copyMakeBorder(mask, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::distanceTransform(padded, distance, cv::DIST_L2, cv::DIST_MASK_5);
    return distance(cv::Rect(1, 1, mask.cols, mask.rows)).clone();
}

// Signed angle of a direction, clockwise from "up" in image coordinates (y grows downwards).
double angle_from_up(cv::Point2d direction) { return std::atan2(direction.x, -direction.y); }

// Finger direction: the long axis of the hand near the palm (palm, finger roots, wrist), from
// the second moments of the mask inside a disc about the palm centre. Of the axis' two senses
// the one nearer "up" is taken: the scanner guides the fingers upwards.
double hand_axis(const cv::Mat& mask, cv::Point2d centre, double radius) {
    const double reach = params::kAxisDiscRadius * radius;
    const int x0 = std::max(0, int(centre.x - reach)), x1 = std::min(mask.cols - 1, int(centre.x + reach));
    const int y0 = std::max(0, int(centre.y - reach)), y1 = std::min(mask.rows - 1, int(centre.y + reach));
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (int y = y0; y <= y1; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        const double dy = y - centre.y;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x - centre.x;
            if (row[x] == 0 || dx * dx + dy * dy > reach * reach) continue;
            n += 1; sx += dx; sy += dy; sxx += dx * dx; sxy += dx * dy; syy += dy * dy;
        }
    }
    if (n < 1) return 0.0;
    const double mx = sx / n, my = sy / n;
    const double cxx = sxx / n - mx * mx, cxy = sxy / n - mx * my, cyy = syy / n - my * my;
    // Direction of the largest spread, as an angle from the x axis.
    const double major = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    cv::Point2d axis(std::cos(major), std::sin(major));
    if (axis.y > 0) axis = -axis;  // the sense that points up
    return angle_from_up(axis);
}

// Width of the hand across its axis through `centre`, up to the mask's edge or the frame's.
double width_across(const cv::Mat& mask, cv::Point2d centre, double angle) {
    const cv::Point2d across(std::cos(angle), std::sin(angle));
    double width = 0;
    for (const double sense : {-1.0, 1.0}) {
        for (double t = 0;; t += 1.0) {
            const cv::Point p(int(std::lround(centre.x + sense * t * across.x)),
                              int(std::lround(centre.y + sense * t * across.y)));
            if (p.x < 0 || p.y < 0 || p.x >= mask.cols || p.y >= mask.rows || mask.at<uchar>(p) == 0) {
                width += t;
                break;
            }
        }
    }
    return width;
}

// The palm is cut when its largest inner disc is stopped by the frame rather than by the hand's
// edge: on the fingers' side or a flank always; on the wrist's side (where the arm leaves the
// frame anyway) when the hand is far wider than that disc, so the disc cannot be the palm's.
bool cut_by_border(const cv::Mat& mask, cv::Point2d centre, double radius, double angle) {
    const cv::Point2d towards_wrist(-std::sin(angle), std::cos(angle));
    const struct { double distance; cv::Point2d outward; } borders[4] = {
        {centre.x, {-1, 0}}, {mask.cols - 1 - centre.x, {1, 0}},
        {centre.y, {0, -1}}, {mask.rows - 1 - centre.y, {0, 1}}};
    for (const auto& border : borders) {
        if (border.distance > params::kBorderTouch * radius + 1.5) continue;
        if (border.outward.dot(towards_wrist) < 0.5) return true;
        if (width_across(mask, centre, angle) > params::kMaxWidthPerRadius * radius) return true;
    }
    return false;
}

void draw_detection(const StageHook* hook, const cv::Mat& mask, const HandDetection& hand) {
    if (hook == nullptr || !*hook) return;
    cv::Mat view;
    cv::cvtColor(mask, view, cv::COLOR_GRAY2BGR);
    const double s = 1.0 / hand.scale;
    cv::circle(view, hand.centre * s, int(hand.radius * s), cv::Scalar(0, 0, 255), 1);
    cv::circle(view, hand.centre * s, int(params::kAxisDiscRadius * hand.radius * s),
               cv::Scalar(0, 160, 0), 1);
    const cv::Point2d u(std::sin(hand.angle), -std::cos(hand.angle));
    cv::line(view, hand.centre * s, (hand.centre + u * hand.radius) * s, cv::Scalar(255, 0, 0), 1);
    show_stage(hook, "hand", view);
}

}  // namespace

HandDetection detect_hand(const FrameView& frame, const StageHook* hook) {
    HandDetection hand;
    cv::Mat small = reduce_frame(frame, hand.scale);
    cv::GaussianBlur(small, small, cv::Size(3, 3), 0);

    cv::Mat bright;
    cv::threshold(small, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // A frame that is all one level (a covered or blinded sensor) has no background to find a
    // hand against.
    const double bright_share = cv::countNonZero(bright) / double(bright.total());
    if (bright_share < params::kMinHandAreaShare || bright_share > 1.0 - params::kMinHandAreaShare) {
        show_stage(hook, "hand", bright);
        return hand;
    }
    const double hand_mean = cv::mean(small, bright)[0];
    const double background_mean = cv::mean(small, ~bright)[0];
    hand.contrast = hand_mean - background_mean;
    if (hand.contrast < params::kMinHandContrast) {
        show_stage(hook, "hand", bright);
        return hand;  // no palm
    }

    // Otsu splits between the background and the bright palm; the fingers are dimmer than the
    // palm, so the hand is cut lower, a share of the way from the background up.
    const double hand_level = background_mean + params::kHandLevelShare * hand.contrast;
    cv::threshold(small, bright, hand_level, 255, cv::THRESH_BINARY);
    hand.mask = largest_region(bright);
    const double area_share = cv::countNonZero(hand.mask) / double(hand.mask.total());
    if (area_share < params::kMinHandAreaShare) {
        show_stage(hook, "hand", hand.mask);
        return hand;
    }

    // Deepest point of the hand: the centre of the largest disc that fits inside the hand and
    // the frame.
    const cv::Mat inside = distance_inside_frame(hand.mask);
    cv::Point peak;
    double radius_small = 0;
    cv::minMaxLoc(inside, nullptr, &radius_small, nullptr, &peak);

    // The deepest point slides along a flat ridge when the palm is longer than wide; the
    // centroid of the ridge's top stays put.
    cv::Moments ridge = cv::moments(inside >= params::kRidgeShare * radius_small, true);
    const cv::Point2d centre_small = ridge.m00 > 0
        ? cv::Point2d(ridge.m10 / ridge.m00, ridge.m01 / ridge.m00) : cv::Point2d(peak.x, peak.y);
    peak = cv::Point(int(std::lround(centre_small.x)), int(std::lround(centre_small.y)));
    hand.centre = (centre_small + cv::Point2d(0.5, 0.5)) * hand.scale - cv::Point2d(0.5, 0.5);
    hand.radius = radius_small * hand.scale;

    const double angle = hand_axis(hand.mask, centre_small, radius_small);
    const double max_angle = params::kMaxHandAngleDeg * kPi / 180;
    hand.angle = std::clamp(angle, -max_angle, max_angle);

    cv::Mat palm_disc = cv::Mat::zeros(small.size(), CV_8U);
    cv::circle(palm_disc, peak, std::max(1, int(0.8 * radius_small)), cv::Scalar(255), -1);
    hand.brightness = cv::mean(small, palm_disc & hand.mask)[0];
    draw_detection(hook, hand.mask, hand);

    if (cut_by_border(hand.mask, centre_small, radius_small, hand.angle)) {
        hand.status = XVIRPALM_ERR_PALM_PARTLY_OUTSIDE;
    } else if (hand.radius < params::kMinPalmRadiusShare * std::min(frame.width, frame.height)) {
        hand.status = XVIRPALM_ERR_TOO_SMALL;
    } else if (hand.brightness < params::kMinPalmBrightness) {
        hand.status = XVIRPALM_ERR_TOO_DARK;
    } else {
        hand.status = XVIRPALM_OK;
    }
    return hand;
}

}  // namespace xvirpalm
