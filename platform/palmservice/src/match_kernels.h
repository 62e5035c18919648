// The inner loops of matching, one kernel per instruction set: the counts of every alignment of
// two vein codes (the full matcher), the coarse distances of a store's short codes (the 1:N
// coarse pass), the turning and scaling of a code, and the screen's sieve. Every kernel gives
// the same numbers, bit for bit; the best one the CPU runs is chosen once, when the library
// loads. The x86-64 kernels carry their instruction sets as function attributes, so nothing
// else is built for a newer CPU than the baseline, and a build for another machine (mips64el)
// has the portable kernel only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "short_code.h"
#include "vein_code.h"

namespace xvirpalm {

// Empty rows above and below a padded code: enough for every row shift the matcher tries.
inline constexpr int kPadRows = params::kMaxShift + params::kExtraShiftAlongHand;

// The most alignments one call counts: the size of the arrays of counts, in the kernels and the
// matcher.
inline constexpr int kMostAlignments = params::most_alignments_of_a_transform();

// A code with empty (invalid) rows above and below, so a kernel reads it at any row shift
// without bounds checks. Row y of the code is row kPadRows + y here.
struct PaddedCode {
    static constexpr int kRows = VeinCode::kRows + 2 * kPadRows;
    using Plane = std::array<VeinCode::Row, kRows>;
    // Made for every comparison with a stored code, so the constructors write each row once:
    // nothing is cleared first but the padding.
    alignas(64) std::array<Plane, VeinCode::kPlanes> code;
    alignas(64) std::array<Plane, VeinCode::kPlanes> valid;
    // For the bounds: the cells valid in every plane, and the valid bits outside them (a merged
    // code's few bits whose vote was tied in some planes only; none for a single capture).
    alignas(64) Plane valid_everywhere;
    int partly_valid_bits = 0;
    double freedom = 1.0;  // code_freedom() of the code: its factor in a pair's weight
    // What the bounds read, copied once for every row shift dy: shifted[kPadRows + dy].rows[p]
    // is rows 0..31 of the code's plane p moved down by dy (row y holds row y - dy of the code),
    // rows[kPlanes] those of valid_everywhere. A plane starts on a cache line, so a vector
    // kernel reads it by aligned loads; read at an offset of dy rows, nearly every load
    // straddles two lines, which costs the AVX-512 bound a tenth of its time.
    struct ShiftedRows {
        std::array<VeinCode::Plane, VeinCode::kPlanes + 1> rows;
    };
    alignas(64) std::array<ShiftedRows, 2 * kPadRows + 1> shifted;
    explicit PaddedCode(const VeinCode& c);
    PaddedCode(const VeinCode& c, double freedom);  // with code_freedom(c) known
};

// The alignments one call counts: b moved by every stride-th dx in [-max_dx, max_dx] (outer)
// and dy in [-max_dy, max_dy] (inner), starting from the multiple of the stride nearest the edge.
// Cell (x, y) of the moved b is cell (x + dx, y + dy) of b.
struct ShiftGrid {
    int max_dx = 0, max_dy = 0, stride = 1;
    int first_dx() const { return -(max_dx / stride) * stride; }
    int first_dy() const { return -(max_dy / stride) * stride; }
    int columns() const { return 2 * (max_dx / stride) + 1; }
    int rows() const { return 2 * (max_dy / stride) + 1; }
    int count() const { return columns() * rows(); }
    int dx_of(int k) const { return first_dx() + k / rows() * stride; }  // of the k-th alignment
    int dy_of(int k) const { return first_dy() + k % rows() * stride; }
};

// One alignment: the code bits that differ where both codes are valid, and those valid bits.
// Trivial, so that the matcher's arrays of them are not cleared before the kernels fill them.
struct AlignmentCounts {
    std::uint16_t differing, shared;
    bool operator==(const AlignmentCounts& o) const { return differing == o.differing && shared == o.shared; }
};
static_assert(VeinCode::kRows * VeinCode::kCols * VeinCode::kPlanes < 65536, "counts fit 16 bits");

struct MatchKernel {
    const char* name;
    // counts[k] for the k-th alignment of `grid` of b against a (grid.max_dy <= kPadRows).
    void (*count_alignments)(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid,
                             AlignmentCounts* counts);
    // out[k] = short_distance(entry k, probe) for the 8 x `blocks` entries of the blocks.
    void (*short_distances)(const ShortCodeBlock* blocks, std::size_t count, const ShortProbe& probe,
                            float* out);
    // Bounds of count_alignments' counts, cheaper to make: differing no more than, and shared no
    // less than, the counts; equal to them when each code's validity is the same in every plane
    // and `planes` is kPlanes. From the cells valid in every plane of both codes alone (differing
    // there, in the first `planes` planes only, and shared there plus every valid bit of either
    // code outside them), so a plane's validity is never read. 1 <= planes <= kPlanes.
    void (*bound_alignments)(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes,
                             AlignmentCounts* bounds);
    // The counts of one alignment: cell (x, y) of a meets cell (x + dx, y + dy) of b.
    AlignmentCounts (*count_alignment)(const PaddedCode& a, const VeinCode& b, int dx, int dy);
    // out = transform_code(code, transform) for every transform but the identity.
    void (*transform_code)(const VeinCode& code, int transform, VeinCode& out);
    // The indices k < n, in order, with differing * 2^16 <= scaled * shared: the alignments a
    // screen of scaled / 2^16 (scaled <= 2^16) keeps. Returns how many; near holds n at least.
    int (*sieve)(const AlignmentCounts* counts, int n, std::uint32_t scaled, int* near);
    // out's padded planes, cells valid in every plane, row-shifted copies and partly valid
    // bits, from c (out's freedom is left as it is).
    void (*pad_code)(const VeinCode& c, PaddedCode& out);
    // sieve() of bound_alignments()' bounds, in one pass where a kernel can make it one: the
    // alignments of `grid` that a screen of scaled / 2^16 keeps. Returns how many; near holds
    // grid.count() at least.
    int (*sieve_bounds)(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes,
                        std::uint32_t scaled, int* near);
};

// sieve_bounds for a kernel that has no single pass: its bounds made, then sieved.
template <auto Bound, auto Sieve>
int bound_then_sieve(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes, std::uint32_t scaled,
                     int* near) {
    AlignmentCounts bounds[kMostAlignments];
    Bound(a, b, grid, planes, bounds);
    return Sieve(bounds, grid.count(), scaled, near);
}

// bound(std::integral_constant<int, planes>{}): each kernel's bound is made for each number of
// planes it counts, so that its loops over the planes unroll.
template <typename Bound>
void with_planes(int planes, Bound&& bound) {
    static_assert(VeinCode::kPlanes == 3, "one instance for each number of planes counted");
    if (planes == 1) bound(std::integral_constant<int, 1>{});
    else if (planes == 2) bound(std::integral_constant<int, 2>{});
    else bound(std::integral_constant<int, 3>{});
}

// The sieve, the count of one alignment and the padding of a code in plain code, for the kernels
// that have no better.
int sieve_alignments(const AlignmentCounts* counts, int n, std::uint32_t scaled, int* near);
AlignmentCounts count_one_alignment(const PaddedCode& a, const VeinCode& b, int dx, int dy);
void pad_code_rows(const VeinCode& c, PaddedCode& out);

// The valid bits of `c` outside its cells valid in every plane.
int partly_valid_bits(const VeinCode& c);

// The kernel the engine uses: the best this CPU runs, chosen once.
const MatchKernel& match_kernel();

// Every kernel this CPU runs, best first (the portable one last): for tests and benchmarks.
const std::vector<const MatchKernel*>& usable_match_kernels();

// The kernels themselves; each x86-64 one is null where the build has none.
const MatchKernel& portable_kernel();
const MatchKernel* avx2_kernel();
const MatchKernel* avx512_kernel();

}  // namespace xvirpalm
