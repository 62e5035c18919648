// Stage 2: the region of interest, a square on the palm cut out rotation- and scale-normalised.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "detect_hand.h"
#include "frame_view.h"
#include "stage_hook.h"

namespace xvirpalm {

struct PalmRegion {
    XvIRPalmError status = XVIRPALM_ERR_NO_PALM;
    // Corners in frame pixels, joined 0-1-2-3-0: top-left, top-right, bottom-right, bottom-left
    // as seen with the fingers up.
    std::array<cv::Point2d, 4> corners{};
    cv::Mat image;   // kRoiSize squared, 8-bit grey
    cv::Mat on_hand; // kRoiSize squared, 255 where the ROI pixel lies on the hand
};

// Cuts the palm's square (place_palm_square: on the finger valleys, else on the palm disc) out
// of the frame, fingers up. Refuses squares that lie too far off the hand or the frame.
PalmRegion cut_roi(const FrameView& frame, const HandDetection& hand,
                   const StageHook* hook = nullptr);

}  // namespace xvirpalm
