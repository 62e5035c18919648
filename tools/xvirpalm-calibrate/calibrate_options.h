// The command line of xvirpalm-calibrate.
#pragma once

#include <string>
#include <vector>

#include "code_set.h"
#include "distances.h"

namespace xvpalm::calibrate {

struct SetSource {
    enum class Kind { regions, frames, synthetic } kind = Kind::regions;
    std::string folder;  // regions and frames
};

struct CalibrateOptions {
    std::vector<SetSource> sets;     // in the order given
    PeopleSettings people;           // --people --first-person --presentations
    Protocol protocol = Protocol::all_pairs;  // --pairs all|enrolment
    int enrolment_size = 3;          // --enrol K
    int threads = 0;                 // 0 = every core
    bool progress = true;
    bool help = false;
};

struct ParsedCalibrateOptions {
    CalibrateOptions options;
    std::string error;  // empty when the command line is good
};

ParsedCalibrateOptions parse_calibrate_options(const std::vector<std::string>& args);
const char* calibrate_usage();

}  // namespace xvpalm::calibrate
