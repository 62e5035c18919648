// The portable kernel: plain 64-bit words, for machines without the vector kernels (mips64el,
// old x86). Machines without a popcount instruction pay dearly for each one, so bits are
// counted in bytes across many words and the bytes summed once (bit_count.h).
#include <algorithm>
#include <cstring>

#include "bit_count.h"
#include "match_kernels.h"

namespace xvirpalm {
namespace {

static_assert(sizeof(VeinCode::Row) == 4 && VeinCode::kRows % 2 == 0,
              "the kernels read two 32-bit rows as one 64-bit word");

// Two rows from row `y` of a plane, in whichever order the machine keeps them: both codes are
// read the same way, so the bits that meet are the same.
inline std::uint64_t two_rows(const VeinCode::Row* rows, int y) {
    std::uint64_t w;
    std::memcpy(&w, rows + y, sizeof w);
    return w;
}

inline VeinCode::Row moved(VeinCode::Row word, int dx) {
    const std::uint64_t w = word;
    return VeinCode::Row((dx >= 0 ? w >> dx : w << -dx) & VeinCode::kRowMask);
}

void count_alignments(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid,
                      AlignmentCounts* counts) {
    VeinCode mb;
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride) {
        for (int p = 0; p < VeinCode::kPlanes; ++p)
            for (int y = 0; y < VeinCode::kRows; ++y) {
                mb.code[p][y] = moved(b.code[p][y], dx);
                mb.valid[p][y] = moved(b.valid[p][y], dx);
            }
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride) {
            // Row y of the moved b meets row y - dy of a.
            unsigned differing = 0, shared = 0;
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                const VeinCode::Row* ac = a.code[p].data() + kPadRows - dy;
                const VeinCode::Row* av = a.valid[p].data() + kPadRows - dy;
                // A plane is 16 words, at most 8 bits to a byte each: no byte overflows.
                std::uint64_t d = 0, s = 0;
                for (int y = 0; y < VeinCode::kRows; y += 2) {
                    const std::uint64_t both = two_rows(av, y) & two_rows(mb.valid[p].data(), y);
                    d += byte_counts((two_rows(ac, y) ^ two_rows(mb.code[p].data(), y)) & both);
                    s += byte_counts(both);
                }
                differing += sum_of_bytes(d);
                shared += sum_of_bytes(s);
            }
            *counts++ = {std::uint16_t(differing), std::uint16_t(shared)};
        }
    }
}

// As count_alignments with one mask for the three planes, the cells valid in every plane of
// both codes, whose bits are counted once; the code bits of the first `Counted` planes only.
template <int Counted>
void bound_in_planes(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, AlignmentCounts* bounds) {
    VeinCode::Plane everywhere;
    for (int y = 0; y < VeinCode::kRows; ++y) everywhere[y] = b.valid_in_every_plane(y);
    const int slack = a.partly_valid_bits + partly_valid_bits(b);
    VeinCode mb;
    VeinCode::Plane mw;
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride) {
        for (int y = 0; y < VeinCode::kRows; ++y) {
            mw[y] = moved(everywhere[y], dx);
            for (int p = 0; p < VeinCode::kPlanes; ++p) mb.code[p][y] = moved(b.code[p][y], dx);
        }
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride) {
            const VeinCode::Row* aw = a.valid_everywhere.data() + kPadRows - dy;
            // 16 words, at most 8 bits to a byte each per plane: no byte overflows.
            std::uint64_t d[Counted] = {}, s = 0;
            for (int y = 0; y < VeinCode::kRows; y += 2) {
                const std::uint64_t both = two_rows(aw, y) & two_rows(mw.data(), y);
                s += byte_counts(both);
                for (int p = 0; p < Counted; ++p)
                    d[p] += byte_counts((two_rows(a.code[p].data() + kPadRows - dy, y) ^ two_rows(mb.code[p].data(), y)) & both);
            }
            unsigned differing = 0;
            for (int p = 0; p < Counted; ++p) differing += sum_of_bytes(d[p]);
            *bounds++ = {std::uint16_t(differing), std::uint16_t(VeinCode::kPlanes * int(sum_of_bytes(s)) + slack)};
        }
    }
}

void bound_alignments(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes,
                      AlignmentCounts* bounds) {
    with_planes(planes, [&](auto counted) { bound_in_planes<decltype(counted)::value>(a, b, grid, bounds); });
}

// One popcount per row and shift: with the stored code's validity lane inverted, the lane of
// (stored ^ probe) & both-valid holds the shared cells, and the code lanes the differing bits.
void short_distances(const ShortCodeBlock* blocks, std::size_t count, const ShortProbe& probe,
                     float* out) {
    constexpr int kEntries = ShortCodeBlock::kEntries;
    constexpr std::uint64_t kCodeBytes = (1ull << (8 * 2 * ShortCode::kValidLane)) - 1;
    for (std::size_t b = 0; b < count; ++b) {
        for (int e = 0; e < kEntries; ++e) {
            std::array<std::uint64_t, ShortProbe::kShifts> bytes{};
            for (int y = 0; y < ShortCode::kRows; ++y) {
                const std::uint64_t stored = blocks[b].rows[std::size_t(y)][std::size_t(e)];
                const std::uint64_t flipped = stored ^ ShortCode::kValidLaneMask;
                const std::uint64_t valid = spread_validity(stored);
                for (int s = 0; s < ShortProbe::kShifts; ++s) {
                    const std::uint64_t both = valid & probe.spread_valid[std::size_t(s)][std::size_t(y)];
                    bytes[std::size_t(s)] += byte_counts((flipped ^ probe.code[std::size_t(s)][std::size_t(y)]) & both);
                }
            }
            float best = 1.0f;
            for (int s = 0; s < ShortProbe::kShifts; ++s) {
                const unsigned shared = sum_of_bytes(bytes[std::size_t(s)] & ~kCodeBytes);
                const unsigned differing = sum_of_bytes(bytes[std::size_t(s)] & kCodeBytes);
                if (shared > 0) best = std::min(best, float(differing) / float(shared * VeinCode::kPlanes));
            }
            *out++ = best;
        }
    }
}

void transform(const VeinCode& code, int transform, VeinCode& out) { out = transform_code(code, transform); }

constexpr MatchKernel kPortable{"portable", count_alignments, short_distances, bound_alignments, count_one_alignment,
                                transform, sieve_alignments, pad_code_rows,
                                bound_then_sieve<bound_alignments, sieve_alignments>};

}  // namespace

int sieve_alignments(const AlignmentCounts* counts, int n, std::uint32_t scaled, int* near) {
    int m = 0;
    for (int k = 0; k < n; ++k) {
        near[m] = k;
        m += (std::uint32_t(counts[k].differing) << 16) <= scaled * counts[k].shared;
    }
    return m;
}

AlignmentCounts count_one_alignment(const PaddedCode& a, const VeinCode& b, int dx, int dy) {
    unsigned differing = 0, shared = 0;
    for (int p = 0; p < VeinCode::kPlanes; ++p) {
        const VeinCode::Row* ac = a.code[p].data() + kPadRows - dy;
        const VeinCode::Row* av = a.valid[p].data() + kPadRows - dy;
        for (int y = 0; y < VeinCode::kRows; ++y) {
            const VeinCode::Row both = av[y] & moved(b.valid[p][y], dx);
            differing += unsigned(sum_of_bytes(byte_counts((ac[y] ^ moved(b.code[p][y], dx)) & both)));
            shared += unsigned(sum_of_bytes(byte_counts(both)));
        }
    }
    return {std::uint16_t(differing), std::uint16_t(shared)};
}

const MatchKernel& portable_kernel() { return kPortable; }

}  // namespace xvirpalm
