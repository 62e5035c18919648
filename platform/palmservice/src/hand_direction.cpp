#include "hand_direction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "engine_params.h"

namespace xvirpalm {
namespace {

constexpr double kPi = 3.14159265358979323846;

cv::Point2d unit_from_angle(double angle) { return {std::sin(angle), -std::cos(angle)}; }

// A valley between fingers has a finger on either side: a little way out of the notch, across
// it, the hand on each side of the gap ends again within a finger's width. Beside the notch
// between the thumb and the wrist, or one in the palm's side, the hand goes on much further. A
// side that runs out of the frame first cannot be judged and passes.
// `gap` gets the gap's width there, mask pixels (as far as the frame lets it be seen).
bool fingers_on_both_sides(const cv::Mat& mask, cv::Point2d valley, cv::Point2d out, cv::Point2d across,
                           double radius, double& gap) {
    const cv::Point2d probe = valley + out * (params::kValleyProbeOut * radius);
    const double widest = params::kMaxFingerWidth * radius;
    gap = 0;
    for (const double sense : {-1.0, 1.0}) {
        bool on_hand = false;
        double entered = 0;
        bool closed = false;
        // The gap itself may be wide: a spread thumb's web.
        for (double t = 0; t <= widest + 2 * radius; t += 1.0) {
            const cv::Point2d p = probe + across * (sense * t);
            const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
            if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows) { closed = true; break; }
            const bool hand = mask.at<uchar>(y, x) != 0;
            if (hand && !on_hand) { on_hand = true; entered = t; gap += t; }
            if (!hand && on_hand) { closed = true; break; }
            if (on_hand && t - entered > widest) return false;
        }
        if (!closed && on_hand) return false;
    }
    return true;
}

// The valleys between the four fingers sit close together in angle about the palm centre, each
// near the next; the thumb's web lies further round, a notch by the wrist further still. Runs of
// valleys so placed, well away from the arm, are candidates: the one with the most valleys wins,
// and of equals the one that lies nearest the hand's long axis (`axis`, either sense), which
// tells the pair either side of the middle finger from the thumb's web and the valley beside it.
// Empty when no run holds two.
std::vector<FingerValley> finger_valleys(std::vector<FingerValley> candidates, cv::Point2d centre,
                                         double axis, const double* arm_angle) {
    std::sort(candidates.begin(), candidates.end(),
              [](const FingerValley& a, const FingerValley& b) { return a.angle < b.angle; });
    const std::size_t n = candidates.size();
    const double span = params::kValleySpanDeg * kPi / 180;
    const double step = params::kValleyGapDeg * kPi / 180;
    const double min_from_arm = params::kMinValleyArmAngleDeg * kPi / 180;
    auto turn = [&](std::size_t from, std::size_t to) {
        const double a = candidates[to].angle - candidates[from].angle;
        return a < 0 ? a + 2 * kPi : a;
    };
    auto near_arm = [&](std::size_t k) {
        return arm_angle != nullptr &&
               std::abs(std::remainder(candidates[k].angle - *arm_angle, 2 * kPi)) < min_from_arm;
    };
    std::size_t best_first = 0, best_count = 0;
    double best_off_axis = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (near_arm(i)) continue;
        std::size_t count = 1;
        cv::Point2d sum = candidates[i].point;
        while (count < n) {
            const std::size_t j = (i + count) % n;
            if (turn((j + n - 1) % n, j) > step || turn(i, j) > span || near_arm(j)) break;
            sum += candidates[j].point;
            ++count;
        }
        const double direction = angle_from_up(sum * (1.0 / double(count)) - centre);
        const double off_axis = std::abs(std::remainder(direction - axis, kPi));
        if (count > best_count || (count == best_count && off_axis < best_off_axis)) {
            best_first = i; best_count = count; best_off_axis = off_axis;
        }
    }
    std::vector<FingerValley> run;
    if (best_count < 2) return run;
    for (std::size_t k = 0; k < best_count; ++k) run.push_back(candidates[(best_first + k) % n]);
    return run;
}

// The fingers point from the centre to the valleys' mean, each weighted by how far it clears
// the depth a valley needs: one that barely qualifies moves the direction barely, so a valley
// found in one frame and missed in the next does not swing the square.
double direction_of_valleys(const std::vector<FingerValley>& valleys, cv::Point2d centre, double radius) {
    cv::Point2d sum(0, 0);
    double weight = 0;
    for (const auto& v : valleys) {
        const double clearance = (v.depth - params::kMinValleyDepth * radius) / (params::kValleyFullWeight * radius);
        const double w = std::min(1.0, 0.1 + clearance);
        sum += v.point * w;
        weight += w;
    }
    return angle_from_up(sum * (1.0 / weight) - centre);
}

// The fingers' roots as a whole: the direction of the centroid of the hand within a band about
// the palm at finger-root distance, in a sector about `angle`. Unlike the valleys it does not
// depend on whether two fingers held together show the notch between them. Beyond the frame the
// hand is unknown, so rays are taken in pairs mirrored about `angle`, each pair only as far out
// as both lie inside the frame: a frame's edge cutting one side does not pull the direction
// towards the other. With too little of the band in sight, `angle` stays and `seen_enough` is false.
double direction_of_finger_roots(const cv::Mat& mask, cv::Point2d centre, double radius, double angle,
                                 bool& seen_enough) {
    constexpr int kPairs = 24;
    constexpr int kSteps = 12;
    const double half = params::kFingerSectorDeg * kPi / 180;
    const double inner = params::kFingerBandInner * radius, outer = params::kFingerBandOuter * radius;
    auto inside = [&](cv::Point2d p) {
        return p.x >= 0 && p.y >= 0 && p.x <= mask.cols - 1 && p.y <= mask.rows - 1;
    };
    auto on_hand = [&](cv::Point2d p) {
        return mask.at<uchar>(int(std::lround(p.y)), int(std::lround(p.x))) != 0;
    };
    cv::Point2d sum(0, 0);
    int seen = 0;
    for (int r = 0; r < kPairs; ++r) {
        const double offset = half * (r + 0.5) / kPairs;
        const cv::Point2d left = unit_from_angle(angle - offset), right = unit_from_angle(angle + offset);
        for (int k = 0; k < kSteps; ++k) {
            const double t = inner + (outer - inner) * (k + 0.5) / kSteps;
            const cv::Point2d a = centre + left * t, b = centre + right * t;
            if (!inside(a) || !inside(b)) break;
            ++seen;
            // Weighted by the distance: the area a sample stands for grows with it.
            if (on_hand(a)) sum += left * t;
            if (on_hand(b)) sum += right * t;
        }
    }
    seen_enough = seen >= params::kMinFingerBandShare * kPairs * kSteps && sum.dot(sum) > 0;
    return seen_enough ? angle_from_up(sum) : angle;
}

// Where the hand leaves the frame as wide as a wrist: each stretch of the frame's edge that the
// hand covers over at least kMinArmWidth palm radii, widest first, as the mean point of the
// stretch. Fingers and the thumb cross the edge in narrower stretches.
std::vector<cv::Point2d> wide_exits(const cv::Mat& mask, double radius) {
    std::vector<std::pair<std::size_t, cv::Point2d>> exits;
    const int w = mask.cols, h = mask.rows;
    if (w < 2 || h < 2) return {};
    // The edge as one loop, clockwise from the top-left corner.
    std::vector<cv::Point> loop;
    loop.reserve(std::size_t(2 * (w + h)));
    for (int x = 0; x < w; ++x) loop.emplace_back(x, 0);
    for (int y = 1; y < h; ++y) loop.emplace_back(w - 1, y);
    for (int x = w - 2; x >= 0; --x) loop.emplace_back(x, h - 1);
    for (int y = h - 2; y > 0; --y) loop.emplace_back(0, y);
    const std::size_t n = loop.size();
    std::size_t start = n;
    for (std::size_t i = 0; i < n; ++i)
        if (mask.at<uchar>(loop[i]) == 0) { start = i; break; }
    if (start == n) return {};  // the hand covers the whole edge: no exit to tell apart
    std::size_t length = 0;
    cv::Point2d sum(0, 0);
    for (std::size_t k = 1; k <= n; ++k) {
        const cv::Point p = loop[(start + k) % n];
        if (k < n && mask.at<uchar>(p) != 0) {
            ++length;
            sum += cv::Point2d(p.x, p.y);
            continue;
        }
        if (length >= params::kMinArmWidth * radius) exits.emplace_back(length, sum * (1.0 / double(length)));
        length = 0;
        sum = cv::Point2d(0, 0);
    }
    std::sort(exits.begin(), exits.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<cv::Point2d> points;
    for (const auto& e : exits) points.push_back(e.second);
    return points;
}

// The long axis of the hand near the palm (palm, finger roots, wrist) from the second moments of
// the mask inside a disc about the palm centre; its sense is left to the caller.
double long_axis(const cv::Mat& mask, cv::Point2d centre, double radius) {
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
    // Direction of the largest spread, from the x axis.
    const double major = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    return angle_from_up({std::cos(major), std::sin(major)});
}

}  // namespace

double angle_from_up(cv::Point2d direction) { return std::atan2(direction.x, -direction.y); }

// Deep notches of the hand's outline at finger-root distance from the palm centre, in any
// direction. Each notch lies under an edge of the outline's convex hull; where fingers leave the
// frame side by side, one hull edge runs along the frame's edge over several of them, so every
// dip of the outline that comes back up to the hull edge counts on its own (a convexity defect
// would give only the deepest). A notch at the frame's edge is where the outline was cut.
std::vector<FingerValley> valley_candidates(const cv::Mat& mask, cv::Point2d centre, double radius) {
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    std::vector<FingerValley> valleys;
    if (contours.empty()) return valleys;
    const auto& outline = *std::max_element(contours.begin(), contours.end(),
        [](const auto& a, const auto& b) { return a.size() < b.size(); });
    const std::size_t n = outline.size();
    if (n < 8) return valleys;
    std::vector<int> hull;
    cv::convexHull(outline, hull, false, false);
    if (hull.size() < 3) return valleys;
    std::sort(hull.begin(), hull.end());

    const double rise = std::max(1.5, params::kValleySplitDepth * radius);
    // `along` runs along the hull edge, `out` from the notch towards it.
    auto keep = [&](cv::Point q, double depth, cv::Point2d along, cv::Point2d out, cv::Point root) {
        if (q.x <= 0 || q.y <= 0 || q.x >= mask.cols - 1 || q.y >= mask.rows - 1) return;
        const cv::Point2d p(q.x, q.y);
        const double distance = cv::norm(p - centre);
        double gap = 0;
        if (depth >= params::kMinValleyDepth * radius &&
            distance >= params::kValleyMinDistance * radius &&
            distance <= params::kValleyMaxDistance * radius &&
            fingers_on_both_sides(mask, p, out, along, radius, gap))
            valleys.push_back({p, angle_from_up(p - centre), depth, cv::Point2d(root.x, root.y), gap});
    };
    for (std::size_t k = 0; k < hull.size(); ++k) {
        const std::size_t from = std::size_t(hull[k]);
        std::size_t to = std::size_t(hull[(k + 1) % hull.size()]);
        if (to <= from) to += n;
        if (to - from < 2) continue;
        const cv::Point2d a(outline[from]), b(outline[to % n]);
        const cv::Point2d chord = b - a;
        const double length = cv::norm(chord);
        if (length < 1.0) continue;
        const cv::Point2d along = chord * (1.0 / length);
        double deepest = 0, nearest = std::numeric_limits<double>::max();
        cv::Point at, root;
        auto keep_deepest = [&] {
            cv::Point2d out(-along.y, along.x);
            if (out.dot(a - cv::Point2d(at)) < 0) out = -out;
            keep(at, deepest, along, out, root);
            deepest = 0;
            nearest = std::numeric_limits<double>::max();
        };
        for (std::size_t i = from + 1; i < to; ++i) {
            const cv::Point q = outline[i % n];
            const double depth = std::abs(chord.cross(cv::Point2d(q) - a)) / length;
            if (depth > deepest) { deepest = depth; at = q; }
            if (depth > rise) {
                const double d = cv::norm(cv::Point2d(q) - centre);
                if (d < nearest) { nearest = d; root = q; }
            }
            if (depth <= rise && deepest > rise) keep_deepest();
        }
        if (deepest > rise) keep_deepest();
    }
    return valleys;
}

HandDirection find_hand_direction(const cv::Mat& mask, cv::Point2d centre, double radius) {
    HandDirection out;
    // The arm is the widest exit; the fingers of a hand that also leaves the frame elsewhere as
    // wide can only be told by their valleys.
    const std::vector<cv::Point2d> exits = wide_exits(mask, radius);
    const cv::Point2d arm = exits.empty() ? cv::Point2d() : exits.front() - centre;
    out.arm_seen = !exits.empty() && arm.dot(arm) > 0;
    if (out.arm_seen) out.arm_angle = angle_from_up(arm);
    const double axis = long_axis(mask, centre, radius);
    out.notches = valley_candidates(mask, centre, radius);
    const std::vector<FingerValley>& candidates = out.notches;
    out.valleys = finger_valleys(candidates, centre, axis, out.arm_seen ? &out.arm_angle : nullptr);
    if (out.valleys.empty() && out.arm_seen) {
        // Three valleys in a row beside the widest exit are fingers beside something else the
        // frame cuts, a thumb's root or the palm: that exit was not the arm.
        out.valleys = finger_valleys(candidates, centre, axis, nullptr);
        if (out.valleys.size() < 3) out.valleys.clear();
        else out.arm_seen = false;
    }
    if (!out.valleys.empty()) {
        const double from_valleys = direction_of_valleys(out.valleys, centre, radius);
        bool roots_seen = false;
        out.angle = from_valleys;
        for (int pass = 0; pass < 2; ++pass)
            out.angle = direction_of_finger_roots(mask, centre, radius, out.angle, roots_seen);
        // Three valleys already place the middle finger; the roots then only trim, and a palm
        // cut beside the fingers cannot pull them round.
        if (out.valleys.size() >= 3) {
            const double most = params::kMaxRootsTurnDeg * kPi / 180;
            out.angle = from_valleys + std::clamp(std::remainder(out.angle - from_valleys, 2 * kPi), -most, most);
            out.angle = std::remainder(out.angle, 2 * kPi);
        }
        out.from_valleys = true;
        // Two valleys alone, with the finger roots out of the frame, may be either pair beside
        // the middle finger: a third of the fingers' spread either way.
        out.found = out.valleys.size() >= 3 || roots_seen;
        return out;
    }
    double angle = axis;
    const cv::Point2d along = unit_from_angle(angle);
    const bool flip = out.arm_seen ? along.dot(arm) > 0 : along.y > 0;
    if (flip) angle = angle > 0 ? angle - kPi : angle + kPi;
    bool roots_seen = false;
    for (int pass = 0; pass < 2; ++pass)
        angle = direction_of_finger_roots(mask, centre, radius, angle, roots_seen);
    out.angle = angle;
    out.found = exits.size() < 2;
    return out;
}

}  // namespace xvirpalm
