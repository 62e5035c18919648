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

// The largest bright region with its holes filled (a dark vein or a glint inside the palm is
// still palm) and small gaps closed; `box` gets its bounding box.
cv::Mat largest_region(const cv::Mat& binary, cv::Rect& box) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    cv::Mat region = cv::Mat::zeros(binary.size(), CV_8U);
    box = cv::Rect();
    if (contours.empty()) return region;
    std::size_t best = 0;
    double best_area = -1;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const double area = cv::contourArea(contours[i]);
        if (area > best_area) { best_area = area; best = i; }
    }
    cv::drawContours(region, contours, int(best), cv::Scalar(255), cv::FILLED);
    cv::morphologyEx(region, region, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    box = cv::boundingRect(contours[best]);
    // Closing may grow the region by the kernel's reach.
    box = cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4) & cv::Rect(0, 0, binary.cols, binary.rows);
    return region;
}

// Mean grey level of `image` where `mask` is set and where it is not, in one pass.
void split_means(const cv::Mat& image, const cv::Mat& mask, double& inside, double& outside) {
    double sum_in = 0, sum_out = 0;
    long n_in = 0, n_out = 0;
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) {
            if (m[x]) { sum_in += p[x]; ++n_in; } else { sum_out += p[x]; ++n_out; }
        }
    }
    inside = n_in > 0 ? sum_in / double(n_in) : 0.0;
    outside = n_out > 0 ? sum_out / double(n_out) : 0.0;
}

// Distance to the nearest non-hand pixel, counting everything beyond the frame as non-hand.
// Only the hand's bounding box is transformed: outside it there is no hand anyway.
cv::Mat distance_inside_frame(const cv::Mat& mask, const cv::Rect& box) {
    cv::Mat padded, distance;
    cv::copyMakeBorder(mask(box), padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::distanceTransform(padded, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::Mat full = cv::Mat::zeros(mask.size(), CV_32F);
    distance(cv::Rect(1, 1, box.width, box.height)).copyTo(full(box));
    return full;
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

struct Valley {
    cv::Point2d point;
    double angle;  // seen from the palm centre, clockwise from "up"
    double depth;
};

// Candidate valleys between fingers: deep convexity defects of the hand outline, about one to
// two palm radii from the centre, on the fingers' side.
std::vector<Valley> valley_candidates(const cv::Mat& mask, cv::Point2d centre, double radius) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    std::vector<Valley> valleys;
    if (contours.empty()) return valleys;
    const auto& outline = *std::max_element(contours.begin(), contours.end(),
        [](const auto& a, const auto& b) { return a.size() < b.size(); });
    if (outline.size() < 8) return valleys;
    std::vector<int> hull;
    cv::convexHull(outline, hull, false, false);
    if (hull.size() < 3) return valleys;
    std::sort(hull.begin(), hull.end());
    std::vector<cv::Vec4i> defects;
    try {
        cv::convexityDefects(outline, hull, defects);
    } catch (const cv::Exception&) {
        return valleys;  // a self-touching outline: no valleys rather than no palm
    }
    for (const auto& d : defects) {
        const double depth = d[3] / 256.0;
        const cv::Point2d p(outline[std::size_t(d[2])].x, outline[std::size_t(d[2])].y);
        const cv::Point2d offset = p - centre;
        const double distance = std::hypot(offset.x, offset.y);
        const double angle = angle_from_up(offset);
        if (depth >= params::kMinValleyDepth * radius &&
            distance >= params::kValleyMinDistance * radius &&
            distance <= params::kValleyMaxDistance * radius &&
            std::abs(angle) <= params::kValleyMaxAngleDeg * kPi / 180)
            valleys.push_back({p, angle, depth});
    }
    return valleys;
}

// Direction of the fingers from the valleys between them: they sit close together in angle,
// the thumb's valley lies apart. The largest run within the span of four fingers (deepest on a
// tie) counts; with fewer than two valleys there is no estimate.
bool angle_from_valleys(std::vector<Valley> candidates, cv::Point2d centre, double& angle) {
    std::sort(candidates.begin(), candidates.end(),
              [](const Valley& a, const Valley& b) { return a.angle < b.angle; });
    const double span = params::kValleySpanDeg * kPi / 180;
    std::size_t best_first = 0, best_count = 0;
    double best_depth = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::size_t j = i;
        double depth = 0;
        while (j < candidates.size() && candidates[j].angle - candidates[i].angle <= span)
            depth += candidates[j++].depth;
        if (j - i > best_count || (j - i == best_count && depth > best_depth)) {
            best_first = i; best_count = j - i; best_depth = depth;
        }
    }
    if (best_count < 2) return false;
    cv::Point2d mean(0, 0);
    for (std::size_t k = best_first; k < best_first + best_count; ++k) mean += candidates[k].point;
    angle = angle_from_up(mean * (1.0 / double(best_count)) - centre);
    return true;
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
    double hand_mean = 0, background_mean = 0;
    split_means(small, bright, hand_mean, background_mean);
    hand.contrast = hand_mean - background_mean;
    if (hand.contrast < params::kMinHandContrast) {
        show_stage(hook, "hand", bright);
        return hand;  // no palm
    }

    // Otsu splits between the background and the bright palm; the fingers are dimmer than the
    // palm, so the hand is cut lower, a share of the way from the background up.
    const double hand_level = background_mean + params::kHandLevelShare * hand.contrast;
    cv::threshold(small, bright, hand_level, 255, cv::THRESH_BINARY);
    cv::Rect box;
    hand.mask = largest_region(bright, box);
    const double area_share = cv::countNonZero(hand.mask) / double(hand.mask.total());
    if (area_share < params::kMinHandAreaShare) {
        show_stage(hook, "hand", hand.mask);
        return hand;
    }

    // Deepest point of the hand: the centre of the largest disc that fits inside the hand and
    // the frame.
    if (box.area() == 0) return hand;
    const cv::Mat inside = distance_inside_frame(hand.mask, box);
    cv::Point peak;
    double radius_small = 0;
    cv::minMaxLoc(inside, nullptr, &radius_small, nullptr, &peak);

    // The deepest point slides along a flat ridge when the palm is longer than wide; the
    // centroid of the ridge's top stays put.
    cv::Moments ridge = cv::moments(inside(box) >= params::kRidgeShare * radius_small, true);
    const cv::Point2d centre_small = ridge.m00 > 0
        ? cv::Point2d(box.x + ridge.m10 / ridge.m00, box.y + ridge.m01 / ridge.m00)
        : cv::Point2d(peak.x, peak.y);
    peak = cv::Point(int(std::lround(centre_small.x)), int(std::lround(centre_small.y)));
    hand.centre = (centre_small + cv::Point2d(0.5, 0.5)) * hand.scale - cv::Point2d(0.5, 0.5);
    hand.radius = radius_small * hand.scale;

    // A palm held this close overfills the frame: the fingers and the wrist leave it, and its
    // long axis cannot be seen, but the valleys between the spread fingers can.
    double angle = 0.0;  // without either: fingers up, as the scanner guides them
    if (hand.radius < params::kNearPalmRadiusShare * std::min(frame.width, frame.height)) {
        angle = hand_axis(hand.mask, centre_small, radius_small);
    } else {
        angle_from_valleys(valley_candidates(hand.mask, centre_small, radius_small), centre_small, angle);
    }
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
