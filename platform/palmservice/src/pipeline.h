// The whole extraction: frame -> hand -> ROI -> enhancement -> vein code -> quality; or, for a
// region of interest given as such, the last three stages.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "frame_view.h"
#include "stage_hook.h"
#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

struct Extraction {
    XvIRPalmError status = XVIRPALM_ERR_NO_PALM;
    VeinCode code;
    int quality = 0;
    bool has_outline = false;                    // corners are set (the palm was placed)
    std::array<cv::Point2d, 4> corners{};        // frame pixels, joined 0-1-2-3-0
};

Extraction extract_code(const FrameView& frame, int min_quality, const StageHook* hook = nullptr);

// A region of interest given as an 8-bit grey image of any size, fingers up (as palm-vein data
// sets are often distributed): scaled to the engine's region, then enhanced, coded and rated
// as a frame's region is. No outline: there is no frame.
Extraction extract_roi_code(const cv::Mat& roi, int min_quality, const StageHook* hook = nullptr);

}  // namespace xvirpalm
