#include "image_set.h"

#include <stdexcept>

#include "image_folder.h"
#include "parallel_for.h"
#include "xvpalm/image_file.h"

namespace xvpalm::eval {
namespace fs = std::filesystem;

ImageSet::ImageSet(const ImageSetSettings& settings) : settings_(settings) {
    const std::vector<tools::SubjectFiles> groups = tools::list_image_folder(settings.folder);
    std::vector<File> all;
    for (const auto& g : groups)
        for (const auto& p : g.files) all.push_back({p, 0, 0});

    tools::parallel_for(settings.threads, all.size(), [&](std::size_t i, int) {
        const cv::Mat image = xvpalm::read_grey_image(all[i].path.string());
        if (!image.empty()) {
            all[i].width = image.cols;
            all[i].height = image.rows;
        }
    });

    std::size_t next = 0;  // walks `all`, which holds the groups' files in order
    for (const auto& g : groups) {
        const int subject = int(subjects_.size());
        subjects_.push_back(g.name);
        std::vector<const File*> readable;
        for (std::size_t k = 0; k < g.files.size(); ++k, ++next) {
            if (all[next].width == 0) unreadable_.push_back(all[next].path.string());
            else readable.push_back(&all[next]);
        }
        // Too few images to enrol: the subject still serves, as a stranger, through its probes.
        const bool enrols = int(readable.size()) >= settings.enrolment_size;
        int position = 0;
        for (const File* file : readable) {
            const File& f = *file;
            const int registration = enrols && position < settings.enrolment_size ? position : -1;
            ++position;
            samples_.push_back(
                {subject, registration, f.path.lexically_relative(settings.folder).string()});
            files_.push_back(f);
        }
    }
    if (samples_.empty())
        throw std::runtime_error("no image in " + settings.folder.string() + " decodes");
}

bool ImageSet::frame(std::size_t index, int attempt, Frame& out) const {
    if (attempt > 0) return false;
    const File& f = files_[index];
    cv::Mat image = xvpalm::read_grey_image(f.path.string());
    if (image.empty() || image.cols != f.width || image.rows != f.height) return false;
    if (!image.isContinuous()) image = image.clone();
    out.width = image.cols;
    out.height = image.rows;
    out.pixels.assign(image.data, image.data + image.total());
    return true;
}

void ImageSet::frame_size(std::size_t index, int& width, int& height) const {
    width = files_[index].width;
    height = files_[index].height;
}

std::string ImageSet::description() const {
    return "images: " + fs::absolute(settings_.folder).lexically_normal().string() + ", " +
           std::to_string(subjects_.size()) + " subjects, " + std::to_string(samples_.size()) +
           " images, enrolment: the first " + std::to_string(settings_.enrolment_size) +
           " of each subject in name order" +
           (settings_.roi ? ", regions of interest past detection" : "");
}

}  // namespace xvpalm::eval
