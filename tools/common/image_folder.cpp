#include "image_folder.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace xvpalm::tools {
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

std::vector<SubjectFiles> list_image_folder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) throw std::runtime_error("no such folder: " + folder.string());

    std::vector<SubjectFiles> subjects;
    if (auto loose = images_in(folder, false); !loose.empty()) {
        const fs::path absolute = fs::absolute(folder).lexically_normal();
        std::string name = (absolute.has_filename() ? absolute : absolute.parent_path())
                               .filename().string();
        subjects.push_back({name, std::move(loose)});
    }
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_directory()) folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& f : folders)
        if (auto images = images_in(f, true); !images.empty())
            subjects.push_back({f.filename().string(), std::move(images)});
    if (subjects.empty()) throw std::runtime_error("no image files in " + folder.string());
    return subjects;
}

}  // namespace xvpalm::tools
