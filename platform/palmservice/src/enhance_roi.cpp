/*
 * Smooths a palm region in float and offers the stage hook a stretched 8-bit view.
 */
#include "enhance_roi.h"

#include <opencv2/imgproc.hpp>

#include "engine_params.h"

namespace xvirpalm {

cv::Mat enhance_roi(const cv::Mat& roi, const StageHook* hook) {
    cv::Mat enhanced;
    roi.convertTo(enhanced, CV_32F);
    cv::GaussianBlur(enhanced, enhanced, cv::Size(0, 0), params::kEnhanceSigma);
    if (hook != nullptr && *hook) {
        cv::Mat view;
        // The stretch touches only the view; the returned floats keep their grey levels.
        cv::normalize(enhanced, view, 0, 255, cv::NORM_MINMAX, CV_8U);
        show_stage(hook, "enhanced", view);
    }
    return enhanced;
}

}  // namespace xvirpalm
