// Sources drawn by the palm renderer: the demo cycle, one person holding still, an empty scanner.
#pragma once

#include <mutex>

#include "frame_source.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::sim {

// The entry pose of one presentation at one frame size, worked out once: fitting a hand into
// the frame costs more than the rest of a frame's pose.
class EntryPoseCache {
public:
    explicit EntryPoseCache(render::Difficulty difficulty) : difficulty_(difficulty) {}
    render::Pose get(std::uint32_t person, std::uint32_t presentation, int width, int height);

private:
    const render::Difficulty difficulty_;
    std::mutex mutex_;
    bool valid_ = false;
    std::uint32_t person_ = 0, presentation_ = 0;
    int width_ = 0, height_ = 0;
    render::Pose pose_;
};

// No palm for 2 s, then person k for 8 s (entering with a new pose, hovering, leaving), then
// the next person; people 1..8 in turn, with a new pose each round.
class DemoSource : public FrameSource {
public:
    static constexpr double kEmptySeconds = 2.0;
    static constexpr double kPalmSeconds = 8.0;
    static constexpr std::uint32_t kPeople = 8;

    DemoSource(std::uint32_t presentation, render::Difficulty difficulty)
        : presentation_(presentation), poses_(difficulty) {}
    RenderResult render(const FrameRequest& request, std::uint8_t* out) override;

private:
    std::uint32_t presentation_;
    EntryPoseCache poses_;
};

// One person holds still over the scanner: the pose of this presentation, with hover tremble.
class SubjectSource : public FrameSource {
public:
    SubjectSource(std::uint32_t person, std::uint32_t presentation, render::Difficulty difficulty)
        : person_(person), presentation_(presentation), poses_(difficulty) {}
    RenderResult render(const FrameRequest& request, std::uint8_t* out) override;

private:
    std::uint32_t person_;
    std::uint32_t presentation_;
    EntryPoseCache poses_;
};

class EmptySource : public FrameSource {
public:
    RenderResult render(const FrameRequest& request, std::uint8_t* out) override;
};

}  // namespace xvpalm::sim
