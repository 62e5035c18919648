#include "settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "control_file.h"
#include "text.h"

namespace xvpalm::sim {
namespace {

std::optional<int> parse_side(std::string_view s) {
    int v = -1;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    if (v < 0 || v > kMaxFrameSide) return std::nullopt;
    return v;
}

}  // namespace

std::optional<FrameSize> parse_frame_size(std::string_view text) {
    const std::string_view t = trim(text);
    const std::size_t x = t.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    const auto w = parse_side(trim(t.substr(0, x)));
    const auto h = parse_side(trim(t.substr(x + 1)));
    if (!w || !h) return std::nullopt;
    return FrameSize{*w, *h};
}

std::optional<double> parse_fps(std::string_view text) {
    const std::string t(trim(text));
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size() || !std::isfinite(v) || v < 0.0 || v > kMaxFps)
        return std::nullopt;
    return v;
}

Settings read_settings(const std::function<const char*(const char*)>& getenv,
                       const std::function<std::string(const SourceSetting&)>& source_problem,
                       const std::function<void(const std::string&)>& warn) {
    Settings s;
    auto bad = [&](const char* name, const char* value, const std::string& why,
                   const std::string& fallback) {
        warn(std::string(name) + "=\"" + value + "\" " + why + "; using " + fallback);
    };
    if (const char* v = getenv("XVPALM_SIM_SOURCE"); v && *v) {
        const auto setting = parse_source_setting(v);
        if (!setting) {
            bad("XVPALM_SIM_SOURCE", v, std::string("is not ") + kSourceForms, "demo");
        } else {
            // A source that names something real is kept even when it cannot be shown now: a
            // stand-in demo would put synthetic people in front of an operator who expects the
            // camera, video or folder asked for. The scanner then reports no device or fails to
            // open, and this line says why.
            if (const std::string problem = source_problem(*setting); !problem.empty())
                warn(std::string("XVPALM_SIM_SOURCE=\"") + v + "\" " + problem +
                     "; the scanner does not open until it can be shown or another source is chosen");
            s.source = *setting;
        }
    }
    if (const char* v = getenv("XVPALM_SIM_DIFFICULTY"); v && *v) {
        if (const auto difficulty = render::parse_difficulty(trim(v)))
            s.difficulty = *difficulty;
        else
            bad("XVPALM_SIM_DIFFICULTY", v, "is not easy, realistic or hard", "realistic");
    }
    if (const char* v = getenv("XVPALM_SIM_SIZE"); v && *v) {
        if (const auto size = parse_frame_size(v)) {
            s.size = *size;
            s.size_given = true;
        } else {
            bad("XVPALM_SIM_SIZE", v, "is not WxH with sides 0 to 16384", "480x640");
        }
    }
    if (const char* v = getenv("XVPALM_SIM_FPS"); v && *v) {
        if (const auto fps = parse_fps(v))
            s.fps = *fps;
        else
            bad("XVPALM_SIM_FPS", v, "is not a rate from 0 to 1000", "30");
    }
    if (const char* v = getenv("XVPALM_SIM_FAULTS"); v) {
        ParsedPlan plan = parse_fault_plan(v);
        if (plan.ok())
            s.faults = std::move(plan.rules);
        else
            bad("XVPALM_SIM_FAULTS", v, "is malformed (" + plan.error + ")", "no faults");
    }
    const char* control = getenv("XVPALM_SIM_CONTROL");
    s.control_path = (control && *control) ? std::string(control)
                                           : control_file_default_path(getenv);
    return s;
}

}  // namespace xvpalm::sim
