// Masked Hamming matching of two vein codes, tolerant to small shifts, turns and scalings.
#pragma once

#include <array>

#include "match_kernels.h"
#include "vein_code.h"

namespace xvirpalm {

struct MatchResult {
    double distance = 0.5;  // normalised masked Hamming distance at the best alignment, 0..~0.5,
                            // plus the cost of its transform (params::transform_cost)
    int overlap_bits = 0;   // valid bits both codes share there
    int dx = 0, dy = 0;     // the best alignment: b transformed, then moved by (dx, dy)
    int transform = params::kIdentityTransform;  // index into params::kCodeTransforms
};

// A code turned and scaled by every transform the matcher tries, made once per probe.
struct RotatedCodes {
    static constexpr int kCount = params::kTransformCount;
    std::array<VeinCode, kCount> turned;  // index into params::kCodeTransforms
    double freedom;                       // code_freedom() of the code as given
    explicit RotatedCodes(const VeinCode& code);
    RotatedCodes(const VeinCode& code, double freedom);  // with code_freedom(code) known
};

// Distance between `a` and `b` over shifts of up to kMaxShift cells and the code transforms.
// Symmetric: swapping the two codes gives the same result (up to the sign of the alignment).
MatchResult match_codes(const VeinCode& a, const VeinCode& b);

// The same with b's transforms made beforehand (b must be the second of the ordered pair:
// see ordered_first). Used by the store's search, which transforms each probe once. The first
// of the alignments with the best distance, in the order transform, dx, dy.
// max_shift <= kMaxShift.
MatchResult match_rotated(const VeinCode& a, const RotatedCodes& b, int max_shift);
MatchResult match_rotated(const PaddedCode& a, const RotatedCodes& b, int max_shift);

// The distance of match_rotated when it is at most `bound`; otherwise some value above `bound`
// (alignments that cannot come down to it are not normalised). The store's search uses the best
// distance so far as the bound: the winner and its distance are exactly those of the full
// matcher, ties included.
double match_rotated_within(const VeinCode& a, const RotatedCodes& b, int max_shift, double bound);
double match_rotated_within(const PaddedCode& a, const RotatedCodes& b, int max_shift, double bound);

// The distance at the unturned alignment only, over every second shift of up to `max_shift`
// (and kExtraShiftAlongHand more along the hand): a cheap ranking that the store's search uses
// to cut its shortlist before matching in full. Symmetric: the shifts each way are the same, so
// the same cells meet whichever code moves.
double match_unturned(const VeinCode& a, const VeinCode& b, int max_shift);
double match_unturned(const PaddedCode& a, const VeinCode& b, int max_shift);
double match_unturned(const PaddedCode& a, const VeinCode& b, double b_freedom, int max_shift);

// Every shift the matcher tries a transform over (index into params::kCodeTransforms): each
// reaches its own columns and rows, at max_shift (clamped to 0..kMaxShift).
ShiftGrid grid_of_transform(int max_shift, int transform);

// Which of two codes the matcher turns: the comparison is made with the other one first, so the
// result does not depend on the order the caller gives them in.
bool ordered_first(const VeinCode& a, const VeinCode& b);

// The distance of one alignment from its counts: `differing` code bits of the `shared` bits
// both codes hold valid, for a pair whose codes' freedoms multiply to `weight` (the matcher
// takes code_freedom() of each as given, whatever transform it tries). The bounded search skips
// an alignment without calling this when the weighed raw share differing / shared is above the
// bound (and below 0.5), so it relies on this never lying below the weighed min(differing /
// shared, 0.5) (a test checks every count).
double normalise(int differing, int shared, double weight = 1.0);

// A pair's weight on a distance: codes of few independent bits come near each other by chance
// (code_freedom.h), so their distance is taken nearer 0.5, and the other way round:
// 0.5 - (0.5 - distance) x weight from params::kFreedomPivot up; below it the change fades
// linearly to none at 0, so that a code is always at 0 from itself. Increasing in the distance
// for every weight, within [0, 1].
double weighed_distance(double distance, double weight);
// Its inverse below 0.5: the distance that weighs to `distance` (< 0.5).
double unweighed_distance(double distance, double weight);

// Score 0..1000 of a normalised distance; 576 at params::kThresholdDistance.
int score_from_distance(double distance);

}  // namespace xvirpalm
