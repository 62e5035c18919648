#include "synthetic_population.h"

#include "xvpalm/palm_render.h"

namespace xvpalm::eval {
namespace {

// The program pauses 500 ms after a successful capture and 100 ms after a failed one; at the
// simulator's 30 frames/s that is 15 and 3 frames.
constexpr int kFramesBetweenCaptures = 15;
constexpr int kFramesBetweenAttempts = 3;

std::uint64_t noise_seed(std::uint32_t person, int presentation, int frame) {
    std::uint64_t x = (std::uint64_t(person) << 32) ^ (std::uint64_t(presentation) << 16) ^
                      std::uint64_t(frame);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

}  // namespace

std::uint32_t person_id(std::uint32_t seed, int index) {
    return (1u << 31) + seed * std::uint32_t(kMaxPeople) + std::uint32_t(index);
}

SyntheticPopulation::SyntheticPopulation(const PopulationSettings& settings)
    : settings_(settings) {
    const int k = settings.enrolment_size;
    for (int i = 0; i < settings.people; ++i) {
        const std::uint32_t person = person_id(settings.seed, i);
        const int subject = int(subjects_.size());
        subjects_.push_back(std::to_string(person));
        auto add = [&](int registration, int presentation, int first_frame) {
            samples_.push_back({subject, registration,
                                "presentation " + std::to_string(presentation) + " frame " +
                                    std::to_string(first_frame)});
            captures_.push_back({person, presentation, first_frame});
        };
        if (settings.enrol_from == EnrolFrom::frames) {
            for (int r = 0; r < k; ++r) add(r, 0, r * kFramesBetweenCaptures);
            for (int p = 1; p < settings.presentations; ++p) add(-1, p, 0);
        } else {
            for (int r = 0; r < k; ++r) add(r, r, 0);
            for (int p = k; p < settings.presentations; ++p) add(-1, p, 0);
        }
    }
}

bool SyntheticPopulation::frame(std::size_t index, int attempt, Frame& out) const {
    if (attempt >= settings_.attempts) return false;
    const Capture& c = captures_[index];
    const int frame = c.first_frame + attempt * kFramesBetweenAttempts;
    const render::Pose entry = render::entry_pose(c.person, std::uint32_t(c.presentation),
                                                  settings_.width, settings_.height,
                                                  settings_.difficulty);
    const render::Pose pose =
        render::hover_pose(entry, c.person, std::uint32_t(c.presentation), std::uint64_t(frame));
    out.width = settings_.width;
    out.height = settings_.height;
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height));
    render::render_palm(c.person, pose, noise_seed(c.person, c.presentation, frame), out.width,
                        out.height, out.pixels.data());
    return true;
}

std::string SyntheticPopulation::description() const {
    const auto& s = settings_;
    return "synthetic: " + std::to_string(s.people) + " people x " +
           std::to_string(s.presentations) + " presentations, seed " + std::to_string(s.seed) +
           " (persons " + std::to_string(person_id(s.seed, 0)) + ".." +
           std::to_string(person_id(s.seed, s.people - 1)) + "), " +
           render::difficulty_name(s.difficulty) + " conditions, " + std::to_string(s.width) +
           "x" + std::to_string(s.height) + ", enrolment: " + std::to_string(s.enrolment_size) +
           (s.enrol_from == EnrolFrom::frames ? " frames of presentation 0"
                                              : " presentations") +
           ", up to " + std::to_string(s.attempts) + " frames per capture";
}

}  // namespace xvpalm::eval
