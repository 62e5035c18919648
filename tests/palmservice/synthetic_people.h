// Frames of synthetic people for the engine's tests. Tests use people 1..999; the calibration
// uses 100000 and up, so the tests never see the people the scale was tuned on.
#pragma once

#include <cstdint>
#include <vector>

#include "xvpalm/palm_render.h"

namespace xvirpalm::testing {

constexpr int kWidth = 480, kHeight = 640;

inline std::vector<std::uint8_t> render(std::uint32_t person, const xvpalm::render::Pose& pose,
                                        std::uint64_t noise = 1) {
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight);
    xvpalm::render::render_palm(person, pose, noise, kWidth, kHeight, frame.data());
    return frame;
}

// Easy conditions: the engine's tests need palms that a sound engine always recognises.
inline xvpalm::render::Pose pose_of(std::uint32_t person, std::uint32_t presentation) {
    return xvpalm::render::entry_pose(person, presentation, kWidth, kHeight,
                                      xvpalm::render::Difficulty::easy);
}

inline std::vector<std::uint8_t> presentation(std::uint32_t person, std::uint32_t presentation) {
    return render(person, pose_of(person, presentation), 1000 + presentation);
}

}  // namespace xvirpalm::testing
