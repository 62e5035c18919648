// Whether a source can be shown now, checked before it is chosen: a replay folder with images,
// a video file that decodes, a camera device that answers.
#pragma once

#include <string>
#include <vector>

#include "source_setting.h"

namespace xvpalm::sim {

struct SourceCheck {
    int code = 0;         // 0, or the code of xvpalmcap_sim.h that choosing the source gives
    std::string problem;  // for messages, after the source's text: "names a folder without image files"

    bool ok() const { return code == 0; }
};

SourceCheck check_source(const SourceSetting& setting);

// Whether one of a replay folder's image files decodes: empty when one does, else why none
// does ("a.png does not decode", or why the image codecs cannot be loaded).
std::string replay_undecodable(const std::vector<std::string>& files);

}  // namespace xvpalm::sim
