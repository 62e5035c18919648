// Frames and codes of synthetic people for the engine's benchmarks (people from 200000 up: the
// tests use 1..999 and 50000.., the calibration 100000..).
#pragma once

#include <cstdint>
#include <vector>

#include "pipeline.h"
#include "xvpalm/palm_render.h"

namespace xvirpalm::bench {

constexpr int kWidth = 480, kHeight = 640;

inline std::vector<std::uint8_t> frame_of(std::uint32_t person, std::uint32_t presentation) {
    std::vector<std::uint8_t> frame(std::size_t(kWidth) * kHeight);
    // Easy conditions: the benchmarks time the engine on palms it always codes.
    const auto pose = xvpalm::render::entry_pose(person, presentation, kWidth, kHeight,
                                                 xvpalm::render::Difficulty::easy);
    xvpalm::render::render_palm(person, pose, 11 + presentation, kWidth, kHeight, frame.data());
    return frame;
}

inline VeinCode code_of(std::uint32_t person, std::uint32_t presentation) {
    auto frame = frame_of(person, presentation);
    return extract_code({frame.data(), kWidth, kHeight}, 0).code;
}

}  // namespace xvirpalm::bench
