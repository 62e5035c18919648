#include "hand_shape.h"

#include <cmath>

namespace xvpalm::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

double radians(double deg) { return deg * kPi / 180.0; }

// One side of the palm, sampled from a to b and pushed outwards (to the left of the walk, which
// is outside for a clockwise outline) by a bulge that peaks at `peak_at` along the side.
void append_side(std::vector<cv::Point2d>& out, cv::Point2d a, cv::Point2d b, double bulge,
                 double peak_at, int samples) {
    const cv::Point2d d = b - a;
    const double len = std::hypot(d.x, d.y);
    const cv::Point2d outward(d.y / len, -d.x / len);
    for (int i = 0; i < samples; ++i) {
        const double t = static_cast<double>(i) / samples;
        // A smooth bump that is zero at both ends and largest at peak_at.
        const double u = t < peak_at ? t / peak_at : (1.0 - t) / (1.0 - peak_at);
        const double shape = std::sin(0.5 * kPi * u);
        out.push_back(a + d * t + outward * (bulge * shape * shape));
    }
}

// Chaikin corner cutting: rounds the palm's corners the way flesh does.
std::vector<cv::Point2d> smooth_closed(std::vector<cv::Point2d> pts, int rounds) {
    for (int r = 0; r < rounds; ++r) {
        std::vector<cv::Point2d> out;
        out.reserve(pts.size() * 2);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const cv::Point2d a = pts[i];
            const cv::Point2d b = pts[(i + 1) % pts.size()];
            out.push_back(a * 0.75 + b * 0.25);
            out.push_back(a * 0.25 + b * 0.75);
        }
        pts = std::move(out);
    }
    return pts;
}

}  // namespace

cv::Point2d Digit::direction() const {
    const double a = radians(angle_deg);
    return {std::sin(a), -std::cos(a)};
}

std::vector<cv::Point2d> digit_outline(const Digit& digit, int tip_segments) {
    const cv::Point2d dir = digit.direction();
    const cv::Point2d side(-dir.y, dir.x);
    const double r_tip = 0.5 * digit.tip_width;
    const cv::Point2d tip_centre = digit.base + dir * (digit.length - r_tip);
    std::vector<cv::Point2d> pts;
    pts.push_back(digit.base - side * (0.5 * digit.base_width));
    // Round cap from one side over the tip to the other.
    for (int i = 0; i <= tip_segments; ++i) {
        const double a = kPi * i / tip_segments;
        pts.push_back(tip_centre - side * (r_tip * std::cos(a)) + dir * (r_tip * std::sin(a)));
    }
    pts.push_back(digit.base + side * (0.5 * digit.base_width));
    return pts;
}

HandShape make_hand_shape(Rng& rng) {
    HandShape s;
    const double size = rng.uniform(0.94, 1.06);
    const double w = size;
    const double h = size * rng.uniform(1.0, 1.16);
    s.palm_width = w;
    s.palm_height = h;
    s.wrist_width = w * rng.uniform(0.76, 0.84);

    // Finger line: slightly arched and lower on the little-finger side.
    const double arch = w * rng.uniform(0.03, 0.06);
    const double tilt = w * rng.uniform(0.03, 0.08);
    auto top_y = [&](double x) {
        const double u = 2.0 * x / w;
        return -0.5 * h - arch * (1.0 - u * u) + tilt * (x / w);
    };

    const cv::Point2d top_left(-0.5 * w, top_y(-0.5 * w) + 0.02 * w);
    const cv::Point2d top_right(0.5 * w, top_y(0.5 * w) + 0.03 * w);
    const cv::Point2d bottom_right(0.5 * s.wrist_width + rng.uniform(0.0, 0.04) * w, 0.5 * h);
    const cv::Point2d bottom_left(-0.5 * s.wrist_width - rng.uniform(0.0, 0.04) * w, 0.5 * h);

    // Clockwise on screen: across the finger line, down the little-finger side, along the wrist,
    // up the thumb side (whose thenar bulge sits low).
    const int n = 24;
    for (int i = 0; i < n; ++i) {
        const double x = -0.5 * w + w * i / n;
        s.palm_outline.emplace_back(x, top_y(x) + (i == 0 ? 0.02 * w : 0.0));
    }
    append_side(s.palm_outline, top_right, bottom_right, w * rng.uniform(0.03, 0.06), 0.45, n);
    append_side(s.palm_outline, bottom_right, bottom_left, 0.0, 0.5, 8);
    append_side(s.palm_outline, bottom_left, top_left, w * rng.uniform(0.06, 0.10), 0.35, n);

    s.palm_outline = smooth_closed(s.palm_outline, 3);

    static constexpr double kBaseX[4] = {-0.375, -0.125, 0.125, 0.375};
    static constexpr double kLength[4] = {0.76, 0.86, 0.80, 0.62};
    static constexpr double kWidth[4] = {0.245, 0.255, 0.24, 0.215};
    static constexpr double kAngle[4] = {-7.0, -1.5, 4.0, 11.0};
    const double finger_scale = rng.uniform(0.93, 1.07);
    const double splay = rng.uniform(0.4, 1.4);
    for (int f = 0; f < 4; ++f) {
        Digit& d = s.fingers[f];
        const double x = w * (kBaseX[f] * 0.97 + rng.normal(0.0, 0.008));
        d.base = {x, top_y(x) + 0.05 * w};
        d.length = h * kLength[f] * finger_scale * rng.uniform(0.95, 1.05) + 0.05 * w;
        d.base_width = w * kWidth[f] * rng.uniform(0.95, 1.05);
        d.tip_width = d.base_width * rng.uniform(0.78, 0.86);
        d.angle_deg = kAngle[f] * splay + rng.normal(0.0, 1.2);
    }

    Digit& t = s.thumb;
    t.base = {-0.30 * w, 0.28 * h};
    t.angle_deg = -rng.uniform(40.0, 56.0);
    t.length = h * rng.uniform(0.62, 0.72) + 0.18 * w;
    t.base_width = w * rng.uniform(0.30, 0.34);
    t.tip_width = w * rng.uniform(0.23, 0.26);

    s.palm_corners = {cv::Point2d(s.fingers[0].base.x - 0.5 * s.fingers[0].base_width, top_left.y),
                      cv::Point2d(s.fingers[3].base.x + 0.5 * s.fingers[3].base_width, top_right.y),
                      bottom_right, bottom_left};

    s.extent_points = s.palm_outline;
    for (const Digit& d : s.fingers) {
        const auto o = digit_outline(d, 6);
        s.extent_points.insert(s.extent_points.end(), o.begin(), o.end());
    }
    const auto o = digit_outline(t, 6);
    s.extent_points.insert(s.extent_points.end(), o.begin(), o.end());
    return s;
}

}  // namespace xvpalm::render
