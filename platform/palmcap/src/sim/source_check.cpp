#include "source_check.h"

#include "replay_source.h"
#include "stream_sources.h"
#include "v4l2_camera.h"
#include "xvpalm/video_input.h"

namespace xvpalm::sim {

SourceCheck check_source(const SourceSetting& setting) {
    switch (setting.kind) {
    case SourceSetting::Kind::Replay:
        if (list_replay_images(setting.folder).empty())
            return {XVPALMCAP_E_NO_IMAGES, "names a folder without image files"};
        return {};
    case SourceSetting::Kind::Video: {
        // Opened and its first frame decoded, then let go: the scanner opens it again when it
        // is opened itself.
        VideoFailure failure;
        if (VideoInput::open_file(setting.path, failure)) return {};
        return {video_failure_code(failure, false), "cannot be played (" + failure.message + ")"};
    }
    case SourceSetting::Kind::Camera: {
        // Asked through V4L2 only: opening it for frames would take it from whoever uses it.
        std::string why;
        if (query_v4l2_camera(setting.camera_device(), why)) return {};
        return {XVPALMCAP_E_NO_CAMERA, "names no camera (" + why + ")"};
    }
    case SourceSetting::Kind::Demo:
    case SourceSetting::Kind::Subject:
    case SourceSetting::Kind::None: return {};
    }
    return {};
}

}  // namespace xvpalm::sim
