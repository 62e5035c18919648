#include "match_codes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "code_freedom.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {
namespace {

constexpr int kTotalBits = VeinCode::kRows * VeinCode::kCols * VeinCode::kPlanes;

// What params::kFreedomPivot weighs to: the weighing is linear on each side of it.
double weighed_pivot(double weight) { return 0.5 - (0.5 - params::kFreedomPivot) * weight; }

}  // namespace

double weighed_distance(double distance, double weight) {
    const double pivot = params::kFreedomPivot;
    const double d = distance >= pivot ? 0.5 - (0.5 - distance) * weight : distance * weighed_pivot(weight) / pivot;
    return std::clamp(d, 0.0, 1.0);
}

double unweighed_distance(double distance, double weight) {
    const double at_pivot = weighed_pivot(weight);
    return distance >= at_pivot ? 0.5 - (0.5 - distance) / weight : distance * params::kFreedomPivot / at_pivot;
}

// Distances measured over few bits scatter widely; pull them towards the impostor mean of
// 0.5 by the square root of the missing share (as iris codes do); then the pair's weight.
double normalise(int differing, int overlap, double weight) {
    if (overlap <= 0) return 0.5;
    const double raw = double(differing) / overlap;
    const double reference = params::kMinOverlapShare * kTotalBits;
    const double pull = std::min(1.0, std::sqrt(overlap / reference));
    return weighed_distance(0.5 - (0.5 - raw) * pull, weight);
}

namespace {

// Row shifts each way for `max_shift` across the hand at the unscaled transforms, the widest
// any transform reaches (the padding of a PaddedCode).
constexpr int rows_reach(int max_shift) {
    return params::rows_reach(max_shift, params::kCodeTransforms[params::kIdentityTransform]);
}

ShiftGrid grid_of(int max_shift, int stride) {
    // The padding of a PaddedCode covers the widest shifts and no more.
    max_shift = std::clamp(max_shift, 0, params::kMaxShift);
    return {max_shift, rows_reach(max_shift), stride};
}


constexpr auto kTransformCosts = [] {
    std::array<double, params::kTransformCount> costs{};
    for (int t = 0; t < params::kTransformCount; ++t) costs[std::size_t(t)] = params::transform_cost(params::kCodeTransforms[t]);
    return costs;
}();

// Far above the rounding of normalise() and far below the gap between two distinct distances.
constexpr double kScreenMargin = 1e-9;

// The running best over alignments taken in order: `best` comes down only on a strictly lower
// distance, so the first of equal alignments is kept. An alignment's distance is its counts'
// normalised, plus the cost of its transform. An alignment whose raw share lies above a screen
// (below 0.5) that is no lower than the best of the counts cannot be that best (see
// normalise()), and is passed by without being normalised.
struct RunningBest {
    double best;
    double weight = 1.0;       // the pair's, for normalise()
    int at = -1;              // index of the best among the alignments last taken, or -1
    AlignmentCounts counts{};  // and its counts
    double cost = 0.0;         // of the transform last taken
    // The screen of the bounds as the best and the transform's cost last gave it: made again
    // only when either changes, not for each transform.
    double screened_at = HUGE_VAL;
    int screen_planes = VeinCode::kPlanes;
    std::uint32_t scaled = 0;

    // Every alignment of `grid` of b against a, each at `cost` (params::transform_cost).
    void take(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, double cost) {
        at = -1;
        this->cost = cost;
        // Normalised counts of 0 or more, so none of these can come under the best.
        if (best <= cost) return;
        // What an alignment's normalised counts must come under to beat the best.
        const double beat = best - cost;
        const MatchKernel& kernel = match_kernel();
        const int n = grid.count();
        AlignmentCounts counted[kMostAlignments];
        int near[kMostAlignments];
        if (beat + kScreenMargin < 0.5) {
            // A screen already: the alignments are sieved by bounds of their counts (differing
            // no more, shared no less), which pass by no alignment that the counts would keep,
            // and only those kept are counted.
            if (beat != screened_at) {
                const double raw = raw_screen(beat);
                screened_at = beat;
                screen_planes = planes_for(raw);
                scaled = scaled_screen(raw);
            }
            const int m = kernel.sieve_bounds(a, b, grid, screen_planes, scaled, near);
            for (int j = 0; j < m; ++j) {
                const int k = near[j];
                consider(kernel.count_alignment(a, b, grid.dx_of(k), grid.dy_of(k)), k);
            }
            return;
        }
        kernel.count_alignments(a, b, grid, counted);
        // Nothing to screen with yet: the alignment of the lowest raw share gives a distance
        // that the best of these counts does not exceed.
        int lowest = -1;
        std::uint32_t lowest_differing = 1, lowest_shared = 0;  // above any share until one is seen
        for (int k = 0; k < n; ++k) {
            const std::uint32_t differing = counted[k].differing, shared = counted[k].shared;
            if (shared > 0 && differing * lowest_shared < lowest_differing * shared) {
                lowest = k;
                lowest_differing = differing;
                lowest_shared = shared;
            }
        }
        const double screen =
            lowest < 0 ? beat : std::min(beat, normalise(counted[lowest].differing, counted[lowest].shared, weight));
        if (screen + kScreenMargin >= 0.5) {
            for (int k = 0; k < n; ++k) consider(counted[k], k);
            return;
        }
        const int m = kernel.sieve(counted, n, scaled_screen(raw_screen(screen)), near);
        for (int j = 0; j < m; ++j) consider(counted[near[j]], near[j]);
    }

    // The raw share above which an alignment's distance lies above `screen` (< 0.5): the
    // distance is no less than the weighed min(raw, 0.5) (see normalise()).
    double raw_screen(double screen) const { return unweighed_distance(screen, weight); }

    // The fewest planes whose code bits, counted alone, still put the alignments of unrelated
    // codes above a raw screen: those differ in about 45 % of their bits (a comparison's lowest
    // share is 0.43-0.47 on synthetic and merged codes), about 15 % a plane. A bound of fewer
    // planes is cheaper and no less a bound; it only keeps more alignments to count in full, so
    // each plane left out must leave a clear margin (the screen is low once a mate is found).
    static int planes_for(double screen) {
        static_assert(VeinCode::kPlanes == 3, "the margins are set for three planes");
        return screen < 0.10 ? 1 : screen < 0.22 ? 2 : 3;
    }

    // differing / shared > scaled / 2^16 >= screen: such an alignment is passed by. In whole
    // numbers, so a kernel sieves many alignments at once.
    static std::uint32_t scaled_screen(double screen) {
        return std::uint32_t(std::ceil((screen + kScreenMargin) * 65536.0));
    }

    void consider(const AlignmentCounts& c, int k) {
        const double d = normalise(c.differing, c.shared, weight) + cost;
        if (d < best) {
            best = d;
            at = k;
            counts = c;
        }
    }
};

}  // namespace

ShiftGrid grid_of_transform(int max_shift, int transform) {
    max_shift = std::clamp(max_shift, 0, params::kMaxShift);
    const params::CodeTransform& t = params::kCodeTransforms[transform];
    return {params::columns_reach(max_shift, t), params::rows_reach(max_shift, t), 1};
}

RotatedCodes::RotatedCodes(const VeinCode& code) : RotatedCodes(code, code_freedom(code)) {}

RotatedCodes::RotatedCodes(const VeinCode& code, double freedom) : freedom(freedom) {
    const MatchKernel& kernel = match_kernel();
    for (int t = 0; t < kCount; ++t) {
        if (t == params::kIdentityTransform) turned[std::size_t(t)] = code;
        else kernel.transform_code(code, t, turned[std::size_t(t)]);
    }
}

MatchResult match_rotated(const PaddedCode& a, const RotatedCodes& b, int max_shift) {
    MatchResult result;
    result.distance = 1.0;
    RunningBest running{1.0, a.freedom * b.freedom};
    for (int r = 0; r < RotatedCodes::kCount; ++r) {
        const ShiftGrid grid = grid_of_transform(max_shift, r);
        running.take(a, b.turned[std::size_t(r)], grid, kTransformCosts[std::size_t(r)]);
        if (running.at < 0) continue;
        result.distance = running.best;
        result.overlap_bits = running.counts.shared;
        result.dx = grid.dx_of(running.at);
        result.dy = grid.dy_of(running.at);
        result.transform = r;
    }
    return result;
}

MatchResult match_rotated(const VeinCode& a, const RotatedCodes& b, int max_shift) {
    return match_rotated(PaddedCode(a), b, max_shift);
}

double match_rotated_within(const PaddedCode& a, const RotatedCodes& b, int max_shift, double bound) {
    // Just above the bound: a distance equal to it is taken, so ties are never given up.
    RunningBest running{std::nextafter(bound, HUGE_VAL), a.freedom * b.freedom};
    for (int r = 0; r < RotatedCodes::kCount; ++r)
        running.take(a, b.turned[std::size_t(r)], grid_of_transform(max_shift, r), kTransformCosts[std::size_t(r)]);
    return running.best;
}

double match_rotated_within(const VeinCode& a, const RotatedCodes& b, int max_shift, double bound) {
    return match_rotated_within(PaddedCode(a), b, max_shift, bound);
}

double match_unturned(const PaddedCode& a, const VeinCode& b, int max_shift) {
    return match_unturned(a, b, code_freedom(b), max_shift);
}

double match_unturned(const PaddedCode& a, const VeinCode& b, double b_freedom, int max_shift) {
    // Every second shift: neighbouring cells of a code agree, so the mate is still near its
    // best one, and the ranking takes about a quarter of the shifts of one transform.
    RunningBest running{1.0, a.freedom * b_freedom};
    running.take(a, b, grid_of(max_shift, 2), 0.0);  // the unturned alignment costs nothing
    return running.best;
}

double match_unturned(const VeinCode& a, const VeinCode& b, int max_shift) {
    return match_unturned(PaddedCode(a), b, max_shift);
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
