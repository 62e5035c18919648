// Synthetic people drawn by the simulated scanner's palm renderer.
//
// Person ids: person i (0-based) of seed S is renderer person 2^31 + S * 2^20 + i, for seeds
// 0..2047 and up to 2^20 people per seed. Populations of different seeds are therefore disjoint,
// and none meets the people the engine's tests (1..999) and its calibration (100000 and up) use.
// The id is also what `xvpalm-sim show ID` puts before a running program's scanner.
#pragma once

#include <cstdint>

#include "sample_source.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::eval {

enum class EnrolFrom {
    frames,        // the program's way: one presentation, captures half a second apart
    presentations  // each capture of the enrolment from a presentation of its own
};

struct PopulationSettings {
    int people = 0;
    int presentations = 0;
    std::uint32_t seed = 1;
    int width = 480;
    int height = 640;
    int enrolment_size = 3;  // captures merged into the enrolled template
    int attempts = 3;        // frames a capture may try (100 ms apart) before it fails
    EnrolFrom enrol_from = EnrolFrom::frames;
    render::Difficulty difficulty = render::Difficulty::realistic;  // capture conditions
};

constexpr std::uint32_t kMaxSeed = 2047;
constexpr int kMaxPeople = 1 << 20;
std::uint32_t person_id(std::uint32_t seed, int index);

class SyntheticPopulation : public SampleSource {
public:
    explicit SyntheticPopulation(const PopulationSettings& settings);  // settings checked by caller

    const std::vector<std::string>& subjects() const override { return subjects_; }
    const std::vector<Sample>& samples() const override { return samples_; }
    bool frame(std::size_t index, int attempt, Frame& out) const override;
    void frame_size(std::size_t, int& width, int& height) const override {
        width = settings_.width;
        height = settings_.height;
    }
    std::string description() const override;

private:
    struct Capture {
        std::uint32_t person;
        int presentation;
        int first_frame;  // hover frame of attempt 0, at 30 frames/s
    };
    PopulationSettings settings_;
    std::vector<std::string> subjects_;
    std::vector<Sample> samples_;
    std::vector<Capture> captures_;
};

}  // namespace xvpalm::eval
