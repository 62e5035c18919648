// The synthetic palm renderer: near-infrared frames of synthetic people.
// Used by the simulated scanner (libxvpalmcap.so), the engine's tests and tools/xvpalm-eval.
// Linked statically (target xvpalm_palm_render); not part of any library's exported surface.
#pragma once

#include <array>
#include <cstdint>

namespace xvpalm::render {

// Where and how a palm is presented to the scanner.
struct Pose {
    double centre_x = 240.0;  // palm centre, frame pixels
    double centre_y = 360.0;
    double angle_deg = 0.0;   // in-plane rotation of the hand; 0 = fingers pointing up
    double scale = 1.0;       // apparent size; 1.0 is the nominal hovering distance
    double gain = 1.0;        // illumination strength (1.0 nominal)
    double light_dx = 0.0;    // illumination gradient across the frame, -1 .. 1
    double light_dy = 0.0;
};

// The pose a person's palm takes when it enters the scanner for the given presentation.
// Deterministic in (person, presentation, width, height); different presentations differ in
// position, rotation (up to +-20 degrees), scale (+-15 %) and lighting, and the palm lies
// wholly inside the frame.
Pose entry_pose(std::uint32_t person, std::uint32_t presentation, int width, int height);

// The small drift and tremble of a hovering hand: the pose at frame `frame` after entry.
Pose hover_pose(const Pose& entry, std::uint32_t person, std::uint32_t presentation,
                std::uint64_t frame);

// Renders one 8-bit grey frame (width x height bytes, rows top-down, no gaps) of `person`'s
// hand at `pose`. The hand shape and vein network depend on `person` alone; `noise_seed`
// selects the sensor noise, so the same arguments always give the same bytes.
void render_palm(std::uint32_t person, const Pose& pose, std::uint64_t noise_seed,
                 int width, int height, std::uint8_t* out);

// An empty scanner: dark background with sensor noise.
void render_empty(std::uint64_t noise_seed, int width, int height, std::uint8_t* out);

// A point in frame pixels.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Where the palm of `person` lies in a frame rendered at `pose`: its four corners in frame
// pixels, in the order index-finger base, little-finger base, wrist on the little-finger side,
// wrist on the thumb side. The truth a palm detector is checked against.
std::array<Point, 4> palm_corners(std::uint32_t person, const Pose& pose, int width, int height);

// Width in pixels of a palm of unit size at scale 1.0 in a frame of this size (palms vary by a
// few per cent from person to person).
double nominal_palm_width(int width, int height);

}  // namespace xvpalm::render
