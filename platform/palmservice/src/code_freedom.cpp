#include "code_freedom.h"

#include <algorithm>
#include <cmath>

#include "bit_count.h"

namespace xvirpalm {

double code_coherence(const VeinCode& code) {
    static_assert(VeinCode::kCols <= 32, "a row and the pairs with its next fit one 64-bit word");
    const auto everywhere = [&](int y) {
        VeinCode::Row v = VeinCode::kRowMask;
        for (int p = 0; p < VeinCode::kPlanes; ++p) v &= code.valid[p][y];
        return v;
    };
    // Per row: the pairs side by side (bit x: cells x and x + 1) and those with this row's next
    // (bit x: cell x here and below), both valid, and which of them hold the same orientation.
    // Two rows' words go to one 64-bit word; their bits are counted a byte at a time and the
    // bytes summed once (at most 8 a byte a row, 32 rows).
    std::uint64_t pairs = 0, same = 0;
    unsigned pair_count = 0, same_count = 0;
    for (int y = 0; y < VeinCode::kRows; ++y) {
        const VeinCode::Row here = everywhere(y);
        const VeinCode::Row below = y + 1 < VeinCode::kRows ? everywhere(y + 1) : 0;
        VeinCode::Row differs_beside = 0, differs_below = 0;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            const VeinCode::Row c = code.code[p][y];
            differs_beside |= c ^ (c >> 1);
            if (y + 1 < VeinCode::kRows) differs_below |= c ^ code.code[p][y + 1];
        }
        const VeinCode::Row beside = here & (here >> 1), above = here & below;
        const std::uint64_t both = std::uint64_t(beside) | std::uint64_t(above) << 32;
        const std::uint64_t agree = std::uint64_t(beside & ~differs_beside) | std::uint64_t(above & ~differs_below) << 32;
        pairs += byte_counts(both);
        same += byte_counts(agree);
        if (y % 16 == 15) {  // before a byte can pass 255
            pair_count += sum_of_bytes(pairs);
            same_count += sum_of_bytes(same);
            pairs = same = 0;
        }
    }
    return pair_count > 0 ? double(same_count) / pair_count : 0.0;
}
double code_freedom(const VeinCode& code) {
    const double f = std::sqrt((1.0 - code_coherence(code)) / (1.0 - params::kCoherenceReference));
    return std::clamp(f, params::kFreedomRange[0], params::kFreedomRange[1]);
}

}  // namespace xvirpalm
