// Counting bits without a popcount instruction (mips64el, baseline x86-64): the first steps of
// the usual bit count leave each byte's count in the byte, so many words can be added up in
// bytes and the bytes summed once.
#pragma once

#include <cstdint>

namespace xvirpalm {

// Bits set in each byte of `x` (0..8).
inline std::uint64_t byte_counts(std::uint64_t x) {
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    return (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
}

// The sum of the bytes of `x` (each byte a count of at most 255).
inline unsigned sum_of_bytes(std::uint64_t x) {
    x = (x & 0x00ff00ff00ff00ffull) + (x >> 8 & 0x00ff00ff00ff00ffull);
    return unsigned((x * 0x0001000100010001ull) >> 48);
}

}  // namespace xvirpalm
