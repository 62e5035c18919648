#include "roi_statistics.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace xvpalm::roistats {
namespace {

constexpr int kInner = 4;  // border left out of the filtered measures, pixels

cv::Mat blurred(const cv::Mat& f, double sigma) {
    cv::Mat out;
    cv::GaussianBlur(f, out, cv::Size(), sigma, sigma, cv::BORDER_REFLECT);
    return out;
}

cv::Mat inner(const cv::Mat& m) {
    return m(cv::Rect(kInner, kInner, m.cols - 2 * kInner, m.rows - 2 * kInner));
}

double percentile(std::vector<float> values, double p) {
    if (values.empty()) return 0.0;
    const std::size_t k = std::min(values.size() - 1, std::size_t(p * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

std::vector<float> values_of(const cv::Mat& m) {
    std::vector<float> v;
    v.reserve(std::size_t(m.total()));
    for (int y = 0; y < m.rows; ++y) {
        const float* row = m.ptr<float>(y);
        v.insert(v.end(), row, row + m.cols);
    }
    return v;
}

double sd_of(const cv::Mat& m) {
    cv::Scalar mean, sd;
    cv::meanStdDev(m, mean, sd);
    return sd[0];
}

// Largest eigenvalue of the Hessian of the image smoothed at `sigma`, scale-normalised with
// gamma 3/4, so that a line of Gaussian profile with standard deviation s answers most at
// sigma = s. Positive across dark lines.
cv::Mat dark_line_answer(const cv::Mat& f, double sigma) {
    const cv::Mat l = blurred(f, sigma);
    cv::Mat lxx, lyy, lxy;
    cv::Sobel(l, lxx, CV_32F, 2, 0, 3, 1.0, 0.0, cv::BORDER_REFLECT);
    cv::Sobel(l, lyy, CV_32F, 0, 2, 3, 1.0, 0.0, cv::BORDER_REFLECT);
    cv::Sobel(l, lxy, CV_32F, 1, 1, 3, 0.25, 0.0, cv::BORDER_REFLECT);
    cv::Mat answer(f.size(), CV_32F);
    const float norm = float(std::pow(sigma, 1.5));
    for (int y = 0; y < f.rows; ++y) {
        const float* xx = lxx.ptr<float>(y);
        const float* yy = lyy.ptr<float>(y);
        const float* xy = lxy.ptr<float>(y);
        float* out = answer.ptr<float>(y);
        for (int x = 0; x < f.cols; ++x) {
            const float half = 0.5f * (xx[x] - yy[x]);
            const float big = 0.5f * (xx[x] + yy[x]) + std::sqrt(half * half + xy[x] * xy[x]);
            out[x] = norm * std::max(0.0f, big);
        }
    }
    return answer;
}

// The scale of the strongest lines: among the strongest tenth of points, those at a line's
// centre (answering at least as much as their eight neighbours), each at the scale it answers
// most at; their median as the half-maximum width of a Gaussian line profile.
double dominant_line_width(const cv::Mat& f) {
    cv::Mat best = cv::Mat::zeros(f.size(), CV_32F);
    cv::Mat best_sigma = cv::Mat::zeros(f.size(), CV_32F);
    for (double sigma = 0.7; sigma < 8.0; sigma *= 1.1) {
        const cv::Mat a = dark_line_answer(f, sigma);
        for (int y = 0; y < f.rows; ++y) {
            const float* ar = a.ptr<float>(y);
            float* br = best.ptr<float>(y);
            float* sr = best_sigma.ptr<float>(y);
            for (int x = 0; x < f.cols; ++x)
                if (ar[x] > br[x]) {
                    br[x] = ar[x];
                    sr[x] = float(sigma);
                }
        }
    }
    cv::Mat neighbourhood_max;
    cv::dilate(best, neighbourhood_max, cv::Mat());
    const cv::Mat b = inner(best), s = inner(best_sigma), nmax = inner(neighbourhood_max);
    const double cut = percentile(values_of(b), 0.9);
    std::vector<float> sigmas;
    for (int y = 0; y < b.rows; ++y)
        for (int x = 0; x < b.cols; ++x) {
            const float v = b.at<float>(y, x);
            if (v > 0 && v >= cut && v >= nmax.at<float>(y, x)) sigmas.push_back(s.at<float>(y, x));
        }
    return 2.3548 * percentile(sigmas, 0.5);
}

// Immerkaer (1996): the Laplacian-of-Laplacian mask cancels smooth structure; what is left of
// white noise has a known gain.
double noise_level(const cv::Mat& f) {
    const cv::Mat k = (cv::Mat_<float>(3, 3) << 1, -2, 1, -2, 4, -2, 1, -2, 1);
    cv::Mat r;
    cv::filter2D(f, r, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    const cv::Mat in = r(cv::Rect(1, 1, r.cols - 2, r.rows - 2));
    return std::sqrt(CV_PI / 2.0) / 6.0 * cv::mean(cv::abs(in))[0];
}

}  // namespace

RegionStatistics measure_region(const cv::Mat& region) {
    CV_Assert(region.type() == CV_8UC1 && !region.empty());
    cv::Mat g;
    const cv::Size size(kRegionSide, kRegionSide);
    const bool shrinking = region.cols >= size.width && region.rows >= size.height;
    cv::resize(region, g, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat f;
    g.convertTo(f, CV_32F);

    RegionStatistics s;
    cv::Scalar mean, sd;
    cv::meanStdDev(f, mean, sd);
    s.mean = mean[0];
    s.spread = sd[0];
    const double m = std::max(1.0, s.mean);

    // Plane fit: on a centred grid the slopes separate.
    double su = 0, sv = 0, suu = 0, svv = 0;
    for (int y = 0; y < f.rows; ++y)
        for (int x = 0; x < f.cols; ++x) {
            const double u = (x - 0.5 * (f.cols - 1)) / f.cols;
            const double v = (y - 0.5 * (f.rows - 1)) / f.rows;
            const double value = f.at<float>(y, x) - s.mean;
            su += u * value;
            sv += v * value;
            suu += u * u;
            svv += v * v;
        }
    const double bu = su / suu, bv = sv / svv;
    s.gradient = 100.0 * std::hypot(bu, bv) / m;
    cv::Mat plane(f.size(), CV_32F);
    for (int y = 0; y < f.rows; ++y)
        for (int x = 0; x < f.cols; ++x)
            plane.at<float>(y, x) = float(s.mean + bu * (x - 0.5 * (f.cols - 1)) / f.cols +
                                          bv * (y - 0.5 * (f.rows - 1)) / f.rows);
    // The plane first, so that the blur's mirrored border does not bend it.
    s.unevenness = 100.0 * sd_of(inner(blurred(f - plane, 8.0))) / m;

    const cv::Mat surround = blurred(f, 6.0);
    const cv::Mat line = blurred(f, 1.0);
    cv::Mat depth = (surround - line) / cv::max(surround, 1.0);
    s.vein_contrast = 100.0 * percentile(values_of(inner(depth)), 0.95);
    s.vein_width = dominant_line_width(f);
    s.fine_texture = 100.0 * sd_of(inner(blurred(f, 0.7) - blurred(f, 2.0))) / m;
    s.noise = noise_level(f);

    cv::Mat laplacian;
    cv::Laplacian(g, laplacian, CV_32F, 1);
    s.sharpness = cv::mean(cv::abs(laplacian))[0];
    s.saturated = 100.0 * cv::countNonZero(g >= 250) / double(g.total());
    return s;
}

const std::vector<std::string>& statistic_names() {
    static const std::vector<std::string> names = {
        "mean grey", "spread (sd)", "gradient %", "unevenness %", "vein contrast %",
        "vein width px", "fine texture %", "noise (grey)", "sharpness", "saturated %"};
    return names;
}

Summary summarise(const std::string& name, const std::vector<RegionStatistics>& regions) {
    Summary out;
    out.name = name;
    out.count = regions.size();
    auto column = [&](double RegionStatistics::*field) {
        std::vector<float> v;
        for (const auto& r : regions) v.push_back(float(r.*field));
        out.percentiles.push_back({percentile(v, 0.1), percentile(v, 0.5), percentile(v, 0.9)});
    };
    for (auto field : {&RegionStatistics::mean, &RegionStatistics::spread,
                       &RegionStatistics::gradient, &RegionStatistics::unevenness,
                       &RegionStatistics::vein_contrast, &RegionStatistics::vein_width,
                       &RegionStatistics::fine_texture, &RegionStatistics::noise,
                       &RegionStatistics::sharpness, &RegionStatistics::saturated})
        column(field);
    return out;
}

}  // namespace xvpalm::roistats
