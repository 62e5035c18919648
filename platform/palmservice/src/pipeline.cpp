#include "pipeline.h"

#include "assess_quality.h"
#include "cut_roi.h"
#include "detect_hand.h"
#include "encode_veins.h"
#include "enhance_roi.h"

#include <opencv2/imgproc.hpp>

#include "engine_params.h"

namespace xvirpalm {
namespace {

// The stages a region shares with every other once it is cut out and normalised.
void code_region(const cv::Mat& roi, const cv::Mat& on_hand, double brightness, int min_quality,
                 const StageHook* hook, Extraction& out) {
    const cv::Mat enhanced = enhance_roi(roi, hook);
    const EncodedVeins veins = encode_veins(enhanced, roi, on_hand, hook);
    const Quality quality = assess_quality(brightness, roi, on_hand, veins, min_quality);
    out.quality = quality.score;
    out.status = quality.status;
    out.code = veins.code;
}

}  // namespace

Extraction extract_code(const FrameView& frame, int min_quality, const StageHook* hook) {
    Extraction out;
    const HandDetection hand = detect_hand(frame, hook);
    if (hand.status != XVIRPALM_OK) {
        out.status = hand.status;
        return out;
    }
    const PalmRegion region = cut_roi(frame, hand, hook);
    out.corners = region.corners;
    out.has_outline = true;
    if (region.status != XVIRPALM_OK) {
        out.status = region.status;
        return out;
    }
    code_region(region.image, region.on_hand, hand.brightness, min_quality, hook, out);
    return out;
}

Extraction extract_roi_code(const cv::Mat& roi, int min_quality, const StageHook* hook) {
    CV_Assert(roi.type() == CV_8UC1 && !roi.empty());
    Extraction out;
    // Area averaging when shrinking, as the frame's region is made (warped at twice the size,
    // then averaged down); a small region is interpolated up.
    const cv::Size size(params::kRoiSize, params::kRoiSize);
    cv::Mat scaled;
    const bool shrinking = roi.cols >= size.width && roi.rows >= size.height;
    cv::resize(roi, scaled, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    show_stage(hook, "roi", scaled);
    // The whole region is palm; its saturated and black parts are masked by the encoder.
    const cv::Mat on_hand(size, CV_8U, cv::Scalar(255));
    code_region(scaled, on_hand, cv::mean(scaled)[0], min_quality, hook, out);
    return out;
}

}  // namespace xvirpalm
