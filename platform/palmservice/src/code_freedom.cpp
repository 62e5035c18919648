#include "code_freedom.h"

#include <algorithm>
#include <cmath>

#include "bit_count.h"

namespace xvirpalm {

namespace {

struct NeighbourCounts {
    unsigned pairs = 0, same = 0;
};

// Per row: the pairs side by side (bit x: cells x and x + 1) and those with the next row (bit x:
// cell x here and below), both valid in every plane, and which of them hold the same
// orientation; one 64-bit word of each a row, whose bits `count` counts.
template <typename Count>
inline __attribute__((always_inline)) NeighbourCounts neighbour_counts(const VeinCode& code, Count count) {
    static_assert(VeinCode::kCols <= 32, "a row and the pairs with its next fit one 64-bit word");
    NeighbourCounts n;
    VeinCode::Row below = code.valid_in_every_plane(0);
    for (int y = 0; y < VeinCode::kRows; ++y) {
        const VeinCode::Row here = below;
        below = y + 1 < VeinCode::kRows ? code.valid_in_every_plane(y + 1) : 0;
        VeinCode::Row differs_beside = 0, differs_below = 0;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            const VeinCode::Row c = code.code[p][y];
            differs_beside |= c ^ (c >> 1);
            if (y + 1 < VeinCode::kRows) differs_below |= c ^ code.code[p][y + 1];
        }
        const VeinCode::Row beside = here & (here >> 1), above = here & below;
        n.pairs += count(std::uint64_t(beside) | std::uint64_t(above) << 32);
        n.same += count(std::uint64_t(beside & ~differs_beside) | std::uint64_t(above & ~differs_below) << 32);
    }
    return n;
}

NeighbourCounts counted_by_bytes(const VeinCode& code) {
    return neighbour_counts(code, [](std::uint64_t w) { return sum_of_bytes(byte_counts(w)); });
}

#if defined(__x86_64__) && defined(__GNUC__)
// With the CPU's bit count: a comparison makes two of these, so the byte-wise count would cost
// some 4 % of it.
__attribute__((target("popcnt"))) NeighbourCounts counted_by_popcnt(const VeinCode& code) {
    return neighbour_counts(code, [](std::uint64_t w) { return unsigned(__builtin_popcountll(w)); });
}
#endif

using Counter = NeighbourCounts (*)(const VeinCode&);

Counter best_counter() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("popcnt")) return &counted_by_popcnt;
#endif
    return &counted_by_bytes;
}

}  // namespace

double code_coherence(const VeinCode& code) {
    static const Counter counted = best_counter();
    const NeighbourCounts n = counted(code);
    return n.pairs > 0 ? double(n.same) / n.pairs : 0.0;
}

int code_freedom_level(const VeinCode& code) {
    const double lo = params::kFreedomRange[0], hi = params::kFreedomRange[1];
    const double f = std::sqrt((1.0 - code_coherence(code)) / (1.0 - params::kCoherenceReference));
    return int(std::lround((std::clamp(f, lo, hi) - lo) / (hi - lo) * 255.0));
}

double freedom_at_level(int level) {
    const double lo = params::kFreedomRange[0], hi = params::kFreedomRange[1];
    return lo + (hi - lo) * std::clamp(level, 0, 255) / 255.0;
}

double code_freedom(const VeinCode& code) { return freedom_at_level(code_freedom_level(code)); }

}  // namespace xvirpalm
