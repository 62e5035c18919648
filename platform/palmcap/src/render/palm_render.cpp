#include "xvpalm/palm_render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "capture_conditions.h"
#include "hand_model.h"
#include "hand_projection.h"
#include "random.h"
#include "sensor_response.h"
#include "skin_condition.h"
#include "warp.h"

namespace xvpalm::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kFitAttempts = 40;

struct Extent {
    double min_x, max_x, min_y, max_y;
};

// The points a pose keeps inside the frame: the whole hand, or the palm and the fingers' roots
// only (then the fingers and thumb of a near hand may leave the frame).
std::vector<cv::Point2d> kept_points(const HandShape& shape, bool whole_hand) {
    if (whole_hand) return shape.extent_points;
    std::vector<cv::Point2d> pts = shape.palm_outline;
    for (const Digit& d : shape.fingers) {
        const cv::Point2d side(-d.direction().y, d.direction().x);
        const cv::Point2d root = d.base + d.direction() * (0.2 * d.length);
        pts.push_back(root - side * (0.5 * d.base_width));
        pts.push_back(root + side * (0.5 * d.base_width));
    }
    return pts;
}

// `posed`: points of the hand as the pose's posture moves them.
Extent extent_about_centre(const HandShape& shape, const std::vector<cv::Point2d>& posed,
                           Pose pose, int width, int height) {
    pose.centre_x = pose.centre_y = 0.0;
    const HandProjection projection(shape, pose, width, height);
    Extent e{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
             std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (const auto& q : posed) {
        const cv::Point2d f = projection.project(q);
        e.min_x = std::min(e.min_x, f.x);
        e.max_x = std::max(e.max_x, f.x);
        e.min_y = std::min(e.min_y, f.y);
        e.max_y = std::max(e.max_y, f.y);
    }
    return e;
}

// Pixels of this frame per pixel of a 480 x 640 one, in which blur, motion and wander are drawn.
double reference_pixel(int width, int height) {
    return nominal_palm_width(width, height) / nominal_palm_width(480, 640);
}

}  // namespace

double nominal_palm_width(int width, int height) {
    // Chosen so that the whole hand fits the frame at +-20 degrees and 15 % closer.
    return std::max(1e-3, std::min(width / 2.75, height / 3.1));
}

Pose entry_pose(std::uint32_t person, std::uint32_t presentation, int width, int height,
                Difficulty difficulty) {
    const Presentation p = draw_presentation(person, presentation, difficulty);
    Pose pose = p.pose;
    if (width <= 0 || height <= 0) return pose;
    pose.wander_px *= reference_pixel(width, height);

    const auto model = hand_model_for(person);
    // The posture does not change with the distance: the kept points are posed once.
    std::vector<cv::Point2d> kept = kept_points(model->shape, p.whole_hand);
    const HandProjection posture(model->shape, pose, width, height);
    for (auto& q : kept) q = posture.posed(q);
    // Room for the hover drift, so the palm stays inside while it trembles.
    const double margin = std::max(4.0, 0.02 * std::min(width, height)) + pose.wander_px;
    // An unusually large hand or an odd frame shape may not fit: bring the hand further away.
    for (int attempt = 0; attempt < kFitAttempts; ++attempt) {
        const Extent e = extent_about_centre(model->shape, kept, pose, width, height);
        const double lo_x = margin - e.min_x, hi_x = width - margin - e.max_x;
        const double lo_y = margin - e.min_y, hi_y = height - margin - e.max_y;
        if ((lo_x <= hi_x && lo_y <= hi_y) || attempt == kFitAttempts - 1) {
            pose.centre_x = lo_x <= hi_x ? lo_x + p.fx * (hi_x - lo_x) : 0.5 * (lo_x + hi_x);
            pose.centre_y = lo_y <= hi_y ? lo_y + p.fy * (hi_y - lo_y) : 0.5 * (lo_y + hi_y);
            // A hand held partly off the scanner: pushed over one edge beyond the room it had.
            const double push = p.outside * nominal_palm_width(width, height) * pose.scale;
            switch (p.edge) {
            case Presentation::Edge::left: pose.centre_x = std::min(pose.centre_x, lo_x) - push; break;
            case Presentation::Edge::right: pose.centre_x = std::max(pose.centre_x, hi_x) + push; break;
            case Presentation::Edge::top: pose.centre_y = std::min(pose.centre_y, lo_y) - push; break;
            case Presentation::Edge::bottom: pose.centre_y = std::max(pose.centre_y, hi_y) + push; break;
            }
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
    if (entry.wander_px > 0.0 || entry.wander_deg > 0.0) {
        // An unsteady hand sways slowly: it slides, turns, tilts and comes nearer and goes.
        p.centre_x += wave(entry.wander_px, 0.15, 0.5);
        p.centre_y += wave(entry.wander_px, 0.15, 0.5);
        p.angle_deg += wave(entry.wander_deg, 0.1, 0.4);
        p.pitch_deg += wave(entry.wander_deg, 0.1, 0.4);
        p.roll_deg += wave(entry.wander_deg, 0.1, 0.4);
        p.scale *= 1.0 + wave(0.01 * entry.wander_deg, 0.1, 0.3);
    }
    Rng jitter(hash_seed(person, presentation, frame ^ 0x71e6ULL));
    p.centre_x += 0.25 * (jitter.uniform() - 0.5);
    p.centre_y += 0.25 * (jitter.uniform() - 0.5);
    return p;
}

void render_palm(std::uint32_t person, const Pose& pose, std::uint64_t noise_seed, int width,
                 int height, std::uint8_t* out) {
    if (out == nullptr || width <= 0 || height <= 0) return;
    const auto model = hand_model_for(person);
    const HandProjection projection(model->shape, pose, width, height);
    const double ppu = model->pixels_per_unit;
    const cv::Point2d o = model->origin;
    const double canvas_per_px = ppu / (nominal_palm_width(480, 640) * std::max(1e-3, pose.scale));
    const auto canvas = conditioned_canvas(person, model, pose.condition, pose.details, canvas_per_px,
                                           pose.condition.motion_deg - pose.angle_deg);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> glare;
    if (projection.is_affine()) {
        // Canvas pixel q is hand point (q - origin) / ppu; hand point h is frame pixel
        // frame_to_hand * f.
        const cv::Matx23d h = projection.frame_to_hand();
        const cv::Matx23d frame_to_canvas(h(0, 0) * ppu, h(0, 1) * ppu, h(0, 2) * ppu + o.x,
                                          h(1, 0) * ppu, h(1, 1) * ppu, h(1, 2) * ppu + o.y);
        warp_canvas(canvas->albedo, frame_to_canvas, width, height, out);
        if (!canvas->glare.empty()) {
            glare.resize(pixels);
            warp_canvas(canvas->glare, frame_to_canvas, width, height, glare.data());
        }
    } else {
        const auto frame_to_canvas = [&](cv::Point2d f) { return o + projection.to_rest(f) * ppu; };
        warp_canvas(canvas->albedo, frame_to_canvas, width, height, out);
        if (!canvas->glare.empty()) {
            glare.resize(pixels);
            warp_canvas(canvas->glare, frame_to_canvas, width, height, glare.data());
        }
    }
    Lighting light{pose.gain, pose.light_dx, pose.light_dy};
    light.noise = pose.condition.noise;
    if (pose.pitch_deg != 0.0 || pose.roll_deg != 0.0) {
        // Light falls off with the square of the distance: a tilted hand's near side is brighter.
        const cv::Point2d depth = projection.depth_gradient();
        light.slope_x = -2.0 * depth.x;
        light.slope_y = -2.0 * depth.y;
        light.near_x = pose.centre_x;
        light.near_y = pose.centre_y;
    }
    expose(out, width, height, light, noise_seed, glare.empty() ? nullptr : glare.data());
}

void render_empty(std::uint64_t noise_seed, int width, int height, std::uint8_t* out) {
    if (out == nullptr || width <= 0 || height <= 0) return;
    std::fill(out, out + static_cast<std::size_t>(width) * height, std::uint8_t{0});
    expose(out, width, height, {}, noise_seed);
}

std::array<Point, 4> palm_corners(std::uint32_t person, const Pose& pose, int width, int height) {
    const auto model = hand_model_for(person);
    const HandProjection projection(model->shape, pose, width, height);
    std::array<Point, 4> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const cv::Point2d f = projection.to_frame(model->shape.palm_corners[i]);
        out[i] = {f.x, f.y};
    }
    return out;
}

}  // namespace xvpalm::render
