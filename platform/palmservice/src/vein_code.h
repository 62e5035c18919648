// The binary vein code: a grid of cells, each holding a 3-bit competitive (orientation) code and
// a validity bit per code bit. One word per grid row and plane (32 bits while the grid is at
// most 32 wide), cell x in bit x.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine_params.h"

namespace xvirpalm {

struct VeinCode {
    static constexpr int kRows = params::kGridRows;
    static constexpr int kCols = params::kGridCols;
    static constexpr int kPlanes = params::kCodeBits;
    static_assert(kCols <= 64, "a grid row must fit one 64-bit word");
    using Row = std::conditional_t<(kCols <= 32), std::uint32_t, std::uint64_t>;
    static constexpr Row kRowMask = Row(kCols == 64 ? ~0ull : ((1ull << kCols) - 1));

    using Plane = std::array<Row, kRows>;
    std::array<Plane, kPlanes> code{};
    std::array<Plane, kPlanes> valid{};

    int valid_bits() const;
    // Row y's cells that are valid in every plane.
    Row valid_in_every_plane(int y) const {
        Row v = kRowMask;
        for (int p = 0; p < kPlanes; ++p) v &= valid[std::size_t(p)][std::size_t(y)];
        return v;
    }
    bool operator==(const VeinCode& other) const {
        return code == other.code && valid == other.valid;
    }
};

// Competitive code of an orientation index 0..5: neighbouring orientations differ in one bit,
// opposite ones in three, so the Hamming distance measures the angle between them.
inline std::uint32_t orientation_bits(int winner) {
    static constexpr std::uint32_t kBits[6] = {0b000, 0b001, 0b011, 0b111, 0b110, 0b100};
    return kBits[winner];
}

// The code turned by `steps` rotation steps about the grid centre (nearest cell); cells that
// come from outside the grid are invalid. The orientation bits stay: the steps are far below
// the 30 degrees between orientations.
VeinCode rotate_code(const VeinCode& code, int steps);

// The code turned and scaled by params::kCodeTransforms[transform], the same way.
VeinCode transform_code(const VeinCode& code, int transform);

// A transform, row by row: output row y is the OR over its slots of source row `source_y`
// moved by `right_shift` cells (negative: to the left) and masked to the cells that come from
// there.
struct TurnSlot {
    int y, source_y, right_shift;
    VeinCode::Row mask;
};

// The slots of params::kCodeTransforms[transform], in row order, made once.
const std::vector<TurnSlot>& transform_slots(int transform);

// The code moved by (dx, dy) cells: cell (x, y) of the result is cell (x + dx, y + dy).
VeinCode shift_code(const VeinCode& code, int dx, int dy);

}  // namespace xvirpalm
