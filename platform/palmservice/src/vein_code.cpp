#include "vein_code.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace xvirpalm {

int VeinCode::valid_bits() const {
    int n = 0;
    for (const auto& plane : valid)
        for (auto word : plane) n += __builtin_popcountll(word);
    return n;
}

namespace {

// rotate_code picks the unscaled turns out of the transform table by their step.
constexpr bool turns_lead_the_transforms() {
    for (int s = -params::kRotationSteps; s <= params::kRotationSteps; ++s) {
        const auto& t = params::kCodeTransforms[params::kIdentityTransform + s];
        if (t.rotation_steps != s || t.scale != 1.0) return false;
    }
    return true;
}
static_assert(turns_lead_the_transforms(), "the unscaled turns come first, in step order");

// For each rotation step, the source cell of every output cell (-1: from outside the grid),
// made once: turning a code is then a gather.
using RotationMap = std::array<int, VeinCode::kRows * VeinCode::kCols>;

RotationMap make_rotation_map(int steps, double scale) {
    RotationMap map{};
    const double a = steps * params::kRotationStepDeg * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a) / scale, s = std::sin(a) / scale;
    const double cx = (VeinCode::kCols - 1) / 2.0, cy = (VeinCode::kRows - 1) / 2.0;
    for (int y = 0; y < VeinCode::kRows; ++y) {
        for (int x = 0; x < VeinCode::kCols; ++x) {
            const double dx = x - cx, dy = y - cy;
            const int sx = int(std::lround(cx + c * dx + s * dy));
            const int sy = int(std::lround(cy - s * dx + c * dy));
            const bool inside = sx >= 0 && sy >= 0 && sx < VeinCode::kCols && sy < VeinCode::kRows;
            map[std::size_t(y * VeinCode::kCols + x)] = inside ? sy * VeinCode::kCols + sx : -1;
        }
    }
    return map;
}

// A small turn maps each output row onto a few stretches of consecutive source cells: copying
// those stretches as bit fields gives the same code as the cell-by-cell gather, far faster
// (the store's search turns a code for half of its shortlist).
struct Run {
    int y, x, length, source_y, source_x;
};

std::vector<Run> runs_of(const RotationMap& map) {
    std::vector<Run> runs;
    for (int y = 0; y < VeinCode::kRows; ++y) {
        for (int x = 0; x < VeinCode::kCols; ++x) {
            const int source = map[std::size_t(y * VeinCode::kCols + x)];
            if (source < 0) continue;
            const int sx = source % VeinCode::kCols, sy = source / VeinCode::kCols;
            if (!runs.empty()) {
                Run& last = runs.back();
                if (last.y == y && last.x + last.length == x && last.source_y == sy &&
                    last.source_x + last.length == sx) {
                    ++last.length;
                    continue;
                }
            }
            runs.push_back({y, x, 1, sy, sx});
        }
    }
    return runs;
}

const std::vector<Run>& transform_runs(int transform) {
    static const auto all = [] {
        std::array<std::vector<Run>, params::kTransformCount> runs;
        for (int t = 0; t < params::kTransformCount; ++t)
            runs[std::size_t(t)] = runs_of(make_rotation_map(params::kCodeTransforms[t].rotation_steps,
                                                             params::kCodeTransforms[t].scale));
        return runs;
    }();
    return all[std::size_t(transform)];
}

VeinCode apply_runs(const VeinCode& code, const std::vector<Run>& runs) {
    VeinCode out;
    for (const Run& r : runs) {
        const std::uint64_t field = r.length >= 64 ? ~0ull : (1ull << r.length) - 1;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            out.code[p][r.y] |= VeinCode::Row(((std::uint64_t(code.code[p][r.source_y]) >> r.source_x) & field) << r.x);
            out.valid[p][r.y] |= VeinCode::Row(((std::uint64_t(code.valid[p][r.source_y]) >> r.source_x) & field) << r.x);
        }
    }
    return out;
}

}  // namespace

VeinCode rotate_code(const VeinCode& code, int steps) {
    if (steps == 0) return code;
    if (steps < -params::kRotationSteps || steps > params::kRotationSteps) return VeinCode{};
    return transform_code(code, params::kIdentityTransform + steps);
}

VeinCode transform_code(const VeinCode& code, int transform) {
    if (transform < 0 || transform >= params::kTransformCount) return VeinCode{};
    const auto& t = params::kCodeTransforms[transform];
    if (t.rotation_steps == 0 && t.scale == 1.0) return code;
    return apply_runs(code, transform_runs(transform));
}

VeinCode shift_code(const VeinCode& code, int dx, int dy) {
    VeinCode out;
    auto move = [dx](VeinCode::Row word) {
        const std::uint64_t moved = dx >= 0 ? std::uint64_t(word) >> dx : std::uint64_t(word) << -dx;
        return VeinCode::Row(moved & VeinCode::kRowMask);
    };
    for (int y = 0; y < VeinCode::kRows; ++y) {
        const int sy = y + dy;
        if (sy < 0 || sy >= VeinCode::kRows) continue;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            out.code[p][y] = move(code.code[p][sy]);
            out.valid[p][y] = move(code.valid[p][sy]);
        }
    }
    return out;
}

}  // namespace xvirpalm
