#include "stage_dump.h"

#include <cstdio>
#include <memory>

#include "xvpalm/image_file.h"

namespace xvirpalm {

StageHook stage_dump_hook(const std::string& folder, unsigned long frame) {
    auto counter = std::make_shared<int>(0);
    return [folder, frame, counter](const std::string& stage, const cv::Mat& image) {
        char name[64];
        std::snprintf(name, sizeof name, "/%06lu-%d-", frame, ++*counter);
        // A failed write does not fail the extraction: the images are only for looking at.
        xvpalm::write_image(folder + name + stage + ".png", image);
    };
}

}  // namespace xvirpalm
