#include "source_check.h"

#include "replay_source.h"
#include "stream_sources.h"
#include "v4l2_camera.h"
#include "xvpalm/image_file.h"
#include "xvpalm/video_input.h"

namespace xvpalm::sim {

std::string replay_undecodable(const std::vector<std::string>& files) {
    // Decoded until one does: a folder of nothing but broken files would otherwise replay as an
    // empty scanner, which looks like a working one that nobody holds a hand over.
    std::string first;
    for (const std::string& file : files) {
        std::string why;
        if (!xvpalm::read_grey_image(file, why).empty()) return {};
        if (first.empty()) first = file + " " + why;
        // Without the codecs no file decodes: one look says so for all of them.
        if (const std::string codecs = xvpalm::image_codecs_error(); !codecs.empty())
            return "the image codecs cannot be loaded: " + codecs;
    }
    if (files.empty()) return "no image files";
    return files.size() == 1 ? first : "none of its " + std::to_string(files.size()) + " image files decodes; " + first;
}

SourceCheck check_source(const SourceSetting& setting) {
    switch (setting.kind) {
    case SourceSetting::Kind::Replay:
    {
        const std::vector<std::string> files = list_replay_images(setting.folder);
        if (files.empty()) return {XVPALMCAP_E_NO_IMAGES, "names a folder without image files"};
        if (const std::string why = replay_undecodable(files); !why.empty())
            return {XVPALMCAP_E_NO_IMAGES, "names a folder where no image decodes (" + why + ")"};
        return {};
    }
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
