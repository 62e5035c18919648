#include "xvpalm/palm_render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "hand_model.h"
#include "random.h"
#include "sensor_response.h"
#include "warp.h"

namespace xvpalm::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxAngle = 20.0;
constexpr double kMaxScaleChange = 0.15;

// Hand units to frame pixels: frame = centre + k R p. Positive angles turn the fingers towards
// +x (clockwise on screen).
struct HandToFrame {
    double a, b, c, d, tx, ty;
    cv::Point2d operator()(cv::Point2d p) const { return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty}; }
};

HandToFrame hand_to_frame(const Pose& pose, int width, int height) {
    const double k = nominal_palm_width(width, height) * pose.scale;
    const double t = pose.angle_deg * kPi / 180.0;
    return {k * std::cos(t), -k * std::sin(t), k * std::sin(t), k * std::cos(t), pose.centre_x,
            pose.centre_y};
}

struct Extent {
    double min_x, max_x, min_y, max_y;
};

Extent extent_about_centre(const HandShape& shape, double angle_deg, double scale, int width,
                           int height) {
    Pose p;
    p.centre_x = p.centre_y = 0.0;
    p.angle_deg = angle_deg;
    p.scale = scale;
    const HandToFrame to_frame = hand_to_frame(p, width, height);
    Extent e{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
             std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (const auto& q : shape.extent_points) {
        const cv::Point2d f = to_frame(q);
        e.min_x = std::min(e.min_x, f.x);
        e.max_x = std::max(e.max_x, f.x);
        e.min_y = std::min(e.min_y, f.y);
        e.max_y = std::max(e.max_y, f.y);
    }
    return e;
}

}  // namespace

double nominal_palm_width(int width, int height) {
    // Chosen so that the whole hand fits the frame at +-20 degrees and 15 % closer.
    return std::max(1e-3, std::min(width / 2.75, height / 3.1));
}

Pose entry_pose(std::uint32_t person, std::uint32_t presentation, int width, int height) {
    Rng rng(hash_seed(person, presentation, 0xe7e7ULL));
    Pose pose;
    pose.angle_deg = rng.uniform(-kMaxAngle, kMaxAngle);
    pose.scale = rng.uniform(1.0 - kMaxScaleChange, 1.0 + kMaxScaleChange);
    // A closer hand catches more light.
    pose.gain = rng.uniform(0.88, 1.08) * std::sqrt(pose.scale);
    pose.light_dx = rng.uniform(-0.6, 0.6);
    pose.light_dy = rng.uniform(-0.6, 0.6);
    const double fx = 0.5 * (rng.uniform() + rng.uniform());
    const double fy = 0.5 * (rng.uniform() + rng.uniform());
    if (width <= 0 || height <= 0) return pose;

    const auto model = hand_model_for(person);
    // Room for the hover drift, so the palm stays inside while it trembles.
    const double margin = std::max(4.0, 0.02 * std::min(width, height));
    // An unusually large hand or an odd frame shape may not fit: bring the hand further away.
    for (int attempt = 0; attempt < 40; ++attempt) {
        const Extent e = extent_about_centre(model->shape, pose.angle_deg, pose.scale, width, height);
        const double lo_x = margin - e.min_x, hi_x = width - margin - e.max_x;
        const double lo_y = margin - e.min_y, hi_y = height - margin - e.max_y;
        if ((lo_x <= hi_x && lo_y <= hi_y) || attempt == 39) {
            pose.centre_x = lo_x <= hi_x ? lo_x + fx * (hi_x - lo_x) : 0.5 * (lo_x + hi_x);
            pose.centre_y = lo_y <= hi_y ? lo_y + fy * (hi_y - lo_y) : 0.5 * (lo_y + hi_y);
            break;
        }
        pose.scale *= 0.97;
    }
    return pose;
}

Pose hover_pose(const Pose& entry, std::uint32_t person, std::uint32_t presentation,
                std::uint64_t frame) {
    Rng rng(hash_seed(person, presentation, 0x40e4ULL));
    const double t = static_cast<double>(frame) / 30.0;  // hands move in seconds, not frames
    auto wave = [&](double amplitude, double hz_lo, double hz_hi) {
        const double hz = rng.uniform(hz_lo, hz_hi);
        const double phase = rng.uniform(0.0, 2.0 * kPi);
        return amplitude * std::sin(2.0 * kPi * hz * t + phase);
    };
    Pose p = entry;
    // Slow drift of about a pixel, a faster physiological tremble, and a little jitter.
    p.centre_x += wave(1.0, 0.1, 0.3) + wave(0.3, 6.0, 9.0);
    p.centre_y += wave(1.0, 0.1, 0.3) + wave(0.3, 6.0, 9.0);
    p.angle_deg += wave(0.3, 0.1, 0.25);
    p.scale *= 1.0 + wave(0.004, 0.1, 0.2);
    Rng jitter(hash_seed(person, presentation, frame ^ 0x71e6ULL));
    p.centre_x += 0.25 * (jitter.uniform() - 0.5);
    p.centre_y += 0.25 * (jitter.uniform() - 0.5);
    return p;
}

void render_palm(std::uint32_t person, const Pose& pose, std::uint64_t noise_seed, int width,
                 int height, std::uint8_t* out) {
    if (out == nullptr || width <= 0 || height <= 0) return;
    const auto model = hand_model_for(person);
    const HandToFrame to_frame = hand_to_frame(pose, width, height);
    // Canvas pixel q is hand point (q - origin) / ppu.
    const double s = 1.0 / model->pixels_per_unit;
    const cv::Point2d o = model->origin;
    const cv::Matx23d canvas_to_frame(to_frame.a * s, to_frame.b * s,
                                      to_frame.tx - (to_frame.a * o.x + to_frame.b * o.y) * s,
                                      to_frame.c * s, to_frame.d * s,
                                      to_frame.ty - (to_frame.c * o.x + to_frame.d * o.y) * s);
    cv::Matx23d frame_to_canvas;
    cv::invertAffineTransform(canvas_to_frame, frame_to_canvas);
    warp_canvas(model->albedo, frame_to_canvas, width, height, out);
    expose(out, width, height, {pose.gain, pose.light_dx, pose.light_dy}, noise_seed);
}

void render_empty(std::uint64_t noise_seed, int width, int height, std::uint8_t* out) {
    if (out == nullptr || width <= 0 || height <= 0) return;
    std::fill(out, out + static_cast<std::size_t>(width) * height, std::uint8_t{0});
    expose(out, width, height, {}, noise_seed);
}

std::array<Point, 4> palm_corners(std::uint32_t person, const Pose& pose, int width, int height) {
    const auto model = hand_model_for(person);
    const HandToFrame to_frame = hand_to_frame(pose, width, height);
    std::array<Point, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const cv::Point2d f = to_frame(model->shape.palm_corners[i]);
        out[i] = {f.x, f.y};
    }
    return out;
}

}  // namespace xvpalm::render
