// Merging several registrations of one palm into one code that keeps what is stable.
#pragma once

#include <vector>

#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

struct MergeOutcome {
    XvIRPalmError status = XVIRPALM_OK;
    VeinCode code;
};

// Keeps the codes that agree with a central one, when they are more than half of all (one bad
// capture of three is left out), aligns them to it (the same shift and rotation search as
// matching), then takes each bit by majority; bits without a clear majority of valid votes
// become invalid. Refuses codes of which no majority agrees (XVIRPALM_ERR_DIFFERENT_PALMS).
MergeOutcome merge_codes(const std::vector<VeinCode>& codes);

}  // namespace xvirpalm
