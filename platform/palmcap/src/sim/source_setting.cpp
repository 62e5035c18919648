#include "source_setting.h"

#include <charconv>

#include "text.h"

namespace xvpalm::sim {
std::string SourceSetting::text() const {
    const std::string suffix = difficulty ? std::string(",") + render::difficulty_name(*difficulty) : "";
    switch (kind) {
    case Kind::Demo: return "demo" + suffix;
    case Kind::None: return "none";
    case Kind::Subject: return "subject:" + std::to_string(person) + suffix;
    case Kind::Replay: return "replay:" + folder;
    case Kind::Video: return "video:" + path;
    case Kind::Camera: return "camera:" + path;
    }
    return {};
}

std::string SourceSetting::camera_device() const {
    return !path.empty() && path.front() == '/' ? path : "/dev/video" + path;
}

namespace {

// "N" (0 .. 9999, in decimal without leading zeros) or an absolute path.
std::optional<std::string> camera_name(std::string_view name) {
    if (!name.empty() && name.front() == '/') return std::string(name);
    unsigned index = 0;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), index);
    if (name.empty() || r.ec != std::errc() || r.ptr != name.data() + name.size() || index > 9999)
        return std::nullopt;
    return std::to_string(index);
}

// A synthetic source's text may end in ",easy", ",realistic" or ",hard". Only "demo" and
// "subject:N" are split, so a path (replay:DIR, video:FILE) that holds a comma stays whole.
struct DifficultySuffix {
    std::string_view body;
    std::optional<render::Difficulty> difficulty;
    bool malformed = false;
};

DifficultySuffix split_difficulty(std::string_view t) {
    const std::size_t comma = t.rfind(',');
    if (comma == std::string_view::npos) return {t, std::nullopt};
    const std::string_view body = trim(t.substr(0, comma));
    if (body != "demo" && body.substr(0, 8) != "subject:") return {t, std::nullopt};
    const auto difficulty = render::parse_difficulty(trim(t.substr(comma + 1)));
    if (!difficulty) return {t, std::nullopt, true};
    return {body, difficulty};
}

}  // namespace

std::optional<SourceSetting> parse_source_setting(std::string_view text) {
    const DifficultySuffix split = split_difficulty(trim(text));
    if (split.malformed) return std::nullopt;
    const std::string_view t = split.body;
    SourceSetting setting;
    setting.difficulty = split.difficulty;
    if (t == "demo") {
        setting.kind = SourceSetting::Kind::Demo;
        return setting;
    }
    if (t == "none") {
        setting.kind = SourceSetting::Kind::None;
        return setting;
    }
    constexpr std::string_view kSubject = "subject:";
    constexpr std::string_view kReplay = "replay:";
    if (t.substr(0, kSubject.size()) == kSubject) {
        const std::string_view n = trim(t.substr(kSubject.size()));
        std::uint32_t person = 0;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), person);
        if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size() || person == 0)
            return std::nullopt;
        setting.kind = SourceSetting::Kind::Subject;
        setting.person = person;
        return setting;
    }
    if (t.substr(0, kReplay.size()) == kReplay) {
        const std::string_view folder = trim(t.substr(kReplay.size()));
        if (folder.empty()) return std::nullopt;
        setting.kind = SourceSetting::Kind::Replay;
        setting.folder = std::string(folder);
        return setting;
    }
    constexpr std::string_view kVideo = "video:";
    constexpr std::string_view kCamera = "camera:";
    if (t.substr(0, kVideo.size()) == kVideo) {
        const std::string_view file = trim(t.substr(kVideo.size()));
        if (file.empty()) return std::nullopt;
        setting.kind = SourceSetting::Kind::Video;
        setting.path = std::string(file);
        return setting;
    }
    if (t.substr(0, kCamera.size()) == kCamera) {
        const auto camera = camera_name(trim(t.substr(kCamera.size())));
        if (!camera) return std::nullopt;
        setting.kind = SourceSetting::Kind::Camera;
        setting.path = *camera;
        return setting;
    }
    return std::nullopt;
}

}  // namespace xvpalm::sim
