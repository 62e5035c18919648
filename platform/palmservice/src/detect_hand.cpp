#include "detect_hand.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine_params.h"
#include "hand_direction.h"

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

// The two sides of Otsu's split from one histogram: the hand's mean, the background's mean and
// its median. The median is the level the hand is cut from: stray light in a corner or a wide
// dark margin moves the background's mean, not the level of the dark between the fingers.
struct Levels {
    double hand_mean = 0, background_mean = 0, background_median = 0;
};

Levels split_levels(const cv::Mat& image, double split) {
    std::array<long, 256> histogram{};
    for (int y = 0; y < image.rows; ++y) {
        const uchar* p = image.ptr<uchar>(y);
        for (int x = 0; x < image.cols; ++x) ++histogram[p[x]];
    }
    Levels levels;
    double sum_in = 0, sum_out = 0;
    long n_in = 0, n_out = 0;
    // Burnt-out pixels say nothing of the hand's level: a palm held close to the light would
    // pull the level up and cut its dimmer fingers away.
    for (int v = 0; v < 256; ++v) {
        if (v > split && v < params::kSaturatedLevel) { sum_in += double(v) * histogram[v]; n_in += histogram[v]; }
        else { sum_out += double(v) * histogram[v]; n_out += histogram[v]; }
    }
    levels.hand_mean = n_in > 0 ? sum_in / double(n_in) : 0.0;
    levels.background_mean = n_out > 0 ? sum_out / double(n_out) : 0.0;
    long seen = 0;
    for (int v = 0; v <= split && v < 256; ++v) {
        seen += histogram[v];
        if (2 * seen >= n_out) { levels.background_median = v; break; }
    }
    return levels;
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

// The palm's largest inner disc is stopped by the frame rather than by the palm's own edge when,
// around the disc, the hand's edge leaves a wide arc open and that arc runs into the frame's
// edge: without the frame the disc would move on and grow, so the palm reaches beyond it. A
// wrist, fingers or a thumb leaving the frame hold nothing, since the palm's flanks still bound
// the disc.
bool squeezed_by_border(const cv::Mat& mask, cv::Point2d centre, double radius) {
    constexpr int kSamples = 72;
    const double reach = params::kBorderTouch * radius + 1.5;
    enum Contact : char { kFree, kEdge, kBorder };
    std::array<Contact, kSamples> ring{};
    bool any_border = false, any_edge = false;
    for (int k = 0; k < kSamples; ++k) {
        const double a = 2 * kPi * k / kSamples;  // clockwise from "up", like the hand's angle
        const cv::Point p(int(std::lround(centre.x + reach * std::sin(a))),
                          int(std::lround(centre.y - reach * std::cos(a))));
        if (p.x < 0 || p.y < 0 || p.x >= mask.cols || p.y >= mask.rows) ring[k] = kBorder;
        else ring[k] = mask.at<uchar>(p) ? kFree : kEdge;
        any_border |= ring[k] == kBorder;
        any_edge |= ring[k] == kEdge;
    }
    if (!any_border) return false;
    if (!any_edge) return true;  // only the frame holds the disc
    // The open arcs between the hand's edges, and whether each meets the frame's edge.
    int first_edge = 0;
    while (ring[first_edge] != kEdge) ++first_edge;
    const int widest = int(std::lround(params::kMaxOpenArcDeg / 360.0 * kSamples));
    int open = 0;
    bool meets_border = false;
    for (int k = 1; k <= kSamples; ++k) {
        const Contact c = ring[(first_edge + k) % kSamples];
        if (c == kEdge) {
            if (meets_border && open > widest) return true;
            open = 0;
            meets_border = false;
        } else {
            ++open;
            meets_border |= c == kBorder;
        }
    }
    return false;
}

// Fingers held together touch along a line a little darker than they are, which the hand's own
// level does not split: at a level nearer the hand's mean it opens into the notch between them.
// Notches found there and not already found are added; one of a gap already found stands for it
// in its place, as it lies nearer the palm, where the fingers part.
void add_notches_of_touching_fingers(const cv::Mat& small, const Levels& levels, const cv::Mat& mask,
                                     cv::Point2d centre, double radius, std::vector<FingerValley>& notches) {
    const double level = levels.background_median +
        params::kTouchingFingersLevelShare * (levels.hand_mean - levels.background_median);
    cv::Mat tight;
    cv::threshold(small, tight, level, 255, cv::THRESH_BINARY);
    tight &= mask;
    cv::Rect box;
    tight = largest_region(tight, box);
    // Two notches of one gap: near each other, or with the way between them dark at this level.
    auto same_gap = [&](cv::Point2d a, cv::Point2d b) {
        if (cv::norm(a - b) < params::kSameNotchRadii * radius) return true;
        constexpr int kSamples = 16;
        int dark = 0;
        for (int k = 0; k <= kSamples; ++k) {
            const cv::Point2d p = a + (b - a) * (double(k) / kSamples);
            dark += tight.at<uchar>(int(std::lround(p.y)), int(std::lround(p.x))) == 0;
        }
        return dark >= params::kSameGapDarkShare * (kSamples + 1);
    };
    for (const FingerValley& v : valley_candidates(tight, centre, radius)) {
        auto known = std::find_if(notches.begin(), notches.end(),
                                  [&](const FingerValley& u) { return same_gap(u.point, v.point); });
        if (known == notches.end()) notches.push_back(v);
        else if (cv::norm(v.point - centre) < cv::norm(known->point - centre)) *known = v;
    }
}

// The mask with the palm disc (red), the finger direction (blue), the valleys it came from
// (yellow dots) and the way to where the arm leaves the frame (grey).
void draw_detection(const StageHook* hook, const HandDetection& hand, const HandDirection& direction) {
    if (hook == nullptr || !*hook) return;
    cv::Mat view;
    cv::cvtColor(hand.mask, view, cv::COLOR_GRAY2BGR);
    const double s = 1.0 / hand.scale;
    const cv::Point2d centre = hand.centre * s;
    const double radius = hand.radius * s;
    cv::circle(view, centre, int(radius), cv::Scalar(0, 0, 255), 1);
    if (direction.arm_seen) {
        const cv::Point2d arm(std::sin(direction.arm_angle), -std::cos(direction.arm_angle));
        cv::line(view, centre, centre + arm * radius, cv::Scalar(128, 128, 128), 1);
    }
    const cv::Point2d u(std::sin(hand.angle), -std::cos(hand.angle));
    cv::line(view, centre, centre + u * (1.5 * radius), cv::Scalar(255, 0, 0), 2);
    for (const auto& v : direction.valleys) cv::circle(view, v.point, 3, cv::Scalar(0, 220, 255), -1);
    show_stage(hook, "hand", view);
}

}  // namespace

HandDetection detect_hand(const FrameView& frame, const StageHook* hook) {
    HandDetection hand;
    cv::Mat small = reduce_frame(frame, hand.scale);
    cv::GaussianBlur(small, small, cv::Size(3, 3), 0);

    cv::Mat bright;
    const double split = cv::threshold(small, bright, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
    // A frame that is all one level (a covered or blinded sensor) has no background to find a
    // hand against.
    const double bright_share = cv::countNonZero(bright) / double(bright.total());
    if (bright_share < params::kMinHandAreaShare || bright_share > 1.0 - params::kMinHandAreaShare) {
        show_stage(hook, "hand", bright);
        return hand;
    }
    const Levels levels = split_levels(small, split);
    hand.contrast = levels.hand_mean - levels.background_mean;
    if (hand.contrast < params::kMinHandContrast) {
        show_stage(hook, "hand", bright);
        return hand;  // no palm
    }

    // Otsu splits between the background and the bright palm; the fingers are dimmer than the
    // palm, so the hand is cut lower, a share of the way from the background up.
    const double hand_level = levels.background_median +
        params::kHandLevelShare * (levels.hand_mean - levels.background_median);
    cv::threshold(small, bright, hand_level, 255, cv::THRESH_BINARY);
    hand.level = hand_level;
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
    hand.centre = frame_point(hand, centre_small);
    hand.radius = radius_small * hand.scale;

    HandDirection direction = find_hand_direction(hand.mask, centre_small, radius_small);
    hand.angle = direction.angle;
    hand.notches = std::move(direction.notches);
    hand.arm_seen = direction.arm_seen;
    hand.arm_angle = direction.arm_angle;
    add_notches_of_touching_fingers(small, levels, hand.mask, centre_small, radius_small, hand.notches);

    cv::Mat palm_disc = cv::Mat::zeros(small.size(), CV_8U);
    cv::circle(palm_disc, peak, std::max(1, int(0.8 * radius_small)), cv::Scalar(255), -1);
    hand.brightness = cv::mean(small, palm_disc & hand.mask)[0];
    draw_detection(hook, hand, direction);

    const double short_side = std::min(frame.width, frame.height);
    if (squeezed_by_border(hand.mask, centre_small, radius_small)) {
        hand.status = XVIRPALM_ERR_PALM_PARTLY_OUTSIDE;
    } else if (hand.radius < params::kMinPalmRadiusShare * short_side) {
        hand.status = XVIRPALM_ERR_TOO_SMALL;
    } else if (!direction.found) {
        hand.status = XVIRPALM_ERR_PALM_PARTLY_OUTSIDE;  // the fingers' side is out of sight
    } else if (hand.brightness < params::kMinPalmBrightness) {
        hand.status = XVIRPALM_ERR_TOO_DARK;
    } else {
        hand.status = XVIRPALM_OK;
    }
    return hand;
}

}  // namespace xvirpalm
