// What the camera adds to the scene: the scanner's uneven near-infrared illumination, a faint
// background glow, and signal-dependent sensor noise.
#pragma once

#include <cstdint>

namespace xvpalm::render {

struct Lighting {
    double gain = 1.0;      // strength of the light on the hand
    double light_dx = 0.0;  // gradient across the frame, -1 .. 1
    double light_dy = 0.0;
    // A tilted hand is nearer the light on one side: relative change of brightness per pixel
    // away from the point (near_x, near_y).
    double slope_x = 0.0, slope_y = 0.0;
    double near_x = 0.0, near_y = 0.0;
    double noise = 1.0;     // multiple of the sensor's own noise
};

// Turns reflectance (0..255 per pixel, in place in `frame`) into grey levels under `light`, with
// noise drawn from `noise_seed`. `glare`, when not null, is light reflected off the skin
// (width x height, 255 = as bright again as the lit skin at the frame centre). A null `frame`
// or a non-positive size does nothing.
void expose(std::uint8_t* frame, int width, int height, const Lighting& light,
            std::uint64_t noise_seed, const std::uint8_t* glare = nullptr);

}  // namespace xvpalm::render
