// Masked Hamming matching of two vein codes, tolerant to small shifts and rotations.
#pragma once

#include <array>

#include "vein_code.h"

namespace xvirpalm {

struct MatchResult {
    double distance = 0.5;  // normalised masked Hamming distance at the best alignment, 0..~0.5
    int overlap_bits = 0;   // valid bits both codes share there
    int dx = 0, dy = 0;     // the best alignment: b transformed, then moved by (dx, dy)
    int transform = params::kIdentityTransform;  // index into params::kCodeTransforms
};

// A code turned and scaled by every transform the matcher tries, made once per probe.
struct RotatedCodes {
    static constexpr int kCount = params::kTransformCount;
    std::array<VeinCode, kCount> turned;  // index into params::kCodeTransforms
    explicit RotatedCodes(const VeinCode& code);
};

// Distance between `a` and `b` over shifts of up to kMaxShift cells and the code transforms.
// Symmetric: swapping the two codes gives the same result (up to the sign of the alignment).
MatchResult match_codes(const VeinCode& a, const VeinCode& b);

// The same with b's rotations made beforehand (b must be the second of the ordered pair:
// see ordered_first). Used by the store's search, which turns each probe once.
MatchResult match_rotated(const VeinCode& a, const RotatedCodes& b, int max_shift);

// The distance of match_rotated when it is at most `bound`; otherwise some value above `bound`
// (alignments are given up as soon as they cannot come down to it). The store's search uses
// the best distance so far as the bound: the winner and its distance are exactly those of the
// full matcher.
double match_rotated_within(const VeinCode& a, const RotatedCodes& b, int max_shift, double bound);

// The distance at the unturned alignment only, over every second shift of up to `max_shift`
// (and kExtraShiftAlongHand more along the hand): a cheap ranking that the store's search uses
// to cut its shortlist before matching in full.
double match_unturned(const VeinCode& a, const VeinCode& b, int max_shift);

// Which of two codes the matcher turns: the comparison is made with the other one first, so the
// result does not depend on the order the caller gives them in.
bool ordered_first(const VeinCode& a, const VeinCode& b);

// Score 0..1000 of a normalised distance; 576 at params::kThresholdDistance.
int score_from_distance(double distance);

}  // namespace xvirpalm
