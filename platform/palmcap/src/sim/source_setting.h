// What the scanner sees, in the form of XVPALM_SIM_SOURCE and of the control file's first line:
// "demo", "subject:N" (N >= 1), "none", "replay:DIR", "video:FILE", "camera:N" or "camera:DEVICE".
// The synthetic sources may name their difficulty after a comma: "demo,hard", "subject:5,easy".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xvpalm/palm_render.h"

namespace xvpalm::sim {

struct SourceSetting {
    enum class Kind { Demo, Subject, None, Replay, Video, Camera };
    Kind kind = Kind::Demo;
    std::uint32_t person = 0;  // Subject
    std::string folder;        // Replay
    std::string path;          // Video: the file; Camera: N or the device's absolute path
    std::optional<render::Difficulty> difficulty;  // Demo, Subject: as named, else the setting's

    std::string text() const;
    // Camera: the device to open, /dev/videoN for "camera:N".
    std::string camera_device() const;
};

// The forms, for messages.
inline constexpr char kSourceForms[] = "demo, none, subject:N, replay:DIR, video:FILE or camera:N";

std::optional<SourceSetting> parse_source_setting(std::string_view text);

}  // namespace xvpalm::sim
