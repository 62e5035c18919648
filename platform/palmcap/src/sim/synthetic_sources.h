// Sources drawn by the palm renderer: the demo cycle, one person holding still, an empty scanner.
#pragma once

#include "frame_source.h"

namespace xvpalm::sim {

// No palm for 2 s, then person k for 8 s (entering with a new pose, hovering, leaving), then
// the next person; people 1..8 in turn, with a new pose each round.
class DemoSource : public FrameSource {
public:
    static constexpr double kEmptySeconds = 2.0;
    static constexpr double kPalmSeconds = 8.0;
    static constexpr std::uint32_t kPeople = 8;

    explicit DemoSource(std::uint32_t presentation) : presentation_(presentation) {}
    std::uint32_t render(const FrameRequest& request, std::uint8_t* out) override;

private:
    std::uint32_t presentation_;
};

// One person holds still over the scanner: the pose of this presentation, with hover tremble.
class SubjectSource : public FrameSource {
public:
    SubjectSource(std::uint32_t person, std::uint32_t presentation)
        : person_(person), presentation_(presentation) {}
    std::uint32_t render(const FrameRequest& request, std::uint8_t* out) override;

private:
    std::uint32_t person_;
    std::uint32_t presentation_;
};

class EmptySource : public FrameSource {
public:
    std::uint32_t render(const FrameRequest& request, std::uint8_t* out) override;
};

}  // namespace xvpalm::sim
