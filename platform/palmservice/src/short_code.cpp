#include "short_code.h"

#include <algorithm>

namespace xvirpalm {
namespace {

constexpr int kStride = params::kShortCodeStride;

// Cells 0, kStride, 2 kStride, ... of a grid row, packed from bit 0.
std::uint64_t every_kept_cell(std::uint64_t row) {
    if constexpr (kStride == 2 && VeinCode::kCols <= 32) {
        std::uint64_t x = row & 0x55555555u;
        x = (x | x >> 1) & 0x33333333u;
        x = (x | x >> 2) & 0x0f0f0f0fu;
        x = (x | x >> 4) & 0x00ff00ffu;
        return (x | x >> 8) & 0x0000ffffu;
    } else {
        std::uint64_t kept = 0;
        for (int x = 0; x < ShortCode::kCols; ++x) kept |= (row >> (x * kStride) & 1u) << x;
        return kept;
    }
}

// Cells 0..cells-1 of each of the four lanes.
constexpr std::uint64_t first_cells(int cells) {
    const std::uint64_t lane = cells <= 0 ? 0 : (1ull << cells) - 1;
    return lane | lane << ShortCode::kLane | lane << 2 * ShortCode::kLane | lane << 3 * ShortCode::kLane;
}

// Every lane moved by dx cells (cell x of the result is cell x + dx). Cells that would come
// from beyond the lane's edge are empty, not the neighbouring lane's: a lane is as wide as a
// row, so nothing else keeps them apart.
std::uint64_t moved(std::uint64_t row, int dx) {
    if (dx >= 0) return row >> dx & first_cells(ShortCode::kCols - dx);
    return row << -dx & first_cells(ShortCode::kCols) & ~first_cells(-dx);
}

}  // namespace

ShortCode::ShortCode(const VeinCode& full) {
    for (int y = 0; y < kRows; ++y) {
        const int fy = y * kStride;
        std::uint64_t row = 0;
        std::uint64_t valid = kLaneMask;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            row |= every_kept_cell(full.code[p][fy]) << p * kLane;
            valid &= every_kept_cell(full.valid[p][fy]);
        }
        rows[std::size_t(y)] = row | valid << kValidLane * kLane;
    }
}

ShortCode ShortCodeBlock::entry(int lane) const {
    ShortCode code;
    for (int y = 0; y < ShortCode::kRows; ++y) code.rows[std::size_t(y)] = rows[std::size_t(y)][std::size_t(lane)];
    return code;
}

void ShortCodeBlock::set(int lane, const ShortCode& code) {
    for (int y = 0; y < ShortCode::kRows; ++y) rows[std::size_t(y)][std::size_t(lane)] = code.rows[std::size_t(y)];
}

ShortProbe::ShortProbe(const ShortCode& probe) {
    constexpr int r = params::kShortCodeShift;
    int k = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx, ++k)
            for (int y = 0; y < ShortCode::kRows; ++y) {
                const int sy = y + dy;
                const std::uint64_t row =
                    sy < 0 || sy >= ShortCode::kRows ? 0 : moved(probe.rows[std::size_t(sy)], dx);
                code[std::size_t(k)][std::size_t(y)] = row;
                spread_valid[std::size_t(k)][std::size_t(y)] = spread_validity(row);
            }
}

float short_distance(const ShortCode& stored, const ShortProbe& probe) {
    float best = 1.0f;
    for (int s = 0; s < ShortProbe::kShifts; ++s) {
        int differing = 0, shared = 0;
        for (int y = 0; y < ShortCode::kRows; ++y) {
            const std::uint64_t a = stored.rows[std::size_t(y)], b = probe.code[std::size_t(s)][std::size_t(y)];
            const std::uint64_t both_valid = spread_validity(a) & probe.spread_valid[std::size_t(s)][std::size_t(y)];
            differing += __builtin_popcountll((a ^ b) & both_valid & ~ShortCode::kValidLaneMask);
            shared += __builtin_popcountll(both_valid & ShortCode::kValidLaneMask);
        }
        if (shared > 0) best = std::min(best, float(differing) / float(shared * VeinCode::kPlanes));
    }
    return best;
}

}  // namespace xvirpalm
