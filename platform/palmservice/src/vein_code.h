// The binary vein code: a grid of cells, each holding a 3-bit competitive (orientation) code and
// a validity bit per code bit. One word per grid row and plane (32 bits while the grid is at
// most 32 wide), cell x in bit x.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "engine_params.h"

// The comparison loops get a copy with the popcount instruction on x86-64, chosen at load time
// (ifunc); other machines and old x86 take the portable one. Not under the sanitizers, whose
// runtime is not up yet when the loader runs the chooser.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define XVIRPALM_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define XVIRPALM_POPCOUNT_CLONES
#endif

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

// The code moved by (dx, dy) cells: cell (x, y) of the result is cell (x + dx, y + dy).
VeinCode shift_code(const VeinCode& code, int dx, int dy);

}  // namespace xvirpalm
