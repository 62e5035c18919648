#include "frame_pacer.h"

namespace xvpalm::sim {

void FramePacer::set_rate(double fps) {
    fps_ = fps;
    started_ = false;
}

FramePacer::Clock::time_point FramePacer::reserve(Clock::time_point now) {
    if (fps_ <= 0.0) return now;
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps_));
    // After a pause the clock restarts from now rather than owing the missed frames.
    if (!started_ || next_ + period < now) {
        started_ = true;
        next_ = now;
    }
    const Clock::time_point due = next_;
    next_ += period;
    return due;
}

}  // namespace xvpalm::sim
