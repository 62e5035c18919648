// What an evaluation runs on: subjects (palms), and for each the captures of its enrolment and
// its probes. A capture may offer several frames (attempts), as a live scanner offers a newer
// frame after a failed extraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xvpalm::eval {

struct Sample {
    int subject = 0;        // index into subjects()
    int registration = -1;  // 0..enrolment size - 1 for a capture of the enrolment, -1 = probe
    std::string label;      // for the score list: presentation and frame, or the file's path
};

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width x height, rows top-down, no gaps
};

class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual const std::vector<std::string>& subjects() const = 0;
    virtual const std::vector<Sample>& samples() const = 0;
    // The frame of attempt `attempt` (0, 1, ...) of sample `index`; false when it has no more.
    // Called from many threads at once.
    virtual bool frame(std::size_t index, int attempt, Frame& out) const = 0;
    // The size of sample `index`'s frames, known before any is made (the engine is started at it).
    virtual void frame_size(std::size_t index, int& width, int& height) const = 0;
    // One line on where the samples come from, for the report.
    virtual std::string description() const = 0;
};

}  // namespace xvpalm::eval
