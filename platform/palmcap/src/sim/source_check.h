// Whether a source can be shown now, checked before it is chosen: a replay folder with images,
// a video file that decodes, a camera device that answers.
#pragma once

#include <string>

#include "source_setting.h"

namespace xvpalm::sim {

struct SourceCheck {
    int code = 0;         // 0, or the code of xvpalmcap_sim.h that choosing the source gives
    std::string problem;  // for messages, after the source's text: "names a folder without image files"

    bool ok() const { return code == 0; }
};

SourceCheck check_source(const SourceSetting& setting);

}  // namespace xvpalm::sim
