// The simulator's settings from the environment, read when the library starts and on reset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fault_plan.h"
#include "source_setting.h"

namespace xvpalm::sim {

struct FrameSize {
    int width = 480;
    int height = 640;
};

inline constexpr int kMaxFrameSide = 16384;
inline constexpr double kMaxFps = 1000.0;

struct Settings {
    SourceSetting source;             // XVPALM_SIM_SOURCE, default demo
    render::Difficulty difficulty = render::Difficulty::realistic;  // XVPALM_SIM_DIFFICULTY, for
                                      // synthetic sources that name none
    FrameSize size;                // XVPALM_SIM_SIZE=WxH, default 480x640
    bool size_given = false;       // set: videos and cameras are fitted to it, not at their size
    double fps = 30.0;             // XVPALM_SIM_FPS, default 30; 0 = unpaced
    std::vector<FaultRule> faults; // XVPALM_SIM_FAULTS, default none
    std::string control_path;      // XVPALM_SIM_CONTROL, default control_file_default_path()
};

std::optional<FrameSize> parse_frame_size(std::string_view text);
std::optional<double> parse_fps(std::string_view text);

// Reads the settings through `getenv`; an unreadable value is replaced by its default and
// reported as one line through `warn`. `source_problem` says why a parsed source cannot be
// shown (a replay folder without images, a missing video...), empty when it can: such a source
// is kept all the same, with one line through `warn`, and the scanner refuses to open on it.
Settings read_settings(const std::function<const char*(const char*)>& getenv,
                       const std::function<std::string(const SourceSetting&)>& source_problem,
                       const std::function<void(const std::string&)>& warn);

}  // namespace xvpalm::sim
