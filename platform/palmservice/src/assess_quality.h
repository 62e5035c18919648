// Stage 5: is the palm good enough to code? Quality 0..100 and the refusal, if any.
#pragma once

#include <opencv2/core.hpp>

#include "encode_veins.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

struct Quality {
    XvIRPalmError status = XVIRPALM_OK;
    int score = 0;  // 0..100
};

// Refuses a saturated palm or one without sharp vein texture, then rates what is left by
// brightness (`palm_brightness`: the palm's mean grey level), sharpness and the share of usable
// code; below `min_quality` is refused too.
Quality assess_quality(double palm_brightness, const cv::Mat& roi, const cv::Mat& on_hand,
                       const EncodedVeins& veins, int min_quality);

}  // namespace xvirpalm
