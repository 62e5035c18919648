// How many independent bits a vein code holds, read from how alike neighbouring cells are. A
// smooth code (broad structures, or a blurred palm) repeats its orientation from cell to cell, so
// its bits say less each; two such codes come nearer by chance, at the best of many alignments,
// than two codes of fine, busy veins do. The matcher weighs a pair's distance by this.
#pragma once

#include "vein_code.h"

namespace xvirpalm {

// The share of neighbouring cells (side by side and one above the other, both valid in every
// plane) that hold the same orientation; 0 when no two valid cells neighbour.
double code_coherence(const VeinCode& code);

// The code's factor in a pair's weight: sqrt of its share of differing neighbours against the
// real palms' typical one (params::kCoherenceReference), within params::kFreedomRange.
double code_freedom(const VeinCode& code);

}  // namespace xvirpalm
