// Image folders laid out as palm data sets come: each sub-folder is one subject (a palm), its
// image files found at any depth; image files lying directly in the folder are one more subject,
// named after the folder, so a flat folder is one subject. Both tools read sets this way.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace xvpalm::tools {

struct SubjectFiles {
    std::string name;                          // the sub-folder's name (or the folder's)
    std::vector<std::filesystem::path> files;  // in path order
};

// The folder's own images first (if any), then each sub-folder with images, in name order.
// Throws std::runtime_error when the folder is missing or holds no image file.
std::vector<SubjectFiles> list_image_folder(const std::filesystem::path& folder);

// Whether the name ends in one of the image types read: .png .bmp .pgm .ppm .jpg .jpeg .tif .tiff
// (any case).
bool is_image_file(const std::filesystem::path& path);

}  // namespace xvpalm::tools
