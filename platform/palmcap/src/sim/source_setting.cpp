#include "source_spec.h"

#include <charconv>

#include "text.h"

namespace xvpalm::sim {

std::string SourceSpec::text() const {
    switch (kind) {
    case Kind::Demo: return "demo";
    case Kind::None: return "none";
    case Kind::Subject: return "subject:" + std::to_string(person);
    case Kind::Replay: return "replay:" + folder;
    }
    return {};
}

std::optional<SourceSpec> parse_source_spec(std::string_view text) {
    const std::string_view t = trim(text);
    SourceSpec spec;
    if (t == "demo") {
        spec.kind = SourceSpec::Kind::Demo;
        return spec;
    }
    if (t == "none") {
        spec.kind = SourceSpec::Kind::None;
        return spec;
    }
    constexpr std::string_view kSubject = "subject:";
    constexpr std::string_view kReplay = "replay:";
    if (t.substr(0, kSubject.size()) == kSubject) {
        const std::string_view n = trim(t.substr(kSubject.size()));
        std::uint32_t person = 0;
        const auto r = std::from_chars(n.data(), n.data() + n.size(), person);
        if (n.empty() || r.ec != std::errc() || r.ptr != n.data() + n.size() || person == 0)
            return std::nullopt;
        spec.kind = SourceSpec::Kind::Subject;
        spec.person = person;
        return spec;
    }
    if (t.substr(0, kReplay.size()) == kReplay) {
        const std::string_view folder = trim(t.substr(kReplay.size()));
        if (folder.empty()) return std::nullopt;
        spec.kind = SourceSpec::Kind::Replay;
        spec.folder = std::string(folder);
        return spec;
    }
    return std::nullopt;
}

}  // namespace xvpalm::sim
