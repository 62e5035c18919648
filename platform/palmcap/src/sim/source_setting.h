// What the scanner sees, in the form of XVPALM_SIM_SOURCE and of the control file's first line:
// "demo", "subject:N" (N >= 1), "none" or "replay:DIR".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xvpalm::sim {

struct SourceSetting {
    enum class Kind { Demo, Subject, None, Replay };
    Kind kind = Kind::Demo;
    std::uint32_t person = 0;  // Subject
    std::string folder;        // Replay

    std::string text() const;
};

std::optional<SourceSetting> parse_source_setting(std::string_view text);

}  // namespace xvpalm::sim
