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
        // Told from stat first, so that a name that is no video device (camera:/dev/kmsg) is
        // refused before anything opens it. Then asked through V4L2 only: opening it for frames
        // would take it from whoever uses it.
        const std::string device = setting.camera_device();
        if (const VideoFailure failure = check_camera_device(device); failure.kind != VideoFailure::Kind::None)
            return {XVPALMCAP_E_NO_CAMERA, "names no camera (" + failure.message + ")"};
        std::string why;
        if (query_v4l2_camera(device, why)) return {};
        return {XVPALMCAP_E_NO_CAMERA, "names no camera (" + why + ")"};
    }
    case SourceSetting::Kind::Demo:
    case SourceSetting::Kind::Subject:
    case SourceSetting::Kind::None: return {};
    }
    return {};
}

}  // namespace xvpalm::sim
