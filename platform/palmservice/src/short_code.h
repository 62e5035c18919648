// The short code: a coarse copy of a vein code (every kShortCodeStride-th cell of every
// kShortCodeStride-th row) that ranks a store's entries cheaply before the full matcher sees them.
#pragma once

#include <array>
#include <cstdint>

#include "vein_code.h"

namespace xvirpalm {

// One 64-bit word per row: the three code planes and the cell's validity (valid in every plane)
// side by side in 16-bit lanes, so a row of a comparison is a handful of word operations.
struct ShortCode {
    static constexpr int kRows = VeinCode::kRows / params::kShortCodeStride;
    static constexpr int kCols = VeinCode::kCols / params::kShortCodeStride;
    static constexpr int kLane = 16;
    static constexpr int kValidLane = VeinCode::kPlanes;  // lanes 0..2: code planes, 3: valid
    static_assert(kCols <= kLane && VeinCode::kPlanes <= 3, "a short-code row must fit 4 lanes of 16 bits");
    static constexpr std::uint64_t kLaneMask = (1ull << kCols) - 1;
    static constexpr std::uint64_t kValidLaneMask = kLaneMask << kValidLane * kLane;

    std::array<std::uint64_t, kRows> rows{};
    explicit ShortCode(const VeinCode& full);
    ShortCode() = default;
    bool operator==(const ShortCode& other) const { return rows == other.rows; }
};

// A store's short codes, kEntries to a block and interleaved row by row (row y of every entry of
// the block, then row y + 1), so a vector kernel compares a block's entries one to a lane.
// Lanes past the store's last entry stay zero: no valid cell, distance 1.
struct ShortCodeBlock {
    static constexpr int kEntries = 8;
    alignas(64) std::array<std::array<std::uint64_t, kEntries>, ShortCode::kRows> rows{};

    ShortCode entry(int lane) const;
    void set(int lane, const ShortCode& code);
};

// What the coarse pass compares a store with, made once per search: the probe's short code
// moved by every shift the pass tries, and each moved row's validity spread over all four lanes.
struct ShortProbe {
    static constexpr int kShifts =
        (2 * params::kShortCodeShift + 1) * (2 * params::kShortCodeShift + 1);
    using Rows = std::array<std::uint64_t, ShortCode::kRows>;
    std::array<Rows, kShifts> code;          // lane 3: the moved cells' validity
    std::array<Rows, kShifts> spread_valid;  // that validity in every lane
    explicit ShortProbe(const ShortCode& probe);
};

// The validity lane of a short-code row copied into every lane.
inline std::uint64_t spread_validity(std::uint64_t row) {
    const std::uint64_t valid = row >> ShortCode::kValidLane * ShortCode::kLane & ShortCode::kLaneMask;
    return valid * (1ull | 1ull << ShortCode::kLane | 1ull << 2 * ShortCode::kLane | 1ull << 3 * ShortCode::kLane);
}

// The coarse distance the kernels compute, one entry at a time: over the probe's shifts, the
// lowest share of differing code bits among the bits both codes hold valid (1 when none is).
float short_distance(const ShortCode& stored, const ShortProbe& probe);

}  // namespace xvirpalm
