#include "vein_code.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bit_count.h"

namespace xvirpalm {

int VeinCode::valid_bits() const {
    // A plane is whole 64-bit words, no more than 31 of them: its byte counts fit the bytes.
    constexpr std::size_t kWords = sizeof(Plane) / sizeof(std::uint64_t);
    static_assert(sizeof(Plane) % sizeof(std::uint64_t) == 0 && kWords <= 31);
    int n = 0;
    for (const auto& plane : valid) {
        std::uint64_t bytes = 0;
        for (std::size_t k = 0; k < kWords; ++k) {
            std::uint64_t word;
            std::memcpy(&word, reinterpret_cast<const unsigned char*>(plane.data()) + 8 * k, sizeof word);
            bytes += byte_counts(word);
        }
        n += int(sum_of_bytes(bytes));
    }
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

// For each transform, the source cell of every output cell (-1: from outside the grid),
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

// A small turn or scaling maps each output row onto a few stretches of a few source rows, each
// moved sideways by one amount: one slot per (source row, amount) pair gives the same code as
// the cell-by-cell gather with a few word operations per row.
std::vector<TurnSlot> slots_of(const RotationMap& map) {
    std::vector<TurnSlot> slots;
    for (int y = 0; y < VeinCode::kRows; ++y) {
        const std::size_t first = slots.size();
        for (int x = 0; x < VeinCode::kCols; ++x) {
            const int source = map[std::size_t(y * VeinCode::kCols + x)];
            if (source < 0) continue;
            const int sx = source % VeinCode::kCols, sy = source / VeinCode::kCols;
            const VeinCode::Row cell = VeinCode::Row(1) << x;
            auto same = [&](const TurnSlot& s) { return s.source_y == sy && s.right_shift == sx - x; };
            const auto it = std::find_if(slots.begin() + std::ptrdiff_t(first), slots.end(), same);
            if (it != slots.end()) it->mask |= cell;
            else slots.push_back({y, sy, sx - x, cell});
        }
    }
    return slots;
}

}  // namespace

const std::vector<TurnSlot>& transform_slots(int transform) {
    static const auto all = [] {
        std::array<std::vector<TurnSlot>, params::kTransformCount> slots;
        for (int t = 0; t < params::kTransformCount; ++t)
            slots[std::size_t(t)] = slots_of(make_rotation_map(params::kCodeTransforms[t].rotation_steps,
                                                                params::kCodeTransforms[t].scale));
        return slots;
    }();
    return all[std::size_t(transform)];
}

VeinCode rotate_code(const VeinCode& code, int steps) {
    if (steps == 0) return code;
    if (steps < -params::kRotationSteps || steps > params::kRotationSteps) return VeinCode{};
    return transform_code(code, params::kIdentityTransform + steps);
}

VeinCode transform_code(const VeinCode& code, int transform) {
    if (transform < 0 || transform >= params::kTransformCount) return VeinCode{};
    const auto& t = params::kCodeTransforms[transform];
    if (t.rotation_steps == 0 && t.scale == 1.0) return code;
    VeinCode out;
    auto move = [](VeinCode::Row word, int right) {
        return right >= 0 ? VeinCode::Row(word >> right) : VeinCode::Row(word << -right);
    };
    for (const TurnSlot& s : transform_slots(transform)) {
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            out.code[p][s.y] |= move(code.code[p][s.source_y], s.right_shift) & s.mask;
            out.valid[p][s.y] |= move(code.valid[p][s.source_y], s.right_shift) & s.mask;
        }
    }
    return out;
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
