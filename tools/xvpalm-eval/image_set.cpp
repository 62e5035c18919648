#include "image_set.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "parallel_for.h"
#include "xvpalm/image_file.h"

namespace xvpalm::eval {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> images_in(const fs::path& folder, bool recursive) {
    std::vector<fs::path> found;
    auto take = [&](const fs::directory_entry& e) {
        if (e.is_regular_file() && is_image_file(e.path())) found.push_back(e.path());
    };
    if (recursive) {
        for (const auto& e : fs::recursive_directory_iterator(
                 folder, fs::directory_options::follow_directory_symlink))
            take(e);
    } else {
        for (const auto& e : fs::directory_iterator(folder)) take(e);
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool is_image_file(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* known : {".png", ".bmp", ".pgm", ".ppm", ".jpg", ".jpeg", ".tif", ".tiff"})
        if (ext == known) return true;
    return false;
}

ImageSet::ImageSet(const ImageSetSettings& settings) : settings_(settings) {
    std::error_code ec;
    if (!fs::is_directory(settings.folder, ec))
        throw std::runtime_error("no such folder: " + settings.folder.string());

    // Subjects: the folder's own images first (if any), then each sub-folder in name order.
    std::vector<std::pair<std::string, std::vector<fs::path>>> groups;
    if (auto loose = images_in(settings.folder, false); !loose.empty()) {
        const fs::path absolute = fs::absolute(settings.folder).lexically_normal();
        std::string name = (absolute.has_filename() ? absolute : absolute.parent_path())
                               .filename().string();
        groups.emplace_back(name, std::move(loose));
    }
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(settings.folder))
        if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders)
        if (auto images = images_in(f, true); !images.empty())
            groups.emplace_back(f.filename().string(), std::move(images));

    std::vector<File> all;
    for (const auto& g : groups)
        for (const auto& p : g.second) all.push_back({p, 0, 0});
    if (all.empty()) throw std::runtime_error("no image files in " + settings.folder.string());

    parallel_for(settings.threads, all.size(), [&](std::size_t i, int) {
        const cv::Mat image = xvpalm::read_grey_image(all[i].path.string());
        if (!image.empty()) {
            all[i].width = image.cols;
            all[i].height = image.rows;
        }
    });

    std::size_t next = 0;  // walks `all`, which holds the groups' files in order
    for (const auto& g : groups) {
        const int subject = int(subjects_.size());
        subjects_.push_back(g.first);
        std::vector<const File*> readable;
        for (std::size_t k = 0; k < g.second.size(); ++k, ++next) {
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
