// What the camera adds to the scene: the scanner's uneven near-infrared illumination, a faint
// background glow, and signal-dependent sensor noise.
#pragma once

#include <cstdint>

namespace xvpalm::render {

struct Lighting {
    double gain = 1.0;      // strength of the light on the hand
    double light_dx = 0.0;  // gradient across the frame, -1 .. 1
    double light_dy = 0.0;
};

// Turns reflectance (0..255 per pixel, in place in `frame`) into grey levels under `light`, with
// noise drawn from `noise_seed`. A null `frame` or a non-positive size does nothing.
void expose(std::uint8_t* frame, int width, int height, const Lighting& light,
            std::uint64_t noise_seed);

}  // namespace xvpalm::render
