// Stage 3: enhancement of the ROI before coding.
#pragma once

#include <opencv2/core.hpp>

#include "stage_hook.h"

namespace xvirpalm {

// A float copy of the ROI with the sensor noise smoothed away. Brightness and contrast stay:
// the zero-mean filters and the winner-take-all code do not see them.
cv::Mat enhance_roi(const cv::Mat& roi, const StageHook* hook = nullptr);

}  // namespace xvirpalm
