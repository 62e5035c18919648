// A folder of image files, subjects as tools/common's image folders have them (a sub-folder
// each, loose files one more). Within a subject, images in name order: the first `enrolment size` make the enrolment, the rest are
// probes; a subject with fewer images has probes only (a stranger to the store). Files are
// decoded as 8-bit grey when used; one that does not decode is left out.
#pragma once

#include <filesystem>
#include <string>

#include "sample_source.h"

namespace xvpalm::eval {

struct ImageSetSettings {
    std::filesystem::path folder;
    int enrolment_size = 3;
    int threads = 1;  // for the first look at every file (its size)
    bool roi = false; // the images are regions of interest (only the report's wording changes)
};

class ImageSet : public SampleSource {
public:
    // Throws std::runtime_error when the folder is missing or holds no image.
    explicit ImageSet(const ImageSetSettings& settings);

    const std::vector<std::string>& subjects() const override { return subjects_; }
    const std::vector<Sample>& samples() const override { return samples_; }
    bool frame(std::size_t index, int attempt, Frame& out) const override;
    void frame_size(std::size_t index, int& width, int& height) const override;
    std::string description() const override;

    const std::vector<std::string>& unreadable() const { return unreadable_; }

private:
    struct File {
        std::filesystem::path path;
        int width = 0, height = 0;
    };
    ImageSetSettings settings_;
    std::vector<std::string> subjects_;
    std::vector<Sample> samples_;
    std::vector<File> files_;
    std::vector<std::string> unreadable_;
};

}  // namespace xvpalm::eval
