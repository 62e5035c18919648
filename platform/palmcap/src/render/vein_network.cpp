#include "vein_network.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace xvpalm::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 0.012;  // walk step, hand units

cv::Point2d heading(double angle_deg) {
    const double a = angle_deg * kPi / 180.0;
    return {std::sin(a), -std::cos(a)};
}

struct Sprout {
    cv::Point2d start;
    double angle_deg;
    double width;
    double depth;
    double max_length;
    int generation;
};

class NetworkBuilder {
public:
    NetworkBuilder(const HandShape& shape, Rng& rng) : shape_(shape), rng_(rng) {
        // Distance inside the palm, on a coarse grid: the walks ask for it at every step.
        const cv::Size size(cvRound(kMapSpan * kMapScale), cvRound(kMapSpan * kMapScale));
        cv::Mat palm = cv::Mat::zeros(size, CV_8U);
        std::vector<cv::Point> poly;
        for (const auto& p : shape.palm_outline)
            poly.emplace_back(cvRound((p.x + 0.5 * kMapSpan) * kMapScale),
                              cvRound((p.y + 0.5 * kMapSpan) * kMapScale));
        cv::fillPoly(palm, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255));
        cv::distanceTransform(palm, depth_map_, cv::DIST_L2, 3);
        depth_map_ *= 1.0 / kMapScale;
    }

    std::vector<Vessel> build() {
        plant_trunks();
        while (!pending_.empty()) {
            const Sprout s = pending_.back();
            pending_.pop_back();
            grow(s);
        }
        link_vessels();
        return std::move(vessels_);
    }

private:
    // Veins run under the palm and on into the wrist; they fade before the palm's edge.
    bool inside(cv::Point2d p, double margin) const {
        const double half_h = 0.5 * shape_.palm_height;
        if (p.y > half_h - 0.05 && p.y < half_h + 0.6 &&
            std::abs(p.x) < 0.5 * shape_.wrist_width - margin)
            return true;
        const int x = cvRound((p.x + 0.5 * kMapSpan) * kMapScale);
        const int y = cvRound((p.y + 0.5 * kMapSpan) * kMapScale);
        if (x < 0 || y < 0 || x >= depth_map_.cols || y >= depth_map_.rows) return false;
        return depth_map_.at<float>(y, x) >= margin;
    }

    void plant_trunks() {
        const double w = shape_.palm_width;
        const double h = shape_.palm_height;
        const int trunks = rng_.integer(4, 6);
        const double span = 0.68 * w;
        for (int i = 0; i < trunks; ++i) {
            const double x = -0.34 * w + (i + rng_.uniform(0.2, 0.8)) * span / trunks;
            const double y = 0.5 * h + rng_.uniform(0.15, 0.45);
            const double lean = 38.0 * (x / (0.34 * w)) * rng_.uniform(0.3, 1.0) +
                                rng_.normal(0.0, 10.0);
            pending_.push_back({{x, y}, lean, w * rng_.uniform(0.035, 0.06),
                                rng_.uniform(0.6, 0.95), h * rng_.uniform(0.8, 1.4), 0});
        }
        // Vessels that come down from the webs between the fingers.
        for (int f = 0; f < 3; ++f) {
            if (!rng_.chance(0.7)) continue;
            const cv::Point2d a = shape_.fingers[f].base;
            const cv::Point2d b = shape_.fingers[f + 1].base;
            const cv::Point2d web = (a + b) * 0.5 + cv::Point2d(0.0, 0.05);
            pending_.push_back({web, 180.0 + rng_.normal(0.0, 18.0),
                                w * rng_.uniform(0.03, 0.05), rng_.uniform(0.5, 0.85),
                                h * rng_.uniform(0.25, 0.6), 1});
        }
        // Vessels that enter across the palm's sides.
        if (rng_.chance(0.6)) {
            const double y = h * rng_.uniform(-0.1, 0.3);
            pending_.push_back({{0.46 * w, y}, -rng_.uniform(50.0, 80.0),
                                w * rng_.uniform(0.035, 0.055), rng_.uniform(0.5, 0.8),
                                w * rng_.uniform(0.5, 0.9), 1});
        }
        if (rng_.chance(0.5)) {
            const double y = h * rng_.uniform(-0.15, 0.15);
            pending_.push_back({{-0.46 * w, y}, rng_.uniform(40.0, 75.0),
                                w * rng_.uniform(0.035, 0.055), rng_.uniform(0.5, 0.8),
                                w * rng_.uniform(0.4, 0.8), 1});
        }
    }

    void grow(const Sprout& s) {
        Vessel v;
        v.generation = s.generation;
        cv::Point2d p = s.start;
        double angle = s.angle_deg;
        double target = s.angle_deg;
        const double wavelength = rng_.uniform(0.25, 0.7);
        const double phase = rng_.uniform(0.0, 2.0 * kPi);
        static constexpr double kBranchRate[] = {0.07, 0.05, 0.03, 0.0};  // per step, by generation
        const double branch_rate = kBranchRate[std::min(s.generation, 3)];
        int last_side = rng_.chance(0.5) ? 1 : -1;
        const int steps = std::max(2, static_cast<int>(s.max_length / kStep));
        for (int i = 0; i < steps; ++i) {
            if (!inside(p, 0.025)) break;
            const double along = i * kStep;
            const double taper = 1.0 - 0.45 * along / s.max_length;
            v.path.push_back(p);
            v.width.push_back(s.width * taper);
            // Vessels dive and rise under the skin, so their darkness varies along the way.
            v.depth.push_back(s.depth * (0.78 + 0.22 * std::sin(2.0 * kPi * along / wavelength + phase)));
            if (i > 5 && rng_.chance(branch_rate)) {
                last_side = rng_.chance(0.7) ? -last_side : last_side;
                pending_.push_back({p, angle + last_side * rng_.uniform(25.0, 65.0),
                                    s.width * taper * rng_.uniform(0.5, 0.75),
                                    s.depth * rng_.uniform(0.6, 0.9),
                                    shape_.palm_width * rng_.uniform(0.15, 0.55),
                                    s.generation + 1});
            }
            target += rng_.normal(0.0, 2.5);
            angle += rng_.normal(0.0, 6.0) + 0.05 * (target - angle);
            p += heading(angle) * kStep;
        }
        if (v.path.size() >= 3) vessels_.push_back(std::move(v));
    }

    // Small vessels joining two others turn the tree into the net seen under real palms.
    void link_vessels() {
        if (vessels_.size() < 2) return;
        const int links = rng_.integer(4, 8);
        for (int n = 0, tries = 0; n < links && tries < 200; ++tries) {
            const std::size_t i = rng_.next() % vessels_.size();
            const std::size_t j = rng_.next() % vessels_.size();
            if (i == j) continue;
            const Vessel& a = vessels_[i];
            const Vessel& b = vessels_[j];
            const std::size_t ia = rng_.next() % a.path.size();
            const std::size_t ib = rng_.next() % b.path.size();
            const cv::Point2d pa = a.path[ia];
            const cv::Point2d pb = b.path[ib];
            const double dist = std::hypot(pb.x - pa.x, pb.y - pa.y);
            if (dist < 0.08 || dist > 0.35) continue;
            const cv::Point2d mid = (pa + pb) * 0.5;
            const cv::Point2d normal((pb.y - pa.y) / dist, -(pb.x - pa.x) / dist);
            const cv::Point2d ctrl = mid + normal * (dist * rng_.uniform(-0.3, 0.3));
            Vessel link;
            link.generation = 2;
            const double width = 0.55 * std::min(a.width[ia], b.width[ib]);
            const double depth = 0.75 * std::min(a.depth[ia], b.depth[ib]);
            const int steps = std::max(3, static_cast<int>(dist / kStep));
            for (int k = 0; k <= steps; ++k) {
                const double t = static_cast<double>(k) / steps;
                const cv::Point2d q = pa * ((1 - t) * (1 - t)) + ctrl * (2 * t * (1 - t)) + pb * (t * t);
                link.path.push_back(q);
                link.width.push_back(width);
                link.depth.push_back(depth);
            }
            vessels_.push_back(std::move(link));
            ++n;
        }
    }

    const HandShape& shape_;
    Rng& rng_;
    static constexpr double kMapSpan = 2.0;    // hand units, centred on the palm
    static constexpr double kMapScale = 64.0;  // pixels per unit
    cv::Mat depth_map_;
    std::vector<Sprout> pending_;
    std::vector<Vessel> vessels_;
};

double mean_depth(const Vessel& v) {
    double sum = 0;
    for (double d : v.depth) sum += d;
    return v.depth.empty() ? 0.0 : sum / v.depth.size();
}

}  // namespace

std::vector<Vessel> make_vein_network(const HandShape& shape, Rng& rng) {
    return NetworkBuilder(shape, rng).build();
}

void draw_vein_network(const std::vector<Vessel>& vessels, cv::Point2d origin,
                       double pixels_per_unit, cv::Mat& deep, cv::Mat& shallow) {
    // Paler vessels first, so where vessels cross the darker one wins.
    std::vector<const Vessel*> order;
    for (const Vessel& v : vessels) order.push_back(&v);
    std::stable_sort(order.begin(), order.end(), [](const Vessel* a, const Vessel* b) {
        return mean_depth(*a) < mean_depth(*b);
    });
    constexpr int kShift = 4;
    constexpr double kSub = 1 << kShift;
    auto to_fixed = [&](cv::Point2d p) {
        const cv::Point2d q = origin + p * pixels_per_unit;
        return cv::Point(cvRound(q.x * kSub), cvRound(q.y * kSub));
    };
    for (const Vessel* v : order) {
        cv::Mat& layer = v->generation <= 1 ? deep : shallow;
        for (std::size_t i = 1; i < v->path.size(); ++i) {
            const int thickness = std::max(1, cvRound(v->width[i] * pixels_per_unit));
            const double value = std::clamp(v->depth[i], 0.0, 1.0) * 255.0;
            cv::line(layer, to_fixed(v->path[i - 1]), to_fixed(v->path[i]), cv::Scalar(value),
                     thickness, cv::LINE_AA, kShift);
        }
    }
}

}  // namespace xvpalm::render
