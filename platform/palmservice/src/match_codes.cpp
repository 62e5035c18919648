#include "match_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xvirpalm_engine.h"

namespace xvirpalm {
namespace {

constexpr int kTotalBits = VeinCode::kRows * VeinCode::kCols * VeinCode::kPlanes;

inline VeinCode::Row moved(VeinCode::Row word, int dx) {
    const std::uint64_t w = word;
    return VeinCode::Row((dx >= 0 ? w >> dx : w << -dx) & VeinCode::kRowMask);
}

// Distances measured over few bits scatter widely; pull them towards the impostor mean of
// 0.5 by the square root of the missing share (as iris codes do).
double normalise(int differing, int overlap) {
    if (overlap <= 0) return 0.5;
    const double raw = double(differing) / overlap;
    const double reference = params::kMinOverlapShare * kTotalBits;
    const double weight = std::min(1.0, std::sqrt(overlap / reference));
    return 0.5 - (0.5 - raw) * weight;
}

// Row shifts each way for `max_shift` across the hand: more along it, where the palm centre
// slides on long palms.
constexpr int rows_reach(int max_shift) { return max_shift + params::kExtraShiftAlongHand; }

// The hot loop of every comparison: the best alignment of `a` and `b` over the shifts alone.
XVIRPALM_POPCOUNT_CLONES
MatchResult best_shift(const VeinCode& a, const VeinCode& b, int max_shift, int stride = 1) {
    MatchResult best;
    best.distance = 1.0;
    VeinCode moved_b;
    const int reach_y = rows_reach(max_shift);
    for (int dx = -max_shift / stride * stride; dx <= max_shift; dx += stride) {
        // Move b's rows sideways once per dx; the vertical shifts then only offset rows.
        for (int p = 0; p < VeinCode::kPlanes; ++p)
            for (int y = 0; y < VeinCode::kRows; ++y) {
                moved_b.code[p][y] = moved(b.code[p][y], dx);
                moved_b.valid[p][y] = moved(b.valid[p][y], dx);
            }
        for (int dy = -reach_y / stride * stride; dy <= reach_y; dy += stride) {
            int differing = 0, shared = 0;
            const int y0 = std::max(0, -dy), y1 = std::min(VeinCode::kRows, VeinCode::kRows - dy);
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                const auto& ac = a.code[p];
                const auto& av = a.valid[p];
                const auto& bc = moved_b.code[p];
                const auto& bv = moved_b.valid[p];
                for (int y = y0; y < y1; ++y) {
                    const std::uint64_t valid = av[y] & bv[y + dy];
                    differing += __builtin_popcountll((ac[y] ^ bc[y + dy]) & valid);
                    shared += __builtin_popcountll(valid);
                }
            }
            const double d = normalise(differing, shared);
            if (d < best.distance) best = {d, shared, dx, dy, params::kIdentityTransform};
        }
    }
    return best;
}

}  // namespace

RotatedCodes::RotatedCodes(const VeinCode& code) {
    for (int t = 0; t < kCount; ++t) turned[std::size_t(t)] = transform_code(code, t);
}

MatchResult match_rotated(const VeinCode& a, const RotatedCodes& b, int max_shift) {
    MatchResult best;
    best.distance = 1.0;
    for (int r = 0; r < RotatedCodes::kCount; ++r) {
        MatchResult m = best_shift(a, b.turned[std::size_t(r)], max_shift);
        m.transform = r;
        if (m.distance < best.distance) best = m;
    }
    return best;
}

double match_unturned(const VeinCode& a, const VeinCode& b, int max_shift) {
    // Every second shift: neighbouring cells of a code agree, so the mate is still near its
    // best one, and the ranking takes 15 of the full matcher's 385 alignments.
    return best_shift(a, b, max_shift, 2).distance;
}

XVIRPALM_POPCOUNT_CLONES
double match_rotated_within(const VeinCode& a, const RotatedCodes& b, int max_shift, double bound) {
    // normalise() never lies below min(raw, 0.5), and the raw distance never below the bits
    // differing so far over every bit that could still be shared.
    constexpr int kCheckRows = 8;
    constexpr int kBitsPerRow = VeinCode::kPlanes * VeinCode::kCols;
    double best = 1.0;
    VeinCode moved_b;
    for (int r = 0; r < RotatedCodes::kCount; ++r) {
        for (int dx = -max_shift; dx <= max_shift; ++dx) {
            const VeinCode& turned = b.turned[std::size_t(r)];
            for (int p = 0; p < VeinCode::kPlanes; ++p)
                for (int y = 0; y < VeinCode::kRows; ++y) {
                    moved_b.code[p][y] = moved(turned.code[p][y], dx);
                    moved_b.valid[p][y] = moved(turned.valid[p][y], dx);
                }
            for (int dy = -rows_reach(max_shift); dy <= rows_reach(max_shift); ++dy) {
                const double limit = std::min(best, bound);
                int differing = 0, shared = 0;
                const int y0 = std::max(0, -dy), y1 = std::min(VeinCode::kRows, VeinCode::kRows - dy);
                bool given_up = false;
                for (int y = y0; y < y1; ++y) {
                    for (int p = 0; p < VeinCode::kPlanes; ++p) {
                        const std::uint64_t valid = a.valid[p][y] & moved_b.valid[p][y + dy];
                        differing += __builtin_popcountll((a.code[p][y] ^ moved_b.code[p][y + dy]) & valid);
                        shared += __builtin_popcountll(valid);
                    }
                    if ((y - y0) % kCheckRows == kCheckRows - 1 && limit < 0.5 &&
                        differing > limit * (shared + double(y1 - 1 - y) * kBitsPerRow)) {
                        given_up = true;
                        break;
                    }
                }
                if (given_up) continue;
                best = std::min(best, normalise(differing, shared));
            }
        }
    }
    return best;
}

bool ordered_first(const VeinCode& a, const VeinCode& b) {
    return std::memcmp(&a, &b, sizeof(VeinCode)) <= 0;
}

MatchResult match_codes(const VeinCode& a, const VeinCode& b) {
    if (ordered_first(a, b)) return match_rotated(a, RotatedCodes(b), params::kMaxShift);
    return match_rotated(b, RotatedCodes(a), params::kMaxShift);
}

int score_from_distance(double distance) {
    const double t = params::kThresholdDistance, z = params::kZeroScoreDistance;
    double score;
    if (distance <= 0) score = XVIRPALM_SCORE_MAX;
    else if (distance <= t)
        score = XVIRPALM_SCORE_MAX - (XVIRPALM_SCORE_MAX - XVIRPALM_SCORE_THRESHOLD) * distance / t;
    else if (distance < z) score = XVIRPALM_SCORE_THRESHOLD * (z - distance) / (z - t);
    else score = 0;
    return std::clamp(int(std::floor(score + 1e-9)), int(XVIRPALM_SCORE_MIN), int(XVIRPALM_SCORE_MAX));
}

}  // namespace xvirpalm
