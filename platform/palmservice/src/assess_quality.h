// Stage 5: is the palm good enough to code? Quality 0..100 and the refusal, if any.
#pragma once

#include <opencv2/core.hpp>

#include "encode_veins.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

// The region's contrast as its own measure: what the blur refusal judges.
struct RegionContrast {
    double spread = 0.0;      // grey-level standard deviation of the usable pixels
    double fine_share = 0.0;  // fine band / vein band (params::kFineBandSigmas, kVeinBandSigmas)
};

RegionContrast measure_contrast(const cv::Mat& roi, const cv::Mat& usable);

struct Quality {
    XvIRPalmError status = XVIRPALM_OK;
    int score = 0;  // 0..100
    RegionContrast contrast;
};

// Refuses a saturated palm, a flat one or one without fine detail for its contrast (blurred),
// then rates it by brightness (`palm_brightness`: the palm's mean grey level), fine detail, the
// share of usable code in the part not burnt out, and the burnt share; below `min_quality` is
// refused too, as SATURATED when the rest alone would have passed.
Quality assess_quality(double palm_brightness, const cv::Mat& roi, const cv::Mat& on_hand,
                       const EncodedVeins& veins, int min_quality);

}  // namespace xvirpalm
