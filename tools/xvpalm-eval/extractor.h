// How a sample's frame becomes a template: through the engine's extraction call on a full frame,
// or (for images that are already regions of interest) straight into the encoder. Each also
// says which region the reference method codes for it.
#pragma once

#include "engine_client.h"
#include "outline_region.h"
#include "reference_code.h"
#include "sample_source.h"

namespace xvpalm::eval {

class Extractor {
public:
    virtual ~Extractor() = default;
    // Full frames need the engine started at their size.
    virtual bool needs_frame_size() const = 0;
    // `type` 1 = registration, 2 = comparison. Called from many threads at once.
    virtual ExtractOutcome extract(Frame& frame, int type) const = 0;
    // The region the reference method codes for `frame`, given the engine's extraction from it;
    // false when there is none.
    virtual bool reference_region(const Frame& frame, const ExtractOutcome& extraction,
                                  OutlineRegion& region) const = 0;
};

// A full frame: the region is cut at the outline the engine reports, so the reference shares the
// engine's placement; a frame the engine did not place gives none.
class FrameExtractor : public Extractor {
public:
    bool needs_frame_size() const override { return true; }
    ExtractOutcome extract(Frame& frame, int type) const override {
        return EngineClient::extract(frame.pixels.data(), type);
    }
    bool reference_region(const Frame& frame, const ExtractOutcome& extraction,
                          OutlineRegion& region) const override {
        if (extraction.status != 0) return false;
        const cv::Mat image(frame.height, frame.width, CV_8UC1,
                            const_cast<std::uint8_t*>(frame.pixels.data()));
        region = cut_outline_region(image, extraction.outline, reference::kRegionSide);
        return !region.image.empty();
    }
};

// Images that are already regions of interest, at whatever size they come: no frame size, no
// detection; the reference codes the region as given, whatever the engine made of it.
class RoiExtractor : public Extractor {
public:
    bool needs_frame_size() const override { return false; }
    ExtractOutcome extract(Frame& frame, int type) const override {
        return EngineClient::extract_roi(frame.pixels.data(), frame.width, frame.height, type);
    }
    bool reference_region(const Frame& frame, const ExtractOutcome&,
                          OutlineRegion& region) const override {
        if (frame.pixels.empty()) return false;
        region.image = cv::Mat(frame.height, frame.width, CV_8UC1,
                               const_cast<std::uint8_t*>(frame.pixels.data())).clone();
        region.inside = cv::Mat();
        return true;
    }
};

}  // namespace xvpalm::eval
