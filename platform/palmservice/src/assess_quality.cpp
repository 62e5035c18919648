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

}  // namespace

Quality assess_quality(double palm_brightness, const cv::Mat& roi, const cv::Mat& on_hand,
                       const EncodedVeins& veins, int min_quality) {
    Quality q;
    const int hand_pixels = cv::countNonZero(on_hand);
    const int saturated = cv::countNonZero(on_hand & (roi >= params::kSaturatedLevel));
    const double saturated_share = hand_pixels > 0 ? saturated / double(hand_pixels) : 1.0;

    // Fine detail (skin texture, sensor grain) goes first when the hand moves or is out of
    // focus; the vein code's coarse answer alone would still pass a smeared palm.
    cv::Mat laplacian;
    cv::Laplacian(roi, laplacian, CV_32F, 1);
    const double fine_detail = hand_pixels > 0 ? cv::mean(cv::abs(laplacian), on_hand)[0] : 0.0;

    const double brightness = ramp(palm_brightness, params::kMinPalmBrightness, 140.0);
    const double sharpness = ramp(veins.sharpness, params::kMinSharpness,
                                  params::kSharpnessForFullQuality);
    const double coverage = ramp(veins.valid_share, 0.3, 0.9);
    const double unsaturated = 1.0 - ramp(saturated_share, 0.0, params::kMaxSaturatedShare);
    q.score = int(std::lround(100.0 * (0.15 + 0.85 * brightness) * (0.4 + 0.6 * sharpness) *
                              coverage * (0.5 + 0.5 * unsaturated)));
    q.score = std::clamp(q.score, 0, 100);

    if (saturated_share > params::kMaxSaturatedShare) q.status = XVIRPALM_ERR_SATURATED;
    else if (veins.sharpness < params::kMinSharpness || fine_detail < params::kMinFineDetail)
        q.status = XVIRPALM_ERR_BLURRED;
    else if (q.score < min_quality) q.status = XVIRPALM_ERR_LOW_QUALITY;
    return q;
}

}  // namespace xvirpalm
