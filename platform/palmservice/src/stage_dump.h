// Writes each stage's image of an extraction as a PNG into a run's folder, named by the
// extraction's number in the run and the stage: 000042-1-hand.png, 000042-2-input.png, ...
//
// Left unbounded, stage images filled a disk in minutes (six files an extraction, the live view
// extracting dozens of frames a second), each run overwrote the last, and a full disk gave one
// pathless libpng line per image. So every run has a folder of its own, a run writes the images
// of a bounded number of extractions, and the first file that cannot be written is named on
// stderr with the reason, after which the run writes nothing more.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "stage_hook.h"

namespace xvirpalm {

class StageRun : public std::enable_shared_from_this<StageRun> {
public:
    // Makes the run's folder, run-YYYYMMDD-HHMMSS-PID (a suffix -2, -3, ... when that is
    // taken), mode 0700, inside `parent`, which must exist. Null, and `why` set, when it cannot.
    static std::shared_ptr<StageRun> start(const std::string& parent,
                                           unsigned long max_extractions, std::string& why);
    ~StageRun();
    StageRun(const StageRun&) = delete;
    StageRun& operator=(const StageRun&) = delete;

    const std::string& folder() const { return folder_; }

    // The hook for the next extraction; empty once the run has written its last extraction's
    // images or failed to write one. Safe to call from any thread.
    StageHook next_hook();

private:
    StageRun(std::string folder, std::string scratch, unsigned long max_extractions);
    void write(const std::string& name, const cv::Mat& image);

    const std::string folder_;
    // A private folder where the encoder writes each image before its bytes are copied into the
    // run's folder by plain writes, whose errors are ours to report (the encoder's are not: on a
    // full disk libpng printed "Write Error" and nothing else). In memory where /dev/shm is.
    const std::string scratch_;
    const unsigned long max_;
    std::atomic<unsigned long> extractions_{0};
    std::atomic<bool> failed_{false};
    std::atomic<bool> full_said_{false};
};

}  // namespace xvirpalm
