#include "progress_bar.h"

#include <cstdio>

#include <unistd.h>

namespace xvpalm::tools {
namespace {

constexpr int kBarWidth = 30;

std::string clock_text(double seconds) {
    char text[32];
    const long s = long(seconds + 0.5);
    if (s >= 3600) std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

}  // namespace

ProgressBar::ProgressBar(std::string phase, std::uint64_t total, bool enabled)
    : phase_(std::move(phase)), total_(total), enabled_(enabled),
      terminal_(enabled && isatty(STDERR_FILENO) == 1), start_(std::chrono::steady_clock::now()) {
    if (!terminal_) return;
    ticker_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; }))
            draw(false);
    });
}

ProgressBar::~ProgressBar() {
    if (ticker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        ticker_.join();
    }
    if (enabled_) draw(true);
}

void ProgressBar::draw(bool final) const {
    const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total_);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (!terminal_) {
        std::fprintf(stderr, "%s: %llu of %llu in %s\n", phase_.c_str(),
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     clock_text(elapsed).c_str());
        return;
    }
    const double share = total_ > 0 ? double(done) / double(total_) : 1.0;
    std::string bar(kBarWidth, ' ');
    for (int i = 0; i < int(share * kBarWidth + 1e-9); ++i) bar[std::size_t(i)] = '#';
    std::string eta = final ? clock_text(elapsed) : "--:--";
    if (!final && done > 0) eta = "eta " + clock_text(elapsed * (1.0 - share) / share);
    std::fprintf(stderr, "\r%-16s [%s] %3d%% %llu/%llu  %s \033[K%s", phase_.c_str(), bar.c_str(),
                 int(share * 100.0), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), eta.c_str(), final ? "\n" : "");
    std::fflush(stderr);
}

}  // namespace xvpalm::tools
