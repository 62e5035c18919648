#include "hand_projection.h"

#include <algorithm>
#include <cmath>

#include "random.h"

namespace xvpalm::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The sensor's distance from a hand at scale 1, in palm widths: a wide-angle scanner camera a
// hand's length away, so a tilt of 20 degrees makes the palm's near side about 8 % larger.
constexpr double kCameraDistance = 2.2;
constexpr double kOwnershipBlend = 0.1;   // hand units: two fingers' turns blend over the gap between
constexpr double kStretchFade = 0.12;     // hand units: the skin's stretch fades out beyond the palm

double radians(double deg) { return deg * kPi / 180.0; }

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

double squared_distance_to_segment(cv::Point2d p, cv::Point2d a, cv::Point2d dir, double length) {
    const double t = std::clamp((p - a).dot(dir), 0.0, length);
    const cv::Point2d d = p - (a + dir * t);
    return d.dot(d);
}

}  // namespace

HandProjection::HandProjection(const HandShape& shape, const Pose& pose, int width, int height) {
    const double k = nominal_palm_width(width, height) * pose.scale;
    const double t = radians(pose.angle_deg);
    // Positive angles turn the fingers towards +x (clockwise on screen).
    turn_scale_ = cv::Matx22d(k * std::cos(t), -k * std::sin(t), k * std::sin(t), k * std::cos(t));
    turn_scale_inverse_ = turn_scale_.inv();
    centre_ = {pose.centre_x, pose.centre_y};
    frame_to_hand_ = cv::Matx23d(turn_scale_inverse_(0, 0), turn_scale_inverse_(0, 1),
                                 -(turn_scale_inverse_(0, 0) * centre_.x + turn_scale_inverse_(0, 1) * centre_.y),
                                 turn_scale_inverse_(1, 0), turn_scale_inverse_(1, 1),
                                 -(turn_scale_inverse_(1, 0) * centre_.x + turn_scale_inverse_(1, 1) * centre_.y));

    // The hand's plane: roll about its long axis (little-finger side away for +), then pitch
    // about its across axis (fingers away for +); seen from distance D, which is shorter for a
    // nearer hand. At the palm centre the view's scale stays 1.
    const double th = radians(pose.pitch_deg), ph = radians(pose.roll_deg);
    const double d = kCameraDistance / std::max(0.1, pose.scale);
    plane_to_view_ = cv::Matx33d(d * std::cos(ph), 0.0, 0.0,
                                 d * std::sin(ph) * std::sin(th), d * std::cos(th), 0.0,
                                 std::sin(ph) * std::cos(th), -std::sin(th), d);
    view_to_plane_ = plane_to_view_.inv();
    tilted_ = pose.pitch_deg != 0.0 || pose.roll_deg != 0.0;
    // Depth over the plane: z = u sin(roll) cos(pitch) - v sin(pitch), hand units; the frame
    // offset f maps to (u, v) = turn_scale^-1 f.
    const double dz_du = std::sin(ph) * std::cos(th) / d, dz_dv = -std::sin(th) / d;
    depth_gradient_ = {dz_du * turn_scale_inverse_(0, 0) + dz_dv * turn_scale_inverse_(1, 0),
                       dz_du * turn_scale_inverse_(0, 1) + dz_dv * turn_scale_inverse_(1, 1)};

    // Posture.
    palm_half_ = {0.5 * shape.palm_width + 0.05, 0.5 * shape.palm_height + 0.05};
    Rng rng(hash_seed(pose.details, 0xb3d5ULL));
    auto bend_of = [](const Digit& digit, double turn_deg, double from, double to) {
        Bend b;
        b.base = digit.base;
        b.along = digit.direction();
        b.across = {-b.along.y, b.along.x};
        b.length = digit.length;
        b.cos_d = std::cos(radians(turn_deg));
        b.sin_d = std::sin(radians(turn_deg));
        b.ramp_from = from;
        b.ramp_to = to;
        b.half_width = 0.5 * digit.base_width;
        return b;
    };
    const bool bent = pose.finger_spread_deg != 0.0 || pose.thumb_deg != 0.0 || pose.flex != 0.0;
    for (std::size_t f = 0; f < fingers_.size(); ++f) {
        // Spreading turns the index finger one way and the little finger the other; each
        // finger also leans a little on its own.
        const double side = (double(f) - 1.5) / 1.5;
        const double own = bent ? rng.normal(0.0, 0.25 * std::abs(pose.finger_spread_deg) + 0.5) : 0.0;
        fingers_[f] = bend_of(shape.fingers[f], side * pose.finger_spread_deg + own, -0.06, 0.06);
    }
    // The thumb points up and to -x: opening it turns it further towards -x.
    thumb_ = bend_of(shape.thumb, -pose.thumb_deg, 0.08, 0.3);
    if (pose.flex != 0.0) {
        // A few waves of stretch, some shorter than the palm so that its parts move against each
        // other, and the cupping of the palm; up to about `flex` in all.
        double total = 0.0;
        for (int i = 0; i < 3; ++i) {
            Wave w;
            const double wavelength = rng.uniform(0.35, 1.2);
            const double dir = rng.uniform(0.0, 2.0 * kPi);
            w.frequency = cv::Point2d(std::cos(dir), std::sin(dir)) * (2.0 * kPi / wavelength);
            const double a = rng.uniform(0.5, 1.0);
            const double adir = rng.uniform(0.0, 2.0 * kPi);
            w.amplitude = cv::Point2d(std::cos(adir), std::sin(adir)) * a;
            w.phase = rng.uniform(0.0, 2.0 * kPi);
            total += a;
            waves_.push_back(w);
        }
        for (Wave& w : waves_) w.amplitude *= 0.7 * pose.flex / total;
        // Cupping pulls the palm's rim in by up to 0.3 flex at half a palm width.
        cup_ = rng.uniform(0.0, 1.2) * pose.flex;
    }
    posed_ = bent;
    affine_ = !tilted_ && !bent;
}

cv::Point2d HandProjection::turn(const Bend& b, cv::Point2d p, double weight) const {
    const cv::Point2d r = p - b.base;
    const double along = r.dot(b.along);
    const double w = weight * smoothstep((along - b.ramp_from) / (b.ramp_to - b.ramp_from));
    if (w <= 0.0) return {0.0, 0.0};
    const cv::Point2d turned(b.cos_d * r.x - b.sin_d * r.y, b.sin_d * r.x + b.cos_d * r.y);
    return (turned - r) * w;
}

cv::Point2d HandProjection::displacement(cv::Point2d p) const {
    cv::Point2d d(0.0, 0.0);
    // Each point of a finger turns with the nearest finger; where two fingers are about as
    // near (the gap between them) their turns blend.
    std::size_t first = 0, second = 1;
    double d_first = 1e9, d_second = 1e9;
    for (std::size_t f = 0; f < fingers_.size(); ++f) {
        const Bend& b = fingers_[f];
        const double dist = squared_distance_to_segment(p, b.base, b.along, b.length);
        if (dist < d_first) {
            second = first;
            d_second = d_first;
            first = f;
            d_first = dist;
        } else if (dist < d_second) {
            second = f;
            d_second = dist;
        }
    }
    const double mix = 0.5 + 0.5 * smoothstep((std::sqrt(d_second) - std::sqrt(d_first)) / kOwnershipBlend);
    d += turn(fingers_[first], p, mix);
    d += turn(fingers_[second], p, 1.0 - mix);
    // The thumb turns with the flesh around it.
    const double across = std::abs((p - thumb_.base).dot(thumb_.across));
    d += turn(thumb_, p, 1.0 - smoothstep((across - 1.2 * thumb_.half_width) / (1.6 * thumb_.half_width)));
    // The skin stretches over the palm; fingers keep their outline (they only turn).
    if (!waves_.empty()) {
        const double inside = smoothstep((palm_half_.x - std::abs(p.x)) / kStretchFade) *
                              smoothstep((palm_half_.y - std::abs(p.y)) / kStretchFade);
        if (inside > 0.0)
            for (const Wave& w : waves_) d += w.amplitude * (inside * std::sin(w.frequency.dot(p) + w.phase));
    }
    if (cup_ != 0.0) d -= p * (cup_ * std::min(1.0, p.dot(p)));
    return d;
}

cv::Point2d HandProjection::project(cv::Point2d posed) const {
    cv::Point2d q = posed;
    if (tilted_) {
        const cv::Vec3d v = plane_to_view_ * cv::Vec3d(posed.x, posed.y, 1.0);
        // Beyond the sensor's plane only for the far forearm of a steeply tilted hand.
        const double w = std::max(1e-3, v[2]);
        q = {v[0] / w, v[1] / w};
    }
    return centre_ + cv::Point2d(turn_scale_(0, 0) * q.x + turn_scale_(0, 1) * q.y,
                                 turn_scale_(1, 0) * q.x + turn_scale_(1, 1) * q.y);
}

cv::Point2d HandProjection::unproject(cv::Point2d frame) const {
    const cv::Point2d f = frame - centre_;
    const cv::Point2d q(turn_scale_inverse_(0, 0) * f.x + turn_scale_inverse_(0, 1) * f.y,
                        turn_scale_inverse_(1, 0) * f.x + turn_scale_inverse_(1, 1) * f.y);
    if (!tilted_) return q;
    const cv::Vec3d h = view_to_plane_ * cv::Vec3d(q.x, q.y, 1.0);
    const double w = std::abs(h[2]) < 1e-9 ? 1e-9 : h[2];
    return {h[0] / w, h[1] / w};
}

cv::Point2d HandProjection::to_rest(cv::Point2d frame) const {
    const cv::Point2d posed = unproject(frame);
    if (!posed_) return posed;
    // rest + displacement(rest) = posed, solved by a few fixed-point steps (the displacement
    // changes slowly over the hand).
    cv::Point2d rest = posed - displacement(posed);
    for (int i = 0; i < 2; ++i) rest = posed - displacement(rest);
    return rest;
}

}  // namespace xvpalm::render
