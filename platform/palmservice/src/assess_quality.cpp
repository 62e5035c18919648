#include "assess_quality.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine_params.h"

namespace xvirpalm {
namespace {

double ramp(double value, double low, double high) {
    return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

// Mean absolute answer of a difference of Gaussians over the usable pixels.
double band_energy(const cv::Mat& grey, const double (&sigmas)[2], const cv::Mat& usable) {
    cv::Mat narrow, wide;
    cv::GaussianBlur(grey, narrow, cv::Size(0, 0), sigmas[0], 0, cv::BORDER_REFLECT);
    cv::GaussianBlur(grey, wide, cv::Size(0, 0), sigmas[1], 0, cv::BORDER_REFLECT);
    return cv::mean(cv::abs(narrow - wide), usable)[0];
}

}  // namespace

RegionContrast measure_contrast(const cv::Mat& roi, const cv::Mat& usable) {
    RegionContrast c;
    if (cv::countNonZero(usable) == 0) return c;
    cv::Mat grey;
    roi.convertTo(grey, CV_32F);
    cv::Scalar mean, sd;
    cv::meanStdDev(grey, mean, sd, usable);
    c.spread = sd[0];
    const double vein = band_energy(grey, params::kVeinBandSigmas, usable);
    c.fine_share = vein > 0 ? band_energy(grey, params::kFineBandSigmas, usable) / vein : 0.0;
    return c;
}

Quality assess_quality(double palm_brightness, const cv::Mat& roi, const cv::Mat& on_hand,
                       const EncodedVeins& veins, int min_quality) {
    Quality q;
    const int hand_pixels = cv::countNonZero(on_hand);
    const cv::Mat saturated_mask = on_hand & (roi >= params::kSaturatedLevel);
    const int saturated = cv::countNonZero(saturated_mask);
    const double saturated_share = hand_pixels > 0 ? saturated / double(hand_pixels) : 1.0;

    // Fine detail (skin texture, the edges of veins) goes first when the hand moves or is out of
    // focus; judged against the region's own vein band, so gain and brightness do not matter.
    q.contrast = measure_contrast(roi, veins.usable);

    const double brightness = ramp(palm_brightness, params::kMinPalmBrightness, 140.0);
    const double sharpness =
        ramp(q.contrast.fine_share, params::kMinFineShare, params::kFineShareForFullQuality);
    const double coverage = ramp(veins.valid_share, 0.3, 0.9);
    const double unsaturated = 1.0 - ramp(saturated_share, 0.0, params::kMaxSaturatedShare);
    q.score = int(std::lround(100.0 * (0.15 + 0.85 * brightness) * (0.4 + 0.6 * sharpness) *
                              coverage * (0.5 + 0.5 * unsaturated)));
    q.score = std::clamp(q.score, 0, 100);

    if (saturated_share > params::kMaxSaturatedShare) q.status = XVIRPALM_ERR_SATURATED;
    else if (q.contrast.spread < params::kMinRegionContrast ||
             q.contrast.fine_share < params::kMinFineShare)
        q.status = XVIRPALM_ERR_BLURRED;
    else if (q.score < min_quality) q.status = XVIRPALM_ERR_LOW_QUALITY;
    return q;
}

}  // namespace xvirpalm
