#include "skin_condition.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <opencv2/imgproc.hpp>

#include "../never_destroyed.h"
#include "random.h"
#include "recent_cache.h"

namespace xvpalm::render {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A condition in canvas terms, rounded so that a hovering hand (whose scale and angle wander a
// little) keeps the canvas it entered with.
struct CanvasKey {
    std::uint32_t person = 0;
    int visibility = 100;  // per cent
    int dirt = 0;          // fiftieths
    int wetness = 0;       // fiftieths
    int blur = 0;          // tenths of a canvas pixel
    int motion = 0;        // quarters of a canvas pixel
    int motion_dir = 0;    // 5-degree steps, 0 .. 35 (a smear has no sense)
    std::uint64_t details = 0;

    bool neutral() const { return visibility == 100 && dirt == 0 && wetness == 0 && blur == 0 && motion == 0; }
    bool operator==(const CanvasKey& o) const {
        return std::tie(person, visibility, dirt, wetness, blur, motion, motion_dir, details) ==
               std::tie(o.person, o.visibility, o.dirt, o.wetness, o.blur, o.motion, o.motion_dir, o.details);
    }
};

// Where on the canvas the skin is (tissue bright enough), for placing specks and glare.
bool on_skin(const cv::Mat& tissue, cv::Point2d p) {
    const int x = cvRound(p.x), y = cvRound(p.y);
    return x >= 0 && y >= 0 && x < tissue.cols && y < tissue.rows && tissue.at<std::uint8_t>(y, x) > 150;
}

cv::Point2d random_point_on_palm(const HandModel& m, Rng& rng) {
    // The palm and the fingers' bases, where a hand picks up dirt and holds water.
    const cv::Point2d hand(rng.uniform(-0.55, 0.55), rng.uniform(-0.9, 0.6));
    return m.origin + hand * m.pixels_per_unit;
}

// Dark specks of dust and smudges of grime: a darkening factor layer (1 = clean).
void add_dirt(cv::Mat& albedo, const HandModel& m, double dirt, Rng& rng) {
    cv::Mat specks = cv::Mat::zeros(albedo.size(), CV_8U);
    cv::Mat smudges = cv::Mat::zeros(albedo.size(), CV_8U);
    constexpr int kShift = 4;
    const double ppu = m.pixels_per_unit;
    auto draw = [&](cv::Mat& layer, double radius_units, double darkness) {
        for (int tries = 0; tries < 20; ++tries) {
            const cv::Point2d p = random_point_on_palm(m, rng);
            if (!on_skin(m.tissue, p)) continue;
            const int r = std::max(1, cvRound(radius_units * ppu * (1 << kShift)));
            cv::circle(layer, cv::Point(cvRound(p.x * (1 << kShift)), cvRound(p.y * (1 << kShift))), r,
                       cv::Scalar(std::clamp(darkness, 0.0, 1.0) * 255.0), cv::FILLED, cv::LINE_AA, kShift);
            return;
        }
    };
    const int n_specks = static_cast<int>(std::lround(dirt * 80.0));
    for (int i = 0; i < n_specks; ++i)
        draw(specks, 0.003 + 0.008 * std::pow(rng.uniform(), 2.0), rng.uniform(0.2, 0.6));
    const int n_smudges = static_cast<int>(std::lround(dirt * 5.0));
    for (int i = 0; i < n_smudges; ++i) draw(smudges, rng.uniform(0.03, 0.09), rng.uniform(0.08, 0.2));
    cv::Mat s, g;
    specks.convertTo(s, CV_32F, 1.0 / 255.0);
    smudges.convertTo(g, CV_32F, 1.0 / 255.0);
    cv::GaussianBlur(s, s, cv::Size(), 0.5);
    cv::GaussianBlur(g, g, cv::Size(), 0.03 * ppu);
    albedo = albedo.mul(1.0 - s).mul(1.0 - g);
}

// Adds a Gaussian blob of light (canvas pixels) to `layer`.
void add_blob(cv::Mat& layer, cv::Point2d c, double radius, double strength) {
    const int x0 = std::max(0, cvFloor(c.x - 3 * radius)), x1 = std::min(layer.cols, cvCeil(c.x + 3 * radius));
    const int y0 = std::max(0, cvFloor(c.y - 3 * radius)), y1 = std::min(layer.rows, cvCeil(c.y + 3 * radius));
    for (int y = y0; y < y1; ++y) {
        float* row = layer.ptr<float>(y);
        for (int x = x0; x < x1; ++x) {
            const double d2 = ((x - c.x) * (x - c.x) + (y - c.y) * (y - c.y)) / (radius * radius);
            row[x] += static_cast<float>(strength * std::exp(-0.5 * d2));
        }
    }
}

// A wet palm reflects the scanner's light: a faint sheen where the skin faces the light,
// glinting along the skin's fine relief, and a few bright highlights off the water film.
cv::Mat make_glare(const HandModel& m, double wetness, Rng& rng) {
    const cv::Size size = m.tissue.size();
    const double ppu = m.pixels_per_unit;
    cv::Mat sheen = cv::Mat::zeros(size, CV_32F);
    const cv::Point2d facing = random_point_on_palm(m, rng);
    add_blob(sheen, facing, rng.uniform(0.15, 0.3) * ppu, wetness * rng.uniform(0.1, 0.25));
    cv::Mat relief(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        float* row = relief.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) row[x] = static_cast<float>(rng.uniform());
    }
    cv::GaussianBlur(relief, relief, cv::Size(), 1.5);
    // Blurred uniform noise centres on 0.5 with a spread of about 0.06: glints where it peaks.
    relief = 0.6 + cv::max(relief - 0.5, 0.0) * 8.0;
    cv::Mat glare = sheen.mul(relief);
    const int highlights = rng.integer(2, 6);
    for (int i = 0; i < highlights; ++i) {
        // Near the part facing the light.
        const cv::Point2d c = facing + cv::Point2d(rng.normal(0.0, 0.12), rng.normal(0.0, 0.12)) * ppu;
        add_blob(glare, c, rng.uniform(0.012, 0.04) * ppu, wetness * rng.uniform(0.5, 1.4));
    }
    cv::Mat skin;
    m.tissue.convertTo(skin, CV_32F, 1.0 / 255.0);
    return glare.mul(skin);
}

// The average of the image shifted along a line `length` pixels long: the smear of a hand that
// moves during the exposure. Bilinear shifts, the border replicated.
cv::Mat smear(const cv::Mat& image, double length, double direction_deg) {
    const int taps = std::max(2, static_cast<int>(std::ceil(length)) + 1);
    const double ux = std::cos(direction_deg * kPi / 180.0), uy = std::sin(direction_deg * kPi / 180.0);
    cv::Mat sum = cv::Mat::zeros(image.size(), CV_32F);
    for (int t = 0; t < taps; ++t) {
        const double at = length * (double(t) / (taps - 1) - 0.5);
        const double sx = at * ux, sy = at * uy;
        const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
        const float fx = static_cast<float>(sx - ix), fy = static_cast<float>(sy - iy);
        for (int y = 0; y < image.rows; ++y) {
            const float* r0 = image.ptr<float>(std::clamp(y + iy, 0, image.rows - 1));
            const float* r1 = image.ptr<float>(std::clamp(y + iy + 1, 0, image.rows - 1));
            float* out = sum.ptr<float>(y);
            for (int x = 0; x < image.cols; ++x) {
                const int x0 = std::clamp(x + ix, 0, image.cols - 1);
                const int x1 = std::clamp(x + ix + 1, 0, image.cols - 1);
                const float top = r0[x0] + fx * (r0[x1] - r0[x0]);
                const float bottom = r1[x0] + fx * (r1[x1] - r1[x0]);
                out[x] += top + fy * (bottom - top);
            }
        }
    }
    return sum * (1.0 / taps);
}

// The canvas' softening, the defocus and the motion smear, alike for skin and glare.
cv::Mat blur_like_the_camera(const cv::Mat& image, const CanvasKey& key) {
    cv::Mat out;
    const double defocus = key.blur / 10.0;
    cv::GaussianBlur(image, out, cv::Size(), std::sqrt(kCanvasSoftening * kCanvasSoftening + defocus * defocus));
    if (key.motion > 0) out = smear(out, key.motion / 4.0, key.motion_dir * 5.0);
    return out;
}

ConditionedCanvas build(const HandModel& m, const CanvasKey& key) {
    Rng rng(hash_seed(key.details, key.person, 0xd1e7ULL));
    cv::Mat tissue, veins;
    m.tissue.convertTo(tissue, CV_32F, 1.0 / 255.0);
    m.veins.convertTo(veins, CV_32F, key.visibility / 100.0 / 255.0);
    cv::Mat albedo = tissue.mul(1.0 - veins);
    if (key.dirt > 0) add_dirt(albedo, m, key.dirt / 50.0, rng);
    ConditionedCanvas out;
    blur_like_the_camera(albedo, key).convertTo(out.albedo, CV_8U, 255.0);
    if (key.wetness > 0) blur_like_the_camera(make_glare(m, key.wetness / 50.0, rng), key).convertTo(out.glare, CV_8U, 255.0);
    // Nothing but the forearm may reach the canvas edge.
    out.albedo.row(0).setTo(0);
    out.albedo.col(0).setTo(0);
    out.albedo.col(out.albedo.cols - 1).setTo(0);
    return out;
}

}  // namespace

std::shared_ptr<const ConditionedCanvas> conditioned_canvas(std::uint32_t person,
                                                            const std::shared_ptr<const HandModel>& model,
                                                            const Condition& c, std::uint64_t details,
                                                            double canvas_blur_per_px,
                                                            double motion_deg_on_canvas) {
    CanvasKey key;
    key.person = person;
    key.visibility = static_cast<int>(std::lround(std::clamp(c.vein_visibility, 0.0, 2.0) * 100.0));
    key.dirt = static_cast<int>(std::lround(std::clamp(c.dirt, 0.0, 1.0) * 50.0));
    key.wetness = static_cast<int>(std::lround(std::clamp(c.wetness, 0.0, 1.0) * 50.0));
    key.blur = static_cast<int>(std::lround(std::clamp(c.blur_px * canvas_blur_per_px, 0.0, 20.0) * 10.0));
    key.motion = static_cast<int>(std::lround(std::clamp(c.motion_px * canvas_blur_per_px, 0.0, 40.0) * 4.0));
    if (key.motion < 2) key.motion = 0;  // under half a pixel: no smear
    double dir = std::fmod(motion_deg_on_canvas, 180.0);
    if (dir < 0) dir += 180.0;
    key.motion_dir = key.motion > 0 ? static_cast<int>(std::lround(dir / 5.0)) % 36 : 0;
    key.details = key.neutral() ? 0 : details;
    if (key.neutral()) {
        auto plain = std::make_shared<ConditionedCanvas>();
        plain->albedo = model->albedo;
        return plain;
    }
    // Every hand in view in a demo, and one per worker of an evaluation.
    static NeverDestroyed<RecentCache<CanvasKey, ConditionedCanvas>> cache(16);
    return cache->get(key, [&] { return build(*model, key); });
}

}  // namespace xvpalm::render
