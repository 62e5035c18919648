// The scanner's frame clock: each capture gets the next frame time, and a caller that comes
// late does not get a burst of frames to catch up.
#pragma once

#include <chrono>

namespace xvpalm::sim {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;

    // 0 = unpaced: every frame is due at once.
    void set_rate(double fps);
    double rate() const { return fps_; }

    // The time the next frame is due, reserved for one caller. Not thread-safe by itself.
    Clock::time_point reserve(Clock::time_point now);

private:
    double fps_ = 30.0;
    bool started_ = false;
    Clock::time_point next_{};
};

}  // namespace xvpalm::sim
