#include "skin_texture.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace xvpalm::render {
namespace {

// Unit-variance noise, near normal (Irwin-Hall of four 16-bit uniforms): cheap enough for a
// whole canvas.
cv::Mat random_field(Rng& rng, int rows, int cols) {
    cv::Mat m(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y) {
        float* row = m.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            const std::uint64_t r = rng.next();
            const double sum = double((r & 0xffff) + ((r >> 16) & 0xffff) + ((r >> 32) & 0xffff) + (r >> 48));
            row[x] = static_cast<float>((sum - 131070.0) / 37837.2);
        }
    }
    return m;
}

// A crease as a quadratic curve through a, b, c with a little jitter, in hand units.
void draw_crease(cv::Mat& layer, Rng& rng, cv::Point2d a, cv::Point2d b, cv::Point2d c,
                 cv::Point2d origin, double ppu, double value, double width = 0.012) {
    auto jitter = [&](cv::Point2d p) { return p + cv::Point2d(rng.normal(0, 0.02), rng.normal(0, 0.02)); };
    a = jitter(a);
    b = jitter(b);
    c = jitter(c);
    std::vector<cv::Point> pts;
    for (int i = 0; i <= 24; ++i) {
        const double t = i / 24.0;
        const cv::Point2d p = a * ((1 - t) * (1 - t)) + b * (2 * t * (1 - t)) + c * (t * t);
        const cv::Point2d q = origin + p * ppu;
        pts.emplace_back(cvRound(q.x * 16), cvRound(q.y * 16));
    }
    cv::polylines(layer, pts, false, cv::Scalar(value), std::max(1, cvRound(width * ppu)),
                  cv::LINE_AA, 4);
}

// The palm's fine wrinkles: short shallow creases, most running across the palm like the
// principal lines, some along it.
void draw_wrinkles(cv::Mat& layer, Rng& rng, const HandShape& shape, cv::Point2d origin, double ppu) {
    const double w = shape.palm_width;
    const double h = shape.palm_height;
    constexpr double kPi = 3.14159265358979323846;
    const int count = rng.integer(35, 60);
    for (int i = 0; i < count; ++i) {
        const cv::Point2d mid(rng.uniform(-0.46, 0.46) * w, rng.uniform(-0.46, 0.46) * h);
        const double angle = (rng.chance(0.65) ? rng.normal(0.0, 30.0) : rng.normal(90.0, 25.0)) * kPi / 180.0;
        const double half = 0.5 * rng.uniform(0.03, 0.13);
        const cv::Point2d dir(std::cos(angle), std::sin(angle));
        const cv::Point2d bend = cv::Point2d(-dir.y, dir.x) * (half * rng.uniform(-0.9, 0.9));
        draw_crease(layer, rng, mid - dir * half, mid + bend, mid + dir * half, origin, ppu,
                    rng.uniform(50.0, 160.0), 0.007);
    }
}

}  // namespace

cv::Mat make_skin_texture(const HandShape& shape, Rng& rng, cv::Size canvas, cv::Point2d origin,
                          double ppu) {
    // Blotches: a coarse random field smoothly interpolated.
    cv::Mat coarse = random_field(rng, 14, 8);
    cv::Mat blotch;
    cv::resize(coarse, blotch, canvas, 0, 0, cv::INTER_CUBIC);

    // Grain: white noise softened to a pixel or two.
    cv::Mat grain = random_field(rng, canvas.height, canvas.width);
    cv::GaussianBlur(grain, grain, cv::Size(), 1.0);

    cv::Mat texture = 1.0 + 0.045 * blotch + 0.05 * grain;

    // Heart, head and life lines, only on the palm.
    const double w = shape.palm_width;
    const double h = shape.palm_height;
    cv::Mat creases = cv::Mat::zeros(canvas, CV_8U);
    draw_crease(creases, rng, {0.52 * w, -0.22 * h}, {0.15 * w, -0.34 * h}, {-0.22 * w, -0.38 * h},
                origin, ppu, 255);
    draw_crease(creases, rng, {-0.47 * w, -0.18 * h}, {0.0, -0.12 * h}, {0.36 * w, 0.02 * h},
                origin, ppu, 220);
    draw_crease(creases, rng, {-0.45 * w, -0.16 * h}, {-0.12 * w, 0.05 * h}, {-0.16 * w, 0.48 * h},
                origin, ppu, 200);
    // Joint creases across every digit.
    auto across = [&](const Digit& d, double at, double value) {
        const cv::Point2d dir = d.direction();
        const cv::Point2d side(-dir.y, dir.x);
        const cv::Point2d c = d.base + dir * (d.length * at);
        const double half = 0.45 * (d.base_width + (d.tip_width - d.base_width) * at);
        const cv::Point2d a = origin + (c - side * half) * ppu;
        const cv::Point2d b = origin + (c + side * half) * ppu;
        cv::line(creases, cv::Point(cvRound(a.x * 16), cvRound(a.y * 16)),
                 cv::Point(cvRound(b.x * 16), cvRound(b.y * 16)), cv::Scalar(value),
                 std::max(1, cvRound(0.014 * ppu)), cv::LINE_AA, 4);
    };
    for (const Digit& d : shape.fingers) {
        across(d, 0.12 + rng.uniform(-0.02, 0.02), 255);
        across(d, 0.45 + rng.uniform(-0.03, 0.03), 230);
        across(d, 0.72 + rng.uniform(-0.03, 0.03), 200);
    }
    across(shape.thumb, 0.62 + rng.uniform(-0.03, 0.03), 230);
    // Drawn last, so the hand's other features stay what they were before wrinkles existed.
    draw_wrinkles(creases, rng, shape, origin, ppu);

    // Creases are folds of the skin: they take a tenth or so of the light in near-infrared.
    cv::Mat crease_f;
    creases.convertTo(crease_f, CV_32F, 0.14 / 255.0);
    cv::GaussianBlur(crease_f, crease_f, cv::Size(), 0.9);
    texture = texture.mul(1.0 - crease_f);
    return texture;
}

}  // namespace xvpalm::render
