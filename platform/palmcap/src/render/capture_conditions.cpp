#include "capture_conditions.h"

#include <algorithm>
#include <cmath>

#include "random.h"

namespace xvpalm::render {
namespace {

constexpr double kEasyMaxAngle = 20.0;
constexpr double kEasyMaxScaleChange = 0.15;

// How often and how strongly each condition comes at a difficulty. Shares are per
// presentation; ranges are drawn uniformly unless said otherwise.
struct Mix {
    double any_angle_share;           // the hand at any angle at all
    double sideways_share;            // held sideways, fingers left or right ...
    double sideways_lo, sideways_hi;  // ... by this many degrees from upright
    double upright_sd, upright_max;   // otherwise about upright (normal, clipped)
    double distance_sd;               // scale = exp(normal), clipped to:
    double scale_lo, scale_hi;
    double tilt_sd, tilt_max;         // pitch and roll, each (normal, clipped)
    double spread_sd, thumb_sd;       // finger spread and thumb opening (normal)
    double flex_lo, flex_hi;
    double exposure, exposure_sd;     // gain = exposure exp(normal), a little more for a near
                                      // hand (the scanner's exposure control takes the rest) ...
    double over_share, over_lo, over_hi;     // ... or over-exposed
    double under_share, under_lo, under_hi;  // ... or under-exposed
    double light_gradient;            // light_dx, light_dy within +- this
    double warm_share, warm_lo, warm_hi;     // vein visibility of a warm hand; else:
    double cool_lo, cool_hi;
    double focus_blur, blur_per_log_scale;   // defocus grows away from the focused distance
    double defocused_share, defocused_lo, defocused_hi;
    double moving_share, moving_lo, moving_hi;  // motion smear, pixels
    double dirty_share, wet_share;
    double noise_lo, noise_hi;
    double wander_lo, wander_hi;      // hover wander, pixels of a 480 x 640 frame
    double palm_only_share;           // only the palm need be inside (fingers, thumb may leave)
    double outside_share, outside_lo, outside_hi;  // the palm itself partly outside
};

// The posture varies as much as in the real frames of one hand, where the thumb and fingers open
// differently from frame to frame and move the veins in the palm's square by up to a quarter of
// its radius: finger spread and thumb opening of 5 degrees (sd). With 4 the people were easier
// than the real regions once the matcher followed such slides (seeds 12 and 1777: d' 7.9, EER
// 1.1 %, against CASIA's 6.4 and 0.8-1.1 %); with 5, d' 6.9 and EER 1.7-1.9 %.
constexpr Mix kRealistic = {
    /*any_angle*/ 0.0, /*sideways*/ 0.1, 60.0, 110.0, /*upright*/ 10.0, 35.0,
    /*distance*/ 0.12, 0.72, 1.4, /*tilt*/ 4.0, 15.0, /*spread, thumb*/ 5.0, 5.0,
    /*flex*/ 0.004, 0.02, /*exposure*/ 0.9, 0.08, /*over*/ 0.04, 1.25, 1.6, /*under*/ 0.05, 0.5, 0.7,
    /*light*/ 0.6, /*warm*/ 0.2, 0.55, 0.8, /*cool*/ 0.8, 1.1,
    /*focus*/ 0.3, 1.5, /*defocused*/ 0.08, 1.0, 2.2, /*moving*/ 0.2, 1.0, 4.0,
    /*dirty, wet*/ 0.12, 0.1, /*noise*/ 0.9, 1.4, /*wander*/ 0.5, 4.0,
    /*palm only*/ 0.2, /*outside*/ 0.05, 0.05, 0.3};

constexpr Mix kHard = {
    /*any_angle*/ 0.5, /*sideways*/ 0.3, 60.0, 120.0, /*upright*/ 15.0, 45.0,
    /*distance*/ 0.18, 0.62, 1.6, /*tilt*/ 12.0, 35.0, /*spread, thumb*/ 7.0, 14.0,
    /*flex*/ 0.01, 0.035, /*exposure*/ 0.9, 0.15, /*over*/ 0.15, 1.3, 1.9, /*under*/ 0.15, 0.35, 0.6,
    /*light*/ 1.0, /*warm*/ 0.35, 0.3, 0.65, /*cool*/ 0.7, 1.05,
    /*focus*/ 0.5, 2.5, /*defocused*/ 0.2, 1.2, 3.0, /*moving*/ 0.4, 1.5, 7.0,
    /*dirty, wet*/ 0.3, 0.25, /*noise*/ 1.0, 2.0, /*wander*/ 2.0, 8.0,
    /*palm only*/ 0.6, /*outside*/ 0.2, 0.05, 0.4};

double clipped_normal(Rng& rng, double sd, double limit) {
    return std::clamp(rng.normal(0.0, sd), -limit, limit);
}

Presentation draw_easy(Rng& rng) {
    Presentation p;
    p.pose.angle_deg = rng.uniform(-kEasyMaxAngle, kEasyMaxAngle);
    p.pose.scale = rng.uniform(1.0 - kEasyMaxScaleChange, 1.0 + kEasyMaxScaleChange);
    // A closer hand catches more light.
    p.pose.gain = rng.uniform(0.88, 1.08) * std::sqrt(p.pose.scale);
    p.pose.light_dx = rng.uniform(-0.6, 0.6);
    p.pose.light_dy = rng.uniform(-0.6, 0.6);
    p.fx = 0.5 * (rng.uniform() + rng.uniform());
    p.fy = 0.5 * (rng.uniform() + rng.uniform());
    return p;
}

Presentation draw_mix(Rng& rng, const Mix& m, std::uint64_t details) {
    Presentation p;
    Pose& pose = p.pose;
    if (rng.chance(m.any_angle_share))
        pose.angle_deg = rng.uniform(-180.0, 180.0);
    else if (rng.chance(m.sideways_share))
        pose.angle_deg = (rng.chance(0.5) ? 1.0 : -1.0) * rng.uniform(m.sideways_lo, m.sideways_hi);
    else
        pose.angle_deg = clipped_normal(rng, m.upright_sd, m.upright_max);
    pose.scale = std::clamp(std::exp(rng.normal(0.0, m.distance_sd)), m.scale_lo, m.scale_hi);
    pose.pitch_deg = clipped_normal(rng, m.tilt_sd, m.tilt_max);
    pose.roll_deg = clipped_normal(rng, m.tilt_sd, m.tilt_max);
    pose.finger_spread_deg = rng.normal(0.0, m.spread_sd);
    pose.thumb_deg = rng.normal(0.0, m.thumb_sd);
    pose.flex = rng.uniform(m.flex_lo, m.flex_hi);

    // Exposure: a closer hand catches more light; some captures are far off.
    const double exposure = rng.uniform();
    if (exposure < m.over_share)
        pose.gain = rng.uniform(m.over_lo, m.over_hi);
    else if (exposure < m.over_share + m.under_share)
        pose.gain = rng.uniform(m.under_lo, m.under_hi);
    else
        pose.gain = m.exposure * std::exp(rng.normal(0.0, m.exposure_sd)) * std::pow(pose.scale, 0.25);
    pose.light_dx = rng.uniform(-m.light_gradient, m.light_gradient);
    pose.light_dy = rng.uniform(-m.light_gradient, m.light_gradient);

    Condition& c = pose.condition;
    c.vein_visibility = rng.chance(m.warm_share) ? rng.uniform(m.warm_lo, m.warm_hi)
                                                 : rng.uniform(m.cool_lo, m.cool_hi);
    c.blur_px = m.focus_blur + m.blur_per_log_scale * std::abs(std::log(pose.scale)) +
                (rng.chance(m.defocused_share) ? rng.uniform(m.defocused_lo, m.defocused_hi)
                                               : rng.uniform(0.0, 0.5));
    c.motion_px = rng.chance(m.moving_share) ? rng.uniform(m.moving_lo, m.moving_hi) : 0.0;
    c.motion_deg = rng.uniform(0.0, 360.0);
    c.dirt = rng.chance(m.dirty_share) ? rng.uniform(0.3, 1.0) : 0.0;
    c.wetness = rng.chance(m.wet_share) ? rng.uniform(0.3, 1.0) : 0.0;
    // An under-exposed capture is amplified, and its noise with it.
    c.noise = rng.uniform(m.noise_lo, m.noise_hi) * (pose.gain < 0.7 ? 1.3 : 1.0);

    pose.wander_px = rng.uniform(m.wander_lo, m.wander_hi);
    pose.wander_deg = 0.4 * pose.wander_px;
    pose.details = details;

    p.fx = 0.5 * (rng.uniform() + rng.uniform());
    p.fy = 0.5 * (rng.uniform() + rng.uniform());
    p.whole_hand = !rng.chance(m.palm_only_share);
    if (rng.chance(m.outside_share)) {
        p.outside = rng.uniform(m.outside_lo, m.outside_hi);
        // The wrist's side least often: the forearm leads the hand in from there.
        const double e = rng.uniform();
        p.edge = e < 0.35 ? Presentation::Edge::left
                 : e < 0.7 ? Presentation::Edge::right
                 : e < 0.9 ? Presentation::Edge::top
                           : Presentation::Edge::bottom;
    }
    return p;
}

}  // namespace

std::optional<Difficulty> parse_difficulty(std::string_view word) {
    if (word == "easy") return Difficulty::easy;
    if (word == "realistic") return Difficulty::realistic;
    if (word == "hard") return Difficulty::hard;
    return std::nullopt;
}

const char* difficulty_name(Difficulty difficulty) {
    switch (difficulty) {
    case Difficulty::easy: return "easy";
    case Difficulty::realistic: return "realistic";
    case Difficulty::hard: return "hard";
    }
    return "realistic";
}

Presentation draw_presentation(std::uint32_t person, std::uint32_t presentation,
                               Difficulty difficulty) {
    Rng rng(hash_seed(person, presentation, 0xe7e7ULL));
    if (difficulty == Difficulty::easy) return draw_easy(rng);
    const std::uint64_t details = hash_seed(person, presentation, 0xde7a11ULL);
    return draw_mix(rng, difficulty == Difficulty::hard ? kHard : kRealistic, details);
}

}  // namespace xvpalm::render
