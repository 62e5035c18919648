// The synthetic palm renderer: near-infrared frames of synthetic people.
// Used by the simulated scanner (libxvpalmcap.so), the engine's tests and tools/xvpalm-eval.
// Linked statically (target xvpalm_palm_render); not part of any library's exported surface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace xvpalm::render {

// How hard the capture conditions of a presentation are.
//   easy       a steady, upright, clean and evenly lit hand inside the frame: every palm is easy
//              to recognise (for tests that need a palm to match).
//   realistic  what a scanner meets in use: mostly near-upright hands, a share held sideways,
//              tilted, nearer or farther, partly outside the frame, moving, dirty, wet, warm,
//              over- or under-exposed, out of focus.
//   hard       the same conditions, stronger and more often, at any angle.
enum class Difficulty { easy, realistic, hard };

// "easy", "realistic" or "hard" (exactly); nothing for any other text.
std::optional<Difficulty> parse_difficulty(std::string_view word);
const char* difficulty_name(Difficulty difficulty);

// What the skin and the capture are like in one presentation. The defaults are a clean, dry,
// cool hand held still and in focus. Blur and motion are in pixels of a 480 x 640 frame (in
// other frames in proportion to their palm's size).
struct Condition {
    double vein_visibility = 1.0;  // share of the person's vein contrast seen; a warm hand less
    double blur_px = 0.0;          // defocus: Gaussian sigma
    double motion_px = 0.0;        // how far the hand moves during the exposure (a smear) ...
    double motion_deg = 0.0;       // ... in which direction of the frame (0 = +x, 90 = +y)
    double dirt = 0.0;             // dark specks on the skin: 0 none .. 1 a dirty hand
    double wetness = 0.0;          // glare of a wet palm: 0 dry .. 1 wet
    double noise = 1.0;            // sensor noise, multiple of the scanner's own
};

// Where and how a palm is presented to the scanner.
struct Pose {
    double centre_x = 240.0;  // palm centre, frame pixels
    double centre_y = 360.0;
    double angle_deg = 0.0;   // in-plane rotation of the hand; 0 = fingers pointing up
    double scale = 1.0;       // apparent size; 1.0 is the nominal hovering distance
    double pitch_deg = 0.0;   // out-of-plane tilt: fingers away from the sensor (+) or towards it
    double roll_deg = 0.0;    // out-of-plane tilt: little-finger side away (+) or towards it
    double finger_spread_deg = 0.0;  // fingers spread wider (+) or held closer than at rest
    double thumb_deg = 0.0;   // thumb opened (+) or closed, degrees
    double flex = 0.0;        // smooth stretch of the skin (a cupped or stretched hand), largest
                              // displacement in palm widths
    double gain = 1.0;        // illumination strength (1.0 nominal)
    double light_dx = 0.0;    // illumination gradient across the frame, -1 .. 1
    double light_dy = 0.0;
    double wander_px = 0.0;   // how far the hovering hand wanders beyond a steady hand's
    double wander_deg = 0.0;  // tremble: pixels of a 480 x 640 frame, degrees (and as many per
                              // cent nearer or farther)
    Condition condition;
    std::uint64_t details = 0;  // seed of the presentation's particulars: each finger's lean,
                                // the skin's stretch, where specks and glare fall
};

// The pose a person's palm takes when it enters the scanner for the given presentation, under
// the conditions `difficulty` draws. Deterministic in (person, presentation, width, height,
// difficulty). At `easy`, presentations differ in position, rotation (up to +-20 degrees),
// scale (+-15 %) and lighting, and the palm lies wholly inside the frame; the harder
// difficulties are described in the README.
Pose entry_pose(std::uint32_t person, std::uint32_t presentation, int width, int height,
                Difficulty difficulty);

// The drift and tremble of a hovering hand: the pose at frame `frame` after entry. A steady
// hand (no wander) moves a pixel or two; an unsteady one wanders further.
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
