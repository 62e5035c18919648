#include "synthetic_sources.h"

#include <algorithm>
#include <cmath>

#include "replay_source.h"
#include "source_check.h"
#include "stream_sources.h"

namespace xvpalm::sim {
namespace {

constexpr double kEnterSeconds = 0.5;
constexpr double kLeaveSeconds = 0.4;
constexpr double kHoverFramesPerSecond = 30.0;  // the renderer's hover clock

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// A replay folder is checked again each time the scanner opens on it: when none of its files
// decodes (they were broken or replaced since it was chosen, or the image codecs are missing),
// the open fails saying why instead of replaying an empty scanner.
class OpenedReplaySource : public ReplaySource {
public:
    OpenedReplaySource(std::string folder, std::vector<std::string> files)
        : ReplaySource(files), folder_(std::move(folder)), files_(std::move(files)) {}

    int start(std::string& why) override {
        const std::string problem = replay_undecodable(files_);
        if (problem.empty()) return XVPALMCAP_OK;
        why = "replay folder " + folder_ + ": " + problem;
        return XVPALMCAP_E_NO_IMAGES;
    }

private:
    const std::string folder_;
    const std::vector<std::string> files_;
};

}  // namespace

render::Pose EntryPoseCache::get(std::uint32_t person, std::uint32_t presentation, int width,
                                 int height) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!valid_ || person != person_ || presentation != presentation_ || width != width_ ||
        height != height_) {
        pose_ = render::entry_pose(person, presentation, width, height, difficulty_);
        valid_ = true;
        person_ = person;
        presentation_ = presentation;
        width_ = width;
        height_ = height;
    }
    return pose_;
}

RenderResult DemoSource::render(const FrameRequest& r, std::uint8_t* out) {
    const double period = kEmptySeconds + kPalmSeconds;
    const double cycle_f = std::floor(r.seconds / period);
    const auto cycle = static_cast<std::uint64_t>(std::max(0.0, cycle_f));
    const double in_cycle = r.seconds - cycle_f * period;
    if (in_cycle < kEmptySeconds) {
        render::render_empty(r.noise_seed, r.width, r.height, out);
        return 0;
    }
    const auto person = static_cast<std::uint32_t>(cycle % kPeople) + 1;
    // Each round of the cycle brings everybody back with a new pose.
    const auto presentation = static_cast<std::uint32_t>(presentation_ * 4099u + cycle / kPeople);
    const double on = in_cycle - kEmptySeconds;
    render::Pose pose = poses_.get(person, presentation, r.width, r.height);
    pose = render::hover_pose(pose, person, presentation,
                              static_cast<std::uint64_t>(on * kHoverFramesPerSecond));
    // The hand rises into view from below and drops out again at the end.
    const double shown = smoothstep(on / kEnterSeconds) * smoothstep((kPalmSeconds - on) / kLeaveSeconds);
    pose.centre_y += (1.0 - shown) * 0.8 * r.height;
    pose.scale *= 0.9 + 0.1 * shown;
    render::render_palm(person, pose, r.noise_seed, r.width, r.height, out);
    return person;
}

RenderResult SubjectSource::render(const FrameRequest& r, std::uint8_t* out) {
    render::Pose pose = poses_.get(person_, presentation_, r.width, r.height);
    pose = render::hover_pose(pose, person_, presentation_,
                              static_cast<std::uint64_t>(r.seconds * kHoverFramesPerSecond));
    render::render_palm(person_, pose, r.noise_seed, r.width, r.height, out);
    return person_;
}

RenderResult EmptySource::render(const FrameRequest& r, std::uint8_t* out) {
    render::render_empty(r.noise_seed, r.width, r.height, out);
    return 0;
}

std::unique_ptr<FrameSource> make_frame_source(const SourceSetting& setting, std::uint32_t presentation) {
    const auto difficulty = setting.difficulty.value_or(render::Difficulty::realistic);
    switch (setting.kind) {
    case SourceSetting::Kind::Demo: return std::make_unique<DemoSource>(presentation, difficulty);
    case SourceSetting::Kind::Subject:
        return std::make_unique<SubjectSource>(setting.person, presentation, difficulty);
    case SourceSetting::Kind::None: return std::make_unique<EmptySource>();
    case SourceSetting::Kind::Replay: {
        auto files = list_replay_images(setting.folder);
        if (files.empty()) return nullptr;
        return std::make_unique<OpenedReplaySource>(setting.folder, std::move(files));
    }
    case SourceSetting::Kind::Video: return std::make_unique<VideoSource>(setting.path);
    case SourceSetting::Kind::Camera: return std::make_unique<CameraSource>(setting.camera_device());
    }
    return nullptr;
}

}  // namespace xvpalm::sim
