// What the scanner sees: one implementation per kind of source, behind one capture path.
#pragma once

#include <cstdint>
#include <memory>

#include "source_setting.h"

namespace xvpalm::sim {

struct FrameRequest {
    int width = 0;
    int height = 0;
    double seconds = 0;        // since the source was chosen
    std::uint64_t frame = 0;   // frames of this source captured before this one
    std::uint64_t noise_seed = 0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Writes width x height bytes to `out`; returns the synthetic person shown, 0 for none.
    // Safe to call from several threads at once.
    virtual std::uint32_t render(const FrameRequest& request, std::uint8_t* out) = 0;
};

// The source for `setting`; `presentation` tells one choice of the source from the next (a palm
// enters with a new pose each time). Null for a replay folder without images.
std::unique_ptr<FrameSource> make_frame_source(const SourceSetting& setting, std::uint32_t presentation);

}  // namespace xvpalm::sim
