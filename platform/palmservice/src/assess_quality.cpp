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

// Share of the code grid's cells that burning takes: a cell with any saturated pixel carries
// no code (the encoder codes only cells whose every pixel is usable).
double burnt_cell_share(const cv::Mat& saturated_mask) {
    cv::Mat cells;
    cv::resize(saturated_mask, cells, cv::Size(VeinCode::kCols, VeinCode::kRows), 0, 0, cv::INTER_AREA);
    return cv::countNonZero(cells) / double(cells.total());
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
    // How well the part that is not burnt out codes: the burnt part counts once, below, and
    // not a second time as cells missing from the code.
    const double unburnt_cells = 1.0 - burnt_cell_share(saturated_mask);
    const double coverage =
        unburnt_cells > 0 ? ramp(veins.valid_share / unburnt_cells, 0.3, 0.9) : 0.0;
    const double unsaturated = 1.0 - ramp(saturated_share, 0.0, params::kMaxSaturatedShare);
    const double unburnt_quality =
        100.0 * (0.15 + 0.85 * brightness) * (0.4 + 0.6 * sharpness) * coverage;
    q.score = std::clamp(int(std::lround(unburnt_quality * (0.5 + 0.5 * unsaturated))), 0, 100);

    // Too much burnt out to code: over the share the square may lose, or so much that the code
    // left is too small to tell palms apart.
    if (saturated_share > params::kMaxSaturatedShare ||
        (saturated > 0 && veins.valid_share < params::kMinValidShareLeft))
        q.status = XVIRPALM_ERR_SATURATED;
    else if (q.contrast.spread < params::kMinRegionContrast ||
             q.contrast.fine_share < params::kMinFineShare)
        q.status = XVIRPALM_ERR_BLURRED;
    // Below the minimum only for what is burnt out: the cause is the burning.
    else if (q.score < min_quality)
        q.status = unburnt_quality >= min_quality ? XVIRPALM_ERR_SATURATED : XVIRPALM_ERR_LOW_QUALITY;
    return q;
}

}  // namespace xvirpalm
