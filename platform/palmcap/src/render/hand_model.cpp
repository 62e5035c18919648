#include "hand_model.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "../never_destroyed.h"
#include "random.h"
#include "recent_cache.h"
#include "skin_texture.h"
#include "vein_network.h"

namespace xvpalm::render {
namespace {

// Canvas in hand units: wide enough for a spread thumb and little finger, tall enough for the
// longest middle finger, and the forearm runs off the bottom.
constexpr double kPixelsPerUnit = 160.0;
constexpr double kLeft = -1.34, kRight = 0.98, kTop = -2.04, kBottom = 2.08;

// Brightness against depth of tissue (distance from the silhouette, hand units).
constexpr double kEdgeBand = 0.045;      // the rim fades over about this width
constexpr double kThicknessBand = 0.15;  // thin parts (fingers) are dimmer ...
constexpr double kThinDimming = 0.22;    // ... by up to this share

std::vector<cv::Point> to_fixed(const std::vector<cv::Point2d>& pts, cv::Point2d origin, double ppu) {
    std::vector<cv::Point> out;
    out.reserve(pts.size());
    for (const auto& p : pts) {
        const cv::Point2d q = origin + p * ppu;
        out.emplace_back(cvRound(q.x * 16), cvRound(q.y * 16));
    }
    return out;
}

void fill(cv::Mat& canvas, const std::vector<cv::Point2d>& pts, cv::Point2d origin, double ppu) {
    const std::vector<std::vector<cv::Point>> polys{to_fixed(pts, origin, ppu)};
    cv::fillPoly(canvas, polys, cv::Scalar(255), cv::LINE_8, 4);
}

}  // namespace

HandModel build_hand_model(std::uint32_t person) {
    Rng rng(hash_seed(person, 0x9a1d5eedULL));
    HandModel m;
    m.shape = make_hand_shape(rng);
    const HandShape& s = m.shape;
    const double ppu = kPixelsPerUnit;
    m.pixels_per_unit = ppu;
    m.origin = {-kLeft * ppu, -kTop * ppu};
    const cv::Size size(cvRound((kRight - kLeft) * ppu), cvRound((kBottom - kTop) * ppu));

    // Silhouette: forearm, thumb, fingers, palm.
    cv::Mat inside = cv::Mat::zeros(size, CV_8U);
    const double half_h = 0.5 * s.palm_height;
    const double below = kBottom + 0.5;
    const auto& pc = s.palm_corners;
    fill(inside, {{pc[3].x, half_h - 0.2}, {pc[2].x, half_h - 0.2},
                  {0.5 * s.wrist_width, half_h + 0.3}, {0.54 * s.wrist_width, below},
                  {-0.54 * s.wrist_width, below}, {-0.5 * s.wrist_width, half_h + 0.3}},
         m.origin, ppu);
    fill(inside, digit_outline(s.thumb), m.origin, ppu);
    for (const Digit& d : s.fingers) fill(inside, digit_outline(d), m.origin, ppu);
    fill(inside, s.palm_outline, m.origin, ppu);

    // Brightness follows the depth of tissue under each point: light leaks through the thin
    // edge of a hand, and fingers, thinner than the palm, scatter less of it back.
    cv::Mat dist;
    cv::distanceTransform(inside, dist, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    dist *= 1.0 / ppu;
    cv::Mat edge, thick;
    cv::exp(dist * (-1.0 / kEdgeBand), edge);
    cv::exp(dist * (-1.0 / kThicknessBand), thick);
    cv::Mat base = (1.0 - edge).mul(1.0 - kThinDimming * thick);
    base.setTo(0.0, inside == 0);
    cv::GaussianBlur(base, base, cv::Size(), 1.2);

    // Veins under the palm and wrist.
    cv::Mat deep = cv::Mat::zeros(size, CV_8U);
    cv::Mat shallow = cv::Mat::zeros(size, CV_8U);
    draw_vein_network(make_vein_network(s, rng), m.origin, ppu, deep, shallow);
    cv::Mat deep_f, shallow_f;
    deep.convertTo(deep_f, CV_32F, 0.42 / 255.0);
    shallow.convertTo(shallow_f, CV_32F, 0.3 / 255.0);
    cv::GaussianBlur(deep_f, deep_f, cv::Size(), 0.02 * ppu);
    cv::GaussianBlur(shallow_f, shallow_f, cv::Size(), 0.011 * ppu);
    cv::Mat veins = deep_f + shallow_f;

    cv::Mat texture = make_skin_texture(s, rng, size, m.origin, ppu);
    cv::Mat shading = texture.mul(1.0 - veins);

    // The canvas' bottom rows are replicated out of the frame: fade skin and veins out there so
    // the forearm continues as a plain band rather than streaks.
    const int fade_rows = cvRound(0.4 * ppu);
    cv::Mat faded_texture = texture.clone();
    cv::Mat faded_veins = veins.clone();
    for (int y = size.height - fade_rows; y < size.height; ++y) {
        const float keep = static_cast<float>(size.height - 1 - y) / fade_rows;
        float* row = shading.ptr<float>(y);
        float* t = faded_texture.ptr<float>(y);
        float* v = faded_veins.ptr<float>(y);
        for (int x = 0; x < size.width; ++x) {
            row[x] = 1.0f + (row[x] - 1.0f) * keep;
            t[x] = 1.0f + (t[x] - 1.0f) * keep;
            v[x] *= keep;
        }
    }

    cv::Mat albedo_f = base.mul(shading);
    cv::GaussianBlur(albedo_f, albedo_f, cv::Size(), kCanvasSoftening);
    albedo_f.convertTo(m.albedo, CV_8U, 255.0);
    cv::Mat tissue_f = base.mul(faded_texture);
    tissue_f.convertTo(m.tissue, CV_8U, 255.0);
    faded_veins.convertTo(m.veins, CV_8U, 255.0);
    // Nothing but the forearm may reach the canvas edge.
    for (cv::Mat* layer : {&m.albedo, &m.tissue}) {
        layer->row(0).setTo(0);
        layer->col(0).setTo(0);
        layer->col(size.width - 1).setTo(0);
    }
    return m;
}

std::shared_ptr<const HandModel> hand_model_for(std::uint32_t person) {
    // A few people cover the simulator's demo cycle; eval tools render one person at a time.
    static NeverDestroyed<RecentCache<std::uint32_t, HandModel>> cache(12);
    return cache->get(person, [person] { return build_hand_model(person); });
}

}  // namespace xvpalm::render
