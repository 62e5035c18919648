// A progress bar on standard error for the long phases of a run: redrawn in place a few times a
// second on a terminal; one line per finished phase otherwise, so logs stay readable.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace xvpalm::tools {

class ProgressBar {
public:
    // Starts the phase; `enabled` false keeps standard error silent.
    ProgressBar(std::string phase, std::uint64_t total, bool enabled);
    ~ProgressBar();  // ends the phase: the final line
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void advance(std::uint64_t steps = 1) { done_.fetch_add(steps, std::memory_order_relaxed); }

private:
    void draw(bool final) const;

    std::string phase_;
    std::uint64_t total_;
    bool enabled_;
    bool terminal_;
    std::atomic<std::uint64_t> done_{0};
    std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread ticker_;
};

}  // namespace xvpalm::tools
