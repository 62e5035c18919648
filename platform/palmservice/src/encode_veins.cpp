#include "encode_veins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine_params.h"

namespace xvirpalm {
namespace {

constexpr double kPi = 3.14159265358979323846;

// An even Gabor kernel at angle theta is the envelope e(x)e(y) times cos(u x + v y), which is
// cos(u x)cos(v y) - sin(u x)sin(v y): two separable filters, less the envelope (separable too)
// in proportion to make it zero-mean. Filtering by rows and columns costs a fraction of the 2-D
// kernel's work, and the envelope's answer is shared by the six orientations.
struct SeparableGabor {
    cv::Mat cos_x, cos_y, sin_x, sin_y;  // 1-D taps (columns, CV_32F)
    double dc = 0.0;                     // the envelope's share taken away (zero mean)
    double norm = 1.0;                   // the 2-D kernel's L1 norm / 2: unit answer to a step
};

struct GaborBank {
    cv::Mat envelope;  // 1-D Gaussian taps, the same along both axes
    std::array<SeparableGabor, params::kOrientations> filters;
};

GaborBank make_bank(const params::GaborScale& scale) {
    GaborBank bank;
    const int r = int(std::ceil(2 * scale.sigma));
    const int n = 2 * r + 1;
    bank.envelope.create(n, 1, CV_32F);
    for (int t = -r; t <= r; ++t)
        bank.envelope.at<float>(t + r) = float(std::exp(-t * t / (2 * scale.sigma * scale.sigma)));
    for (int k = 0; k < params::kOrientations; ++k) {
        // Orientation of the line the filter looks for; the wave runs across it.
        const double theta = k * kPi / params::kOrientations;
        const double u = -2 * kPi * std::sin(theta) / scale.wavelength;
        const double v = 2 * kPi * std::cos(theta) / scale.wavelength;
        SeparableGabor& f = bank.filters[k];
        f.cos_x.create(n, 1, CV_32F);
        f.cos_y.create(n, 1, CV_32F);
        f.sin_x.create(n, 1, CV_32F);
        f.sin_y.create(n, 1, CV_32F);
        for (int t = -r; t <= r; ++t) {
            const double e = bank.envelope.at<float>(t + r);
            f.cos_x.at<float>(t + r) = float(e * std::cos(u * t));
            f.sin_x.at<float>(t + r) = float(e * std::sin(u * t));
            f.cos_y.at<float>(t + r) = float(e * std::cos(v * t));
            f.sin_y.at<float>(t + r) = float(e * std::sin(v * t));
        }
        // The 2-D kernel, only to find its mean and norm.
        const cv::Mat g = f.cos_y * f.cos_x.t() - f.sin_y * f.sin_x.t();
        const cv::Mat envelope = bank.envelope * bank.envelope.t();
        f.dc = cv::sum(g)[0] / cv::sum(envelope)[0];
        f.norm = cv::norm(g - envelope * f.dc, cv::NORM_L1) / 2;
    }
    return bank;
}

const std::array<GaborBank, params::kGaborScaleCount>& gabor_banks() {
    static const auto banks = [] {
        std::array<GaborBank, params::kGaborScaleCount> all;
        for (int s = 0; s < params::kGaborScaleCount; ++s) all[s] = make_bank(params::kGaborScales[s]);
        return all;
    }();
    return banks;
}

cv::Mat filtered(const cv::Mat& image, const cv::Mat& along_x, const cv::Mat& along_y) {
    cv::Mat out;
    cv::sepFilter2D(image, out, CV_32F, along_x, along_y, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    return out;
}

cv::Mat cell_average(const cv::Mat& image) {
    cv::Mat cells;
    cv::resize(image, cells, cv::Size(VeinCode::kCols, VeinCode::kRows), 0, 0, cv::INTER_AREA);
    return cells;
}

void draw_code(const StageHook* hook, const cv::Mat& winners, const cv::Mat& valid) {
    if (hook == nullptr || !*hook) return;
    cv::Mat planes(VeinCode::kRows, VeinCode::kCols * VeinCode::kPlanes, CV_8U);
    for (int y = 0; y < VeinCode::kRows; ++y)
        for (int x = 0; x < VeinCode::kCols; ++x)
            for (int p = 0; p < VeinCode::kPlanes; ++p)
                planes.at<uchar>(y, p * VeinCode::kCols + x) =
                    (orientation_bits(winners.at<uchar>(y, x)) >> p & 1u) ? 255 : 0;
    cv::Mat big;
    cv::resize(planes, big, planes.size() * 4, 0, 0, cv::INTER_NEAREST);
    show_stage(hook, "code", big);
    cv::resize(valid, big, valid.size() * 4, 0, 0, cv::INTER_NEAREST);
    show_stage(hook, "mask", big);
}

}  // namespace

EncodedVeins encode_veins(const cv::Mat& enhanced, const cv::Mat& roi, const cv::Mat& on_hand,
                          const StageHook* hook) {
    EncodedVeins out;
    // Pixels that carry texture: on the hand, neither saturated nor black.
    out.usable = on_hand & (roi < params::kSaturatedLevel) & (roi > params::kDarkLevel);
    cv::Mat usable_cells = cell_average(out.usable);  // share of usable pixels, 0..255

    // Each scale's answers count in units of that scale's typical strongest answer on the
    // usable cells, so that neither scale outvotes the other by the region's spectrum alone.
    std::array<cv::Mat, params::kOrientations> answers;
    // Made by the constructor, not Mat::zeros: OpenCV makes the expression behind zeros() on
    // first use without a lock that ThreadSanitizer can see, and extractions run side by side.
    for (auto& a : answers) a = cv::Mat(VeinCode::kRows, VeinCode::kCols, CV_32F, cv::Scalar(0));
    const cv::Mat full_cells = usable_cells == 255;
    for (const GaborBank& bank : gabor_banks()) {
        std::array<cv::Mat, params::kOrientations> scale_answers;
        cv::Mat strongest;
        const cv::Mat flat = filtered(enhanced, bank.envelope, bank.envelope);
        for (int k = 0; k < params::kOrientations; ++k) {
            const SeparableGabor& f = bank.filters[k];
            const cv::Mat response = (filtered(enhanced, f.cos_x, f.cos_y) -
                                      filtered(enhanced, f.sin_x, f.sin_y) - flat * f.dc) /
                                     f.norm;
            scale_answers[k] = cell_average(response);
            strongest = k == 0 ? cv::abs(scale_answers[k]) : cv::max(strongest, cv::abs(scale_answers[k]));
        }
        const double typical = cv::countNonZero(full_cells) > 0 ? cv::mean(strongest, full_cells)[0]
                                                                : cv::mean(strongest)[0];
        if (typical <= 0) continue;  // a flat region: every answer is zero
        for (int k = 0; k < params::kOrientations; ++k) answers[k] += scale_answers[k] / typical;
    }

    cv::Mat winners(VeinCode::kRows, VeinCode::kCols, CV_8U);
    cv::Mat strength(VeinCode::kRows, VeinCode::kCols, CV_32F);
    for (int y = 0; y < VeinCode::kRows; ++y) {
        for (int x = 0; x < VeinCode::kCols; ++x) {
            // A dark line answers an even filter negatively: the winner is the most negative.
            int best = 0;
            float low = answers[0].at<float>(y, x);
            for (int k = 1; k < params::kOrientations; ++k) {
                const float a = answers[k].at<float>(y, x);
                if (a < low) { low = a; best = k; }
            }
            winners.at<uchar>(y, x) = uchar(best);
            strength.at<float>(y, x) = std::abs(low);
        }
    }

    std::vector<float> on_hand_strength;
    for (int y = 0; y < VeinCode::kRows; ++y)
        for (int x = 0; x < VeinCode::kCols; ++x)
            if (usable_cells.at<uchar>(y, x) == 255) on_hand_strength.push_back(strength.at<float>(y, x));
    double typical = 0;
    if (!on_hand_strength.empty()) {
        auto mid = on_hand_strength.begin() + on_hand_strength.size() / 2;
        std::nth_element(on_hand_strength.begin(), mid, on_hand_strength.end());
        typical = *mid;
    }

    cv::Mat valid(VeinCode::kRows, VeinCode::kCols, CV_8U, cv::Scalar(0));
    int valid_cells = 0;
    for (int y = 0; y < VeinCode::kRows; ++y) {
        for (int x = 0; x < VeinCode::kCols; ++x) {
            const bool ok = usable_cells.at<uchar>(y, x) == 255 &&
                            strength.at<float>(y, x) > params::kMinResponseShare * typical;
            const std::uint32_t bits = orientation_bits(winners.at<uchar>(y, x));
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                out.code.code[p][y] |= VeinCode::Row(bits >> p & 1u) << x;
                if (ok) out.code.valid[p][y] |= VeinCode::Row(1) << x;
            }
            if (ok) { valid.at<uchar>(y, x) = 255; ++valid_cells; }
        }
    }
    out.valid_share = valid_cells / double(VeinCode::kRows * VeinCode::kCols);
    draw_code(hook, winners, valid);
    return out;
}

}  // namespace xvirpalm
