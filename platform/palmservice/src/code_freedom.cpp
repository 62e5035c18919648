#include "code_freedom.h"

#include <algorithm>
#include <cmath>

#include "bit_count.h"

namespace xvirpalm {
namespace {

int count(VeinCode::Row bits) { return int(sum_of_bytes(byte_counts(std::uint64_t(bits)))); }

}  // namespace

double code_coherence(const VeinCode& code) {
    const auto everywhere = [&](int y) {
        VeinCode::Row v = VeinCode::kRowMask;
        for (int p = 0; p < VeinCode::kPlanes; ++p) v &= code.valid[p][y];
        return v;
    };
    int same = 0, pairs = 0;
    VeinCode::Row below = everywhere(0);
    for (int y = 0; y < VeinCode::kRows; ++y) {
        const VeinCode::Row here = below;
        // Cell x beside cell x + 1: bit x of the row against the row moved by one cell.
        const VeinCode::Row beside = here & (here >> 1);
        VeinCode::Row differs = 0;
        for (int p = 0; p < VeinCode::kPlanes; ++p) differs |= code.code[p][y] ^ (code.code[p][y] >> 1);
        pairs += count(beside);
        same += count(beside & ~differs);
        if (y + 1 == VeinCode::kRows) break;
        below = everywhere(y + 1);
        const VeinCode::Row above = here & below;
        differs = 0;
        for (int p = 0; p < VeinCode::kPlanes; ++p) differs |= code.code[p][y] ^ code.code[p][y + 1];
        pairs += count(above);
        same += count(above & ~differs);
    }
    return pairs > 0 ? double(same) / pairs : 0.0;
}

double code_freedom(const VeinCode& code) {
    const double f = std::sqrt((1.0 - code_coherence(code)) / (1.0 - params::kCoherenceReference));
    return std::clamp(f, params::kFreedomRange[0], params::kFreedomRange[1]);
}

}  // namespace xvirpalm
