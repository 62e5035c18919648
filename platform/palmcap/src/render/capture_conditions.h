// What each presentation of a palm brings at each difficulty: how the hand is held (angle,
// distance, tilt, posture, steadiness), how it is lit and exposed, and the state of the skin.
// Drawn from (person, presentation) alone; where the hand lands in the frame is worked out
// afterwards (entry_pose), from the room the frame leaves.
#pragma once

#include <cstdint>

#include "xvpalm/palm_render.h"

namespace xvpalm::render {

struct Presentation {
    Pose pose;                // everything but the centre
    double fx = 0.5;          // where the palm goes in the room left for it, 0 .. 1 across ...
    double fy = 0.5;          // ... and down
    bool whole_hand = true;   // fingers and thumb kept inside the frame too, not only the palm
    double outside = 0.0;     // share of the palm's width pushed out over an edge of the frame
    enum class Edge { left, right, top, bottom } edge = Edge::left;
};

Presentation draw_presentation(std::uint32_t person, std::uint32_t presentation,
                               Difficulty difficulty);

}  // namespace xvpalm::render
