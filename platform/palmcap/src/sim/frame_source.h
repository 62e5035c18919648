// What the scanner sees: one implementation per kind of source, behind one capture path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "settings.h"
#include "source_setting.h"
#include "xvpalmcap_sim.h"

namespace xvpalm::sim {

struct FrameRequest {
    int width = 0;
    int height = 0;
    double seconds = 0;        // since the source was chosen
    std::uint64_t frame = 0;   // frames of this source captured before this one
    std::uint64_t noise_seed = 0;
};

// What render() did: wrote a frame showing a synthetic person (0 for none), or failed with a
// negative code of xvpalmcap_sim.h and wrote nothing.
struct RenderResult {
    RenderResult(std::uint32_t shown = 0) : person(shown) {}  // a frame was written
    static RenderResult failed(int code) {
        RenderResult r;
        r.error = code;
        return r;
    }
    std::uint32_t person = 0;
    int error = XVPALMCAP_OK;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Writes width x height bytes to `out`. Safe to call from several threads at once.
    virtual RenderResult render(const FrameRequest& request, std::uint8_t* out) = 0;

    // Sources that read a file or a device hold it only while the scanner is open: start() when
    // it opens (a negative code, and `why` for a person, when the source cannot be had), stop()
    // when it closes. Drawn sources need neither.
    virtual int start(std::string& /*why*/) { return XVPALMCAP_OK; }
    virtual void stop() {}
    // The size of the source's own frames, once started; none for sources drawn at any size.
    virtual std::optional<FrameSize> own_size() const { return std::nullopt; }
    // Whether the device behind the source is there (a camera may be unplugged).
    virtual bool present() const { return true; }
    // The serial number the device tells; empty when it has none.
    virtual std::string serial() const { return {}; }
};

// The source for `setting`; `presentation` tells one choice of the source from the next (a palm
// enters with a new pose each time). Synthetic people come at the setting's difficulty
// (realistic when it names none). Null for a replay folder without images.
std::unique_ptr<FrameSource> make_frame_source(const SourceSetting& setting, std::uint32_t presentation);

}  // namespace xvpalm::sim
