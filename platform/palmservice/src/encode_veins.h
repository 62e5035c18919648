// Stage 4: the binary vein code from a bank of zero-mean Gabor filters.
#pragma once

#include <opencv2/core.hpp>

#include "stage_hook.h"
#include "vein_code.h"

namespace xvirpalm {

struct EncodedVeins {
    VeinCode code;
    double valid_share = 0.0; // share of cells that carry a valid code
    cv::Mat usable;           // ROI pixels that carry texture: on the hand, neither saturated
                              // nor black (the quality stage judges contrast over them too)
};

// Each cell takes the orientation whose filter answers most strongly to a dark line (a vein)
// there. Cells off the hand, saturated, too dark or without texture are marked invalid.
EncodedVeins encode_veins(const cv::Mat& enhanced, const cv::Mat& roi, const cv::Mat& on_hand,
                          const StageHook* hook = nullptr);

}  // namespace xvirpalm
