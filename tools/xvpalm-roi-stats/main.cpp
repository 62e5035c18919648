// xvpalm-roi-stats: statistics of palm regions of interest in image folders, side by side.
//   xvpalm-roi-stats [--limit N] [--match TEXT] [NAME=]DIR ...
// Every image below DIR whose file name contains TEXT (the --match before it; all images
// without one) is one region; a table with one column per folder goes to standard output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "roi_statistics.h"
#include "xvpalm/image_file.h"

namespace fs = std::filesystem;
using namespace xvpalm::roistats;

namespace {

bool is_image(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* e : {".png", ".bmp", ".pgm", ".jpg", ".jpeg", ".tif", ".tiff"})
        if (ext == e) return true;
    return false;
}

std::vector<fs::path> images_below(const fs::path& dir, const std::string& match) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && is_image(it->path()) &&
            it->path().filename().string().find(match) != std::string::npos)
            out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

int usage() {
    std::fputs("Usage: xvpalm-roi-stats [--limit N] [--match TEXT] [NAME=]DIR ...\n"
               "  Statistics of the palm regions in each folder (images found at any depth),\n"
               "  each region area-averaged to the engine's 64-pixel square first.\n"
               "  --match TEXT  in the folders after it, only files whose name contains TEXT\n"
               "                (-roi. for the engine's stage images of XVPALM_ENGINE_DEBUG_DIR;\n"
               "                --match \"\" takes every image again)\n"
               "  --limit N     at most N regions per folder, spread evenly over its files\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string match;
    long limit = 0;
    struct Folder {
        std::string name;
        fs::path dir;
        std::string match;
    };
    std::vector<Folder> folders;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--match" && i + 1 < argc) {
            match = argv[++i];
        } else if (a == "--limit" && i + 1 < argc) {
            char* end = nullptr;
            limit = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || limit < 1) return usage();
        } else if (a == "--help" || a == "-h" || a.rfind("--", 0) == 0) {
            return usage();
        } else {
            const auto eq = a.find('=');
            const fs::path dir = eq == std::string::npos ? a : a.substr(eq + 1);
            folders.push_back({eq == std::string::npos ? dir.filename().string() : a.substr(0, eq), dir, match});
        }
    }
    if (folders.empty()) return usage();

    std::vector<Summary> summaries;
    for (const auto& [name, dir, only] : folders) {
        std::vector<fs::path> files = images_below(dir, only);
        if (limit > 0 && files.size() > std::size_t(limit)) {
            std::vector<fs::path> picked;
            for (long k = 0; k < limit; ++k) picked.push_back(files[std::size_t(k) * files.size() / std::size_t(limit)]);
            files = std::move(picked);
        }
        std::vector<RegionStatistics> regions;
        for (const auto& f : files) {
            const cv::Mat image = xvpalm::read_grey_image(f.string());
            if (image.empty()) {
                std::fprintf(stderr, "xvpalm-roi-stats: cannot read %s\n", f.c_str());
                continue;
            }
            regions.push_back(measure_region(image));
        }
        if (regions.empty()) {
            std::fprintf(stderr, "xvpalm-roi-stats: no regions in %s\n", dir.c_str());
            return 1;
        }
        summaries.push_back(summarise(name, regions));
    }

    // Markdown: the median with the 10th to 90th percentiles.
    std::printf("| statistic (median, 10-90 %%) |");
    for (const auto& s : summaries) std::printf(" %s (%zu) |", s.name.c_str(), s.count);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < summaries.size(); ++i) std::printf("---|");
    std::printf("\n");
    const auto& names = statistic_names();
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::printf("| %s |", names[k].c_str());
        for (const auto& s : summaries) {
            const auto& p = s.percentiles[k];
            std::printf(" %.3g (%.3g-%.3g) |", p[1], p[0], p[2]);
        }
        std::printf("\n");
    }
    return 0;
}
