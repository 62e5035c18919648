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
// full frames' typical one (params::kCoherenceReference), within params::kFreedomRange, on one
// of 256 levels across it, so that a store keeps it in a byte and its searches weigh every pair
// exactly as a 1:1 comparison does.
double code_freedom(const VeinCode& code);
int code_freedom_level(const VeinCode& code);  // 0..255
double freedom_at_level(int level);            // code_freedom() = freedom_at_level(its level)

}  // namespace xvirpalm
