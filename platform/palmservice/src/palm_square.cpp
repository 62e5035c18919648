#include "palm_square.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "detect_hand.h"
#include "engine_params.h"

namespace xvirpalm {
namespace {

constexpr double kPi = 3.14159265358979323846;

double cross(cv::Point2d a, cv::Point2d b) { return a.x * b.y - a.y * b.x; }

// How unlike the valleys between four fingers three notches are (a left, b between, c right,
// in any order of a and c), or infinity when they cannot be: the outer two a finger span apart
// for this palm, the middle one between them near half-way and no further off their line than
// the middle fingers' roots reach, the palm on the far side of that line. The thumb's web,
// which the palm disc touches, lies nearer the centre than any of them.
double triple_cost(cv::Point2d a, cv::Point2d b, cv::Point2d c, cv::Point2d centre, double radius) {
    const cv::Point2d chord = c - a;
    const double span = cv::norm(chord);
    if (span < params::kMinValleySpan * radius || span > params::kMaxValleySpan * radius)
        return std::numeric_limits<double>::infinity();
    const double t = (b - a).dot(chord) / (span * span);
    const double off = cross(chord, b - a) / span;        // signed distance of b off the line
    const double palm = cross(chord, centre - a) / span;  // and of the palm centre
    const double near = std::abs(t - 0.5);
    // The middle valley reaches towards the fingers or lies on the line, never towards the palm.
    const double towards_fingers = palm > 0 ? -off : off;
    if (near > params::kMaxMiddleValleyShift || towards_fingers < -params::kMaxValleyDip * span ||
        towards_fingers > params::kMaxValleyBulge * span ||
        std::abs(palm) < params::kMinPalmFromValleys * radius)
        return std::numeric_limits<double>::infinity();
    double cost = 2 * near + std::abs(span / radius - params::kTypicalValleySpan);
    for (const cv::Point2d p : {a, b, c}) {
        const double from_centre = cv::norm(p - centre) / radius;
        if (from_centre < params::kMinFingerValleyRadii)
            cost += params::kNearValleyCost * (params::kMinFingerValleyRadii - from_centre);
    }
    return cost;
}

}  // namespace

std::vector<cv::Point2d> find_finger_valleys(const std::vector<FingerValley>& all_notches,
                                             const cv::Mat& mask, cv::Point2d centre, double radius,
                                             const double* arm_angle) {
    const cv::Size mask_size = mask.size();
    // Beyond valleys between fingers lie fingers: from the midpoint of two neighbours, a way out
    // from the palm, the hand goes on, and across it no wider than fingers. Notches at a wrist
    // or a sleeve have nothing there, or the arm, which is wide.
    auto on_mask = [&](cv::Point2d p, bool beyond) {
        const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
        if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows) return beyond;
        return mask.at<uchar>(y, x) != 0;
    };
    auto finger_between = [&](cv::Point2d a, cv::Point2d b, cv::Point2d out, double span) {
        const cv::Point2d across(out.y, -out.x);
        const double widest = params::kMaxFingersAcrossShare * span;
        // Near the valleys touching fingers may still be one; further out, where fingers cut
        // short by the frame may have ended: either will do.
        for (const double reach : {params::kFingerProbeOut, 2 * params::kFingerProbeOut}) {
            const cv::Point2d p = (a + b) * 0.5 + out * (reach * span);
            if (!on_mask(p, true)) continue;
            double width = 0;
            for (const double sense : {-1.0, 1.0})
                for (double t = 1; t <= widest && on_mask(p + across * (sense * t), false); t += 1) width += 1;
            if (width < widest) return true;
        }
        return false;
    };
    auto outward = [&](cv::Point2d a, cv::Point2d c) {
        cv::Point2d out(-(c - a).y, (c - a).x);
        out *= 1.0 / std::max(1e-9, cv::norm(out));
        return out.dot((a + c) * 0.5 - centre) < 0 ? -out : out;
    };
    // The outer valleys are deep notches: the fingers' roots lie well below the outline's hull,
    // the notches of a wrist, a sleeve or a box's posts do not. The middle one only confirms
    // them and may be shallower (the middle fingers cut by the frame's edge close to it). None
    // lies by the frame's edge or on the arm's side of the palm.
    const double margin = params::kMinValleyBorderRadii * radius;
    const double from_arm = params::kMinSquareValleyArmDeg * kPi / 180;
    std::vector<FingerValley> notches;
    for (const auto& v : all_notches) {
        if (v.point.x < margin || v.point.y < margin || v.point.x > mask_size.width - 1 - margin ||
            v.point.y > mask_size.height - 1 - margin)
            continue;
        if (arm_angle != nullptr && std::abs(std::remainder(v.angle - *arm_angle, 2 * kPi)) < from_arm) continue;
        notches.push_back(v);
    }
    // An outer valley is deep, its gap narrow (the thumb's web opens wide) and it lies beyond
    // the palm disc (the web of a thumb held against the hand lies inside it).
    const std::size_t n = notches.size();
    std::vector<bool> outer(n);
    for (std::size_t i = 0; i < n; ++i) {
        const FingerValley& v = notches[i];
        outer[i] = v.depth >= params::kMinFingerValleyDepth * radius && v.gap <= params::kMaxFingerGapRadii * radius &&
                   cv::norm(v.root - centre) >= params::kMinOuterValleyRadii * radius;
    }
    double best = std::numeric_limits<double>::infinity();
    std::vector<cv::Point2d> found;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = i + 1; k < n; ++k) {
            if (!outer[i] || !outer[k]) continue;
            const cv::Point2d a = notches[i].root, c = notches[k].root;
            for (std::size_t j = 0; j < n; ++j) {
                if (j == i || j == k) continue;
                const cv::Point2d b = notches[j].root;
                const double cost = triple_cost(a, b, c, centre, radius);
                if (!std::isfinite(cost) || cost >= best) continue;
                const cv::Point2d out = outward(a, c);
                const double span = cv::norm(c - a);
                if (!finger_between(a, b, out, span) || !finger_between(b, c, out, span)) continue;
                best = cost;
                found = {a, b, c};
            }
        }
    if (!found.empty()) return found;
    // Two alone (the middle fingers held together): the outer pair, a finger span apart and
    // both beyond the thumb's web; an adjacent pair lies half as far apart.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = i + 1; k < n; ++k) {
            if (!outer[i] || !outer[k]) continue;
            const cv::Point2d a = notches[i].root, c = notches[k].root;
            const double span = cv::norm(c - a);
            if (span < params::kMinValleySpan * radius || span > params::kMaxValleySpan * radius) continue;
            if (cv::norm(a - centre) < params::kMinPairValleyRadii * radius ||
                cv::norm(c - centre) < params::kMinPairValleyRadii * radius)
                continue;
            const double t = (centre - a).dot(c - a) / (span * span);
            const double palm = std::abs(cross(c - a, centre - a)) / span;
            if (std::abs(t - 0.5) > params::kMaxPalmShiftAlongValleys || palm < params::kMinPalmFromValleys * radius)
                continue;
            if (!finger_between(a, c, outward(a, c), span)) continue;
            const double cost = std::abs(span / radius - params::kTypicalValleySpan) + std::abs(t - 0.5);
            if (cost < best) {
                best = cost;
                found = {a, c};
            }
        }
    return found;
}

namespace {

// The square on the palm's inner disc, turned by the hand's direction: the deepest point sits
// low in the palm, near the thumb's root, so the square moves up.
PalmSquare disc_square(const HandDetection& hand) {
    PalmSquare square;
    const cv::Point2d up(std::sin(hand.angle), -std::cos(hand.angle));
    square.angle = hand.angle;
    square.side = params::kRoiSidePerRadius * hand.radius;
    square.centre = hand.centre + up * (params::kRoiAboveCentre * hand.radius);
    return square;
}

// A valley's bottom on the frame itself: the reduced mask places it to a few frame pixels,
// which is a few per cent of the square's side. About the mask's valley, the pixels darker than
// the hand's level nearest the palm centre (their mean, for a place finer than a pixel). A
// valley with no such pixels near it keeps its place.
cv::Point2d refine_valley(const FrameView& frame, const HandDetection& hand, cv::Point2d valley, double span) {
    const int reach = std::max(3, int(std::lround(params::kValleyRefineReach * span)));
    const cv::Rect window = cv::Rect(int(std::lround(valley.x)) - reach, int(std::lround(valley.y)) - reach,
                                     2 * reach + 1, 2 * reach + 1) & cv::Rect(0, 0, frame.width, frame.height);
    if (window.area() == 0) return valley;
    cv::Mat patch;
    cv::GaussianBlur(frame.mat()(window), patch, cv::Size(3, 3), 0);
    std::vector<std::pair<cv::Point2d, double>> dark;  // below the hand's level, and how far
    double nearest = std::numeric_limits<double>::max();
    for (int y = 0; y < patch.rows; ++y)
        for (int x = 0; x < patch.cols; ++x)
            if (patch.at<uchar>(y, x) <= hand.level) {
                const cv::Point2d p(window.x + x, window.y + y);
                const double d = cv::norm(p - hand.centre);
                dark.emplace_back(p, d);
                nearest = std::min(nearest, d);
            }
    if (dark.empty()) return valley;
    cv::Point2d sum(0, 0);
    int count = 0;
    for (const auto& [p, d] : dark)
        if (d <= nearest + 1.0) {
            sum += p;
            ++count;
        }
    return sum * (1.0 / count);
}

// The square's centre and size come from the outer valleys: a fixed share of their span
// towards the wrist from their midpoint, its side in proportion to the span. It is turned by
// the way from the palm centre to that midpoint: the line through the valleys tilts with the
// spread of the little and the index finger (on the real sets, turning the square by that line
// doubled the one-image FRR and split the shared frames of one hand by 17 degrees).
PalmSquare valley_square(std::vector<cv::Point2d> valleys, const HandDetection& hand) {
    PalmSquare square;
    const cv::Point2d a = valleys.front(), c = valleys.back();
    const cv::Point2d mid = (a + c) * 0.5;
    const double span = cv::norm(c - a);
    cv::Point2d up = mid - hand.centre;
    up *= 1.0 / std::max(1e-9, cv::norm(up));
    square.angle = angle_from_up(up);
    square.side = params::kRoiSidePerValleySpan * span;
    square.centre = mid - up * (params::kRoiBelowValleys * span);
    square.from_valleys = true;
    const cv::Point2d right(std::cos(square.angle), std::sin(square.angle));
    std::sort(valleys.begin(), valleys.end(),
              [&](cv::Point2d p, cv::Point2d q) { return p.dot(right) < q.dot(right); });
    square.valleys = std::move(valleys);
    return square;
}

}  // namespace

PalmSquare place_palm_square(const FrameView& frame, const HandDetection& hand) {
    std::vector<cv::Point2d> valleys =
        find_finger_valleys(hand.notches, hand.mask, mask_point(hand, hand.centre), hand.radius / hand.scale,
                            hand.arm_seen ? &hand.arm_angle : nullptr);
    if (valleys.size() < 2) return disc_square(hand);
    const double span = cv::norm(valleys.back() - valleys.front()) * hand.scale;
    for (auto& v : valleys) v = refine_valley(frame, hand, frame_point(hand, v), span);
    return valley_square(std::move(valleys), hand);
}

}  // namespace xvirpalm
