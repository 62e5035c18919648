// How a sample's frame becomes a template: through the engine's extraction call on a full frame,
// or (for images that are already regions of interest) straight into the encoder.
#pragma once

#include "engine_client.h"
#include "sample_source.h"

namespace xvpalm::eval {

class Extractor {
public:
    virtual ~Extractor() = default;
    // Full frames need the engine started at their size.
    virtual bool needs_frame_size() const = 0;
    // `type` 1 = registration, 2 = comparison. Called from many threads at once.
    virtual ExtractOutcome extract(Frame& frame, int type) const = 0;
};

class FrameExtractor : public Extractor {
public:
    bool needs_frame_size() const override { return true; }
    ExtractOutcome extract(Frame& frame, int type) const override {
        return EngineClient::extract(frame.pixels.data(), type);
    }
};

// Images that are already regions of interest, at whatever size they come: no frame size, no
// detection.
class RoiExtractor : public Extractor {
public:
    bool needs_frame_size() const override { return false; }
    ExtractOutcome extract(Frame& frame, int type) const override {
        return EngineClient::extract_roi(frame.pixels.data(), frame.width, frame.height, type);
    }
};

}  // namespace xvpalm::eval
