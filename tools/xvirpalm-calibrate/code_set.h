// A set of captures coded by the engine's own pipeline (its static core): regions of interest
// through the region path, full frames through the frame path, or synthetic people drawn by the
// simulated scanner's renderer. Each capture keeps its refusal code when it gives no code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvpalm::calibrate {

struct CodedCapture {
    int subject = 0;
    int status = XVIRPALM_ERR_NO_PALM;  // 0 or the refusal's code
    xvirpalm::VeinCode code;
};

struct CodeSet {
    std::string name;         // the folder's name, or "synthetic"
    std::string description;  // where the captures come from, for the report
    std::vector<std::string> subjects;
    std::vector<CodedCapture> captures;  // subject by subject, each in its own order
};

enum class ImageKind { regions, frames };

// A folder with a sub-folder per subject (tools/common's image folders). A file that does not
// decode is named on standard error and left out. Throws std::runtime_error when the folder is
// missing or holds no image.
CodeSet code_image_folder(const std::filesystem::path& folder, ImageKind kind, int threads,
                          bool progress);

struct PeopleSettings {
    int people = 0;
    std::uint32_t first_person = 100000;  // the tests use persons below 100000
    int presentations = 5;
};

// Person first_person + i, presentation p: the renderer's entry pose p at 480 x 640.
CodeSet code_synthetic_people(const PeopleSettings& settings, int threads, bool progress);

}  // namespace xvpalm::calibrate
