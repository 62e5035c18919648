#include "pipeline.h"

#include "assess_quality.h"
#include "cut_roi.h"
#include "detect_hand.h"
#include "encode_veins.h"
#include "enhance_roi.h"

namespace xvirpalm {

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
    const cv::Mat enhanced = enhance_roi(region.image, hook);
    const EncodedVeins veins = encode_veins(enhanced, region.image, region.on_hand, hook);
    const Quality quality = assess_quality(hand, region.image, region.on_hand, veins, min_quality);
    out.quality = quality.score;
    out.status = quality.status;
    out.code = veins.code;
    return out;
}

}  // namespace xvirpalm
