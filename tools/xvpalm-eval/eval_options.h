// The command line of xvpalm-eval.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pair_protocol.h"
#include "synthetic_population.h"

namespace xvpalm::eval {

struct EvalOptions {
    enum class Mode { synthetic, images } mode = Mode::synthetic;
    PopulationSettings population;    // --people --presentations --seed --size --enrol-from
                                      // --attempts --difficulty
    std::string images;               // --images DIR
    bool roi = false;                 // --roi
    int enrolment_size = 3;           // --enrol K
    double open_set_share = 0.2;      // --open-set SHARE
    std::uint64_t max_impostors = 0;  // --max-impostors N (0 = all)
    PairProtocol pairs = PairProtocol::enrolment;  // --pairs enrolment|all
    bool reference = true;            // --no-reference turns it off
    int threads = 0;                  // --threads N (0 = every core)
    std::string csv, det, json;       // --csv --det --json FILE
    bool progress = true;             // --quiet turns it off
    bool help = false;
};

struct ParsedOptions {
    EvalOptions options;
    std::string error;  // empty when the command line is good
};

ParsedOptions parse_options(const std::vector<std::string>& args);  // args without the program name
const char* usage_text();

}  // namespace xvpalm::eval
