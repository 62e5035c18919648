// Random codes stand in for palms in the store's tests: two of them differ in about half their
// bits, as strangers do; a copy with a few bits flipped is the same palm seen again.
#pragma once

#include <random>

#include "vein_code.h"

namespace xvirpalm::testing {

inline VeinCode random_palm(unsigned seed) {
    std::mt19937_64 rng(seed);
    VeinCode c;
    for (int p = 0; p < VeinCode::kPlanes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y) {
            c.code[p][y] = rng() & VeinCode::kRowMask;
            c.valid[p][y] = VeinCode::kRowMask;
        }
    return c;
}

// The palm with a share of its code bits flipped, moved by (dx, dy) cells; by default an even
// shift, which the short code sees as one cell.
inline VeinCode seen_again(const VeinCode& palm, unsigned seed, double flipped = 0.05, int dx = 2,
                           int dy = -2) {
    std::mt19937_64 rng(seed);
    std::bernoulli_distribution flip(flipped);
    VeinCode c = palm;
    for (int p = 0; p < VeinCode::kPlanes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y)
            for (int x = 0; x < VeinCode::kCols; ++x)
                if (flip(rng)) c.code[p][y] ^= VeinCode::Row(1) << x;
    return shift_code(c, dx, dy);
}

}  // namespace xvirpalm::testing
