// The AVX-512 kernel (with the vector popcounts, VPOPCNTDQ and BITALG): a plane of the code (32
// rows of 32 cells) is two registers, so an alignment of the full matcher is a dozen register
// operations; the coarse pass compares the eight entries of a short-code block one to a 64-bit
// lane.
#include <cstddef>

#include "match_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

// GCC 12 warns inside its own AVX-512 headers, whose intrinsics start from a deliberately
// undefined register (GCC bug 105593, fixed in GCC 13).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#define XVIRPALM_AVX512 \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vpopcntdq,avx512bitalg")))

namespace xvirpalm {
namespace {

static_assert(VeinCode::kRows == 32 && sizeof(VeinCode::Row) == 4,
              "a plane is two registers of 16 rows");
constexpr int kPlanes = VeinCode::kPlanes;
constexpr int kPopcountMaskedXor = 0x28;  // ternary logic: (a ^ b) & c
constexpr int kOrMasked = 0xF8;           // ternary logic: a | (b & c)

XVIRPALM_AVX512 inline __m512i load(const VeinCode::Row* rows) { return _mm512_loadu_si512(rows); }
XVIRPALM_AVX512 inline __m512i aligned_load(const VeinCode::Row* rows) { return _mm512_load_si512(rows); }
static_assert(sizeof(VeinCode::Plane) % 64 == 0, "a PaddedCode's shifted planes start on cache lines");

XVIRPALM_AVX512 inline __m512i moved(__m512i rows, int dx) {
    return dx >= 0 ? _mm512_srl_epi32(rows, _mm_cvtsi32_si128(dx))
                   : _mm512_sll_epi32(rows, _mm_cvtsi32_si128(-dx));
}

XVIRPALM_AVX512 inline __m512i pair_sums(__m512i a, __m512i b) {
    return _mm512_add_epi64(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b));
}

XVIRPALM_AVX512 inline __m512i quad_sums(__m512i a, __m512i b) {
    return _mm512_add_epi64(_mm512_shuffle_i64x2(a, b, 0x88), _mm512_shuffle_i64x2(a, b, 0xDD));
}

// The sums of the 64-bit lanes of eight vectors, in order, by a transposing tree of adds.
XVIRPALM_AVX512 inline __attribute__((always_inline)) __m512i lane_sums(const __m512i* v) {
    return quad_sums(quad_sums(pair_sums(v[0], v[1]), pair_sums(v[2], v[3])),
                     quad_sums(pair_sums(v[4], v[5]), pair_sums(v[6], v[7])));
}

// Each alignment's lane vector (differing + (shared << 16) in every 64-bit lane) summed eight
// alignments at a time into the 32-bit layout of AlignmentCounts (counts fit 16 bits).
XVIRPALM_AVX512 inline __attribute__((always_inline)) void store_counts(__m512i* lanes, int n, AlignmentCounts* counts) {
    static_assert(sizeof(AlignmentCounts) == 4 && offsetof(AlignmentCounts, shared) == 2);
    for (int k = n; k % 8 != 0; ++k) lanes[k] = _mm512_setzero_si512();
    for (int k = 0; k < n; k += 8) {
        const __m256i packed = _mm512_cvtepi64_epi32(lane_sums(lanes + k));
        _mm256_mask_storeu_epi32(counts + k, n - k >= 8 ? __mmask8(0xFF) : __mmask8((1u << (n - k)) - 1), packed);
    }
}

// Two alignments' lane vectors in one: the low half of each 64-bit lane of `second` moved into
// the high half of that of `first` (whose sums fit 32 bits). An in-lane shuffle.
XVIRPALM_AVX512 inline __m512i paired(__m512i first, __m512i second) {
    return _mm512_mask_shuffle_epi32(first, __mmask16(0xAAAA), second, _MM_PERM_CCAA);
}

// The lane sums of sixteen alignments' vectors (each lane's sum fitting 32 bits), in order, one a
// 32-bit element: half the shuffles of lane_sums an alignment. Written out, so that nothing goes
// through memory.
XVIRPALM_AVX512 inline __attribute__((always_inline)) __m512i paired_lane_sums(const __m512i* v) {
    const __m512i a = pair_sums(paired(v[0], v[1]), paired(v[2], v[3]));
    const __m512i b = pair_sums(paired(v[4], v[5]), paired(v[6], v[7]));
    const __m512i c = pair_sums(paired(v[8], v[9]), paired(v[10], v[11]));
    const __m512i d = pair_sums(paired(v[12], v[13]), paired(v[14], v[15]));
    return quad_sums(quad_sums(a, b), quad_sums(c, d));
}

// The indices (in `index`, sixteen alignments') of the kept lanes appended to near[m..]; returns
// the new count and moves `index` on to the next sixteen. Most often none is kept, and a
// compressing store costs far more than the test.
XVIRPALM_AVX512 inline int append_kept(__mmask16 kept, __m512i& index, int* near, int m) {
    if (kept != 0) {
        _mm512_mask_compressstoreu_epi32(near + m, kept, index);
        m += __builtin_popcount(kept);
    }
    index = _mm512_add_epi32(index, _mm512_set1_epi32(16));
    return m;
}

// One alignment's counts, differing + (shared << 16) in every 64-bit lane, from b's rows moved
// by its dx: row y of the moved b meets row y - dy of a.
XVIRPALM_AVX512 inline __attribute__((always_inline)) __m512i alignment_lanes(const PaddedCode& a,
                                                                             const __m512i (&mc)[kPlanes][2],
                                                                             const __m512i (&mv)[kPlanes][2], int dy) {
    __m512i differing = _mm512_setzero_si512(), shared = _mm512_setzero_si512();
#pragma GCC unroll 8
    for (int p = 0; p < kPlanes; ++p)
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            const int row = kPadRows + 16 * h - dy;
            const __m512i both = _mm512_and_si512(load(a.valid[p].data() + row), mv[p][h]);
            const __m512i differ =
                _mm512_ternarylogic_epi32(load(a.code[p].data() + row), mc[p][h], both, kPopcountMaskedXor);
            differing = _mm512_add_epi64(differing, _mm512_popcnt_epi64(differ));
            shared = _mm512_add_epi64(shared, _mm512_popcnt_epi64(both));
        }
    return _mm512_add_epi64(differing, _mm512_slli_epi64(shared, 16));
}

XVIRPALM_AVX512
void count_alignments(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid,
                      AlignmentCounts* counts) {
    __m512i lanes[kMostAlignments + 7];
    int n = 0;
    __m512i bc[kPlanes][2], bv[kPlanes][2];
#pragma GCC unroll 8
    for (int p = 0; p < kPlanes; ++p)
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            bc[p][h] = load(b.code[p].data() + 16 * h);
            bv[p][h] = load(b.valid[p].data() + 16 * h);
        }
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride) {
        __m512i mc[kPlanes][2], mv[kPlanes][2];
#pragma GCC unroll 8
        for (int p = 0; p < kPlanes; ++p)
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                mc[p][h] = moved(bc[p][h], dx);
                mv[p][h] = moved(bv[p][h], dx);
            }
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride)
            lanes[n++] = alignment_lanes(a, mc, mv, dy);
    }
    store_counts(lanes, n, counts);
}

// As count_alignments with one mask a half for the three planes (the cells valid in every
// plane of both codes), whose bits are counted once: two thirds of the operations; the code
// bits of the first `Counted` planes only. The bounds are stored, or (Sieved) only the indices
// of those a screen of scaled / 2^16 keeps, as sieve() would give them.
template <int Counted, bool Sieved>
XVIRPALM_AVX512 int bound_in_planes(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid,
                                    AlignmentCounts* bounds, std::uint32_t scaled, int* near) {
    static_assert(sizeof(AlignmentCounts) == 4 && offsetof(AlignmentCounts, shared) == 2);
    static_assert(kPlanes * 2 * 64 < 65536 && 2 * 64 < 256, "a lane's differing fits two bytes, its shared one");
    __m512i lanes[kMostAlignments + 15];
    int n = 0;
    __m512i bc[kPlanes][2], bw[2];
    __m512i valid_bits = _mm512_setzero_si512(), everywhere_bits = _mm512_setzero_si512();
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
        bw[h] = _mm512_set1_epi32(-1);
#pragma GCC unroll 8
        for (int p = 0; p < kPlanes; ++p) {
            bc[p][h] = load(b.code[p].data() + 16 * h);
            const __m512i v = load(b.valid[p].data() + 16 * h);
            bw[h] = _mm512_and_si512(bw[h], v);
            valid_bits = _mm512_add_epi64(valid_bits, _mm512_popcnt_epi64(v));
        }
        everywhere_bits = _mm512_add_epi64(everywhere_bits, _mm512_popcnt_epi64(bw[h]));
    }
    const int slack = a.partly_valid_bits + int(_mm512_reduce_add_epi64(valid_bits)) -
                      kPlanes * int(_mm512_reduce_add_epi64(everywhere_bits));
    // The shared count of a lane (at most 128) put into byte 2 of it, where differing leaves
    // zeros: differing + (shared << 16) by one in-lane shuffle, no shift and add.
    const __m512i byte_0_to_2 = _mm512_set_epi64(8 << 16, 0, 8 << 16, 0, 8 << 16, 0, 8 << 16, 0);
    constexpr __mmask64 kByte2 = 0x0404040404040404ull;
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride) {
        __m512i mc[kPlanes][2], mw[2];
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            mw[h] = moved(bw[h], dx);
#pragma GCC unroll 8
            for (int p = 0; p < kPlanes; ++p) mc[p][h] = moved(bc[p][h], dx);
        }
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride) {
            __m512i differing = _mm512_setzero_si512(), shared = _mm512_setzero_si512();
            const auto& rows = a.shifted[std::size_t(kPadRows + dy)].rows;
#pragma GCC unroll 2
            for (int h = 0; h < 2; ++h) {
                const __m512i both = _mm512_and_si512(aligned_load(rows[kPlanes].data() + 16 * h), mw[h]);
                shared = _mm512_add_epi64(shared, _mm512_popcnt_epi64(both));
#pragma GCC unroll 8
                for (int p = 0; p < Counted; ++p) {
                    const __m512i differ = _mm512_ternarylogic_epi32(aligned_load(rows[p].data() + 16 * h),
                                                                     mc[p][h], both, kPopcountMaskedXor);
                    differing = _mm512_add_epi64(differing, _mm512_popcnt_epi64(differ));
                }
            }
            lanes[n++] = _mm512_mask_shuffle_epi8(differing, kByte2, shared, byte_0_to_2);
        }
    }
    // Sixteen alignments at a time: differing + (shared << 16) of the cells valid everywhere,
    // whose shared count goes once for every plane, plus the slack.
    for (int k = n; k % 16 != 0; ++k) lanes[k] = _mm512_setzero_si512();
    int m = 0;
    __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int k = 0; k < n; k += 16) {
        const __m512i sums = paired_lane_sums(lanes + k);
        const __mmask16 inside = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - k)) - 1);
        if (Sieved) {
            // As sieve(): differing * 2^16 <= scaled * (kPlanes * cells + slack), in 32 bits
            // (at most 2^16 * (3 * 1024 + 2 * 3072) < 2^30).
            const __m512i bar = _mm512_add_epi32(
                _mm512_mullo_epi32(_mm512_srli_epi32(sums, 16), _mm512_set1_epi32(int(kPlanes * scaled))),
                _mm512_set1_epi32(int(unsigned(slack) * scaled)));
            m = append_kept(_mm512_mask_cmple_epu32_mask(inside, _mm512_slli_epi32(sums, 16), bar), index, near, m);
        } else {
            static_assert(kPlanes == 3, "a cell's count is doubled and added once more");
            const __m512i cells = _mm512_and_si512(sums, _mm512_set1_epi32(int(0xFFFF0000u)));
            const __m512i counted = _mm512_add_epi32(
                sums, _mm512_add_epi32(_mm512_add_epi32(cells, cells), _mm512_set1_epi32(int(unsigned(slack) << 16))));
            _mm512_mask_storeu_epi32(bounds + k, inside, counted);
        }
    }
    return m;
}

void bound_alignments(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes,
                      AlignmentCounts* bounds) {
    with_planes(planes, [&](auto counted) {
        bound_in_planes<decltype(counted)::value, false>(a, b, grid, bounds, 0, nullptr);
    });
}

int sieve_bounds(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes, std::uint32_t scaled,
                 int* near) {
    int m = 0;
    with_planes(planes, [&](auto counted) {
        m = bound_in_planes<decltype(counted)::value, true>(a, b, grid, nullptr, scaled, near);
    });
    return m;
}

XVIRPALM_AVX512 AlignmentCounts count_alignment(const PaddedCode& a, const VeinCode& b, int dx, int dy) {
    __m512i mc[kPlanes][2], mv[kPlanes][2];
#pragma GCC unroll 8
    for (int p = 0; p < kPlanes; ++p)
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h) {
            mc[p][h] = moved(load(b.code[p].data() + 16 * h), dx);
            mv[p][h] = moved(load(b.valid[p].data() + 16 * h), dx);
        }
    // Both counts fit 16 bits, so the lanes' sum holds them side by side.
    const auto both = std::uint32_t(_mm512_reduce_add_epi64(alignment_lanes(a, mc, mv, dy)));
    return {std::uint16_t(both & 0xFFFFu), std::uint16_t(both >> 16)};
}

// As the portable kernel: with the stored code's validity lane inverted, the lane of
// (stored ^ probe) & both-valid holds the shared cells and the code lanes the differing bits,
// so one byte-wise count per row and shift gives both (at most 8 a byte a row, 16 rows).
XVIRPALM_AVX512
void short_distances(const ShortCodeBlock* blocks, std::size_t count, const ShortProbe& probe,
                     float* out) {
    constexpr int kShifts = ShortProbe::kShifts;
    constexpr int kValidShift = ShortCode::kValidLane * ShortCode::kLane;
    const __m512i flip = _mm512_set1_epi64(std::int64_t(ShortCode::kValidLaneMask));
    const __m512i code_bytes = _mm512_set1_epi64(std::int64_t((1ull << kValidShift) - 1));
    for (std::size_t k = 0; k < count; ++k) {
        __m512i bytes[kShifts];
        for (int s = 0; s < kShifts; ++s) bytes[s] = _mm512_setzero_si512();
        for (int y = 0; y < ShortCode::kRows; ++y) {
            const __m512i stored = _mm512_load_si512(blocks[k].rows[std::size_t(y)].data());
            const __m512i flipped = _mm512_xor_si512(stored, flip);
            __m512i valid = _mm512_srli_epi64(stored, kValidShift);
            valid = _mm512_or_si512(valid, _mm512_slli_epi64(valid, ShortCode::kLane));
            valid = _mm512_or_si512(valid, _mm512_slli_epi64(valid, 2 * ShortCode::kLane));
#pragma GCC unroll 16
            for (int s = 0; s < kShifts; ++s) {
                const __m512i both = _mm512_and_si512(
                    valid, _mm512_set1_epi64(std::int64_t(probe.spread_valid[std::size_t(s)][std::size_t(y)])));
                const __m512i x = _mm512_ternarylogic_epi64(
                    flipped, _mm512_set1_epi64(std::int64_t(probe.code[std::size_t(s)][std::size_t(y)])), both,
                    kPopcountMaskedXor);
                bytes[s] = _mm512_add_epi8(bytes[s], _mm512_popcnt_epi8(x));
            }
        }
        __m256 best = _mm256_set1_ps(1.0f);
        for (int s = 0; s < kShifts; ++s) {
            const __m512i differing = _mm512_sad_epu8(_mm512_and_si512(bytes[s], code_bytes), _mm512_setzero_si512());
            const __m512i cells = _mm512_sad_epu8(_mm512_andnot_si512(code_bytes, bytes[s]), _mm512_setzero_si512());
            const __mmask8 any = _mm512_test_epi64_mask(cells, cells);
            const __m512i bits = _mm512_add_epi64(cells, _mm512_add_epi64(cells, cells));
            const __m256 d = _mm256_div_ps(_mm512_cvtepi64_ps(differing), _mm512_cvtepi64_ps(bits));
            best = _mm256_mask_min_ps(best, any, best, d);
        }
        _mm256_storeu_ps(out + 8 * k, best);
    }
}

// A turn or scaling as a handful of slots per half of the rows: each slot gathers one source row for
// every output row (a permutation of the plane's two registers), rotates each by its own amount
// and keeps the cells that come from there. A rotation serves for both directions of a move:
// the cells it wraps round are the ones that come from beyond the grid, and the mask drops them.
struct TurnTable {
    struct Slot {
        alignas(64) std::array<std::uint32_t, 16> source, rotate, mask;
    };
    std::array<std::vector<Slot>, 2> halves;
};

TurnTable make_table(int transform) {
    TurnTable table;
    std::array<int, VeinCode::kRows> used{};
    for (const TurnSlot& s : transform_slots(transform)) {
        auto& half = table.halves[std::size_t(s.y / 16)];
        const int k = used[std::size_t(s.y)]++;
        if (int(half.size()) <= k) half.emplace_back(TurnTable::Slot{});
        auto& slot = half[std::size_t(k)];
        const std::size_t lane = std::size_t(s.y % 16);
        slot.source[lane] = std::uint32_t(s.source_y);
        slot.rotate[lane] = std::uint32_t((s.right_shift % 32 + 32) % 32);
        slot.mask[lane] = s.mask;
    }
    return table;
}

const TurnTable& table_of(int transform) {
    static const auto tables = [] {
        std::array<TurnTable, params::kTransformCount> all;
        for (int t = 0; t < params::kTransformCount; ++t) all[std::size_t(t)] = make_table(t);
        return all;
    }();
    return tables[std::size_t(transform)];
}

// The first `Words` of the code planes, then the validity planes, moved by the table; the
// validity planes left out are copies of the first.
template <int Words>
XVIRPALM_AVX512 void transform_words(const VeinCode& code, const TurnTable& table, VeinCode& out) {
    auto in_rows = [&](int w) { return w < kPlanes ? code.code[w].data() : code.valid[w - kPlanes].data(); };
    auto out_rows = [&](int w) { return w < kPlanes ? out.code[w].data() : out.valid[w - kPlanes].data(); };
    __m512i low[Words], high[Words];
    for (int w = 0; w < Words; ++w) {
        low[w] = load(in_rows(w));
        high[w] = load(in_rows(w) + 16);
    }
    for (int h = 0; h < 2; ++h) {
        __m512i rows[Words];
        for (int w = 0; w < Words; ++w) rows[w] = _mm512_setzero_si512();
        for (const TurnTable::Slot& slot : table.halves[std::size_t(h)]) {
            const __m512i source = _mm512_load_si512(slot.source.data());
            const __m512i rotate = _mm512_load_si512(slot.rotate.data());
            const __m512i mask = _mm512_load_si512(slot.mask.data());
#pragma GCC unroll 8
            for (int w = 0; w < Words; ++w) {
                const __m512i moved = _mm512_rorv_epi32(_mm512_permutex2var_epi32(low[w], source, high[w]), rotate);
                rows[w] = _mm512_ternarylogic_epi32(rows[w], moved, mask, kOrMasked);
            }
        }
        for (int w = 0; w < Words; ++w) _mm512_storeu_si512(out_rows(w) + 16 * h, rows[w]);
        for (int w = Words; w < 2 * kPlanes; ++w) _mm512_storeu_si512(out_rows(w) + 16 * h, rows[kPlanes]);
    }
}

XVIRPALM_AVX512 void transform(const VeinCode& code, int transform, VeinCode& out) {
    const TurnTable& table = table_of(transform);
    // A single capture's cells are valid in all planes or none: its validity is moved once.
    __m512i differ = _mm512_setzero_si512();
    for (int p = 1; p < kPlanes; ++p)
        for (int h = 0; h < 2; ++h)
            differ = _mm512_or_si512(differ, _mm512_xor_si512(load(code.valid[p].data() + 16 * h),
                                                              load(code.valid[0].data() + 16 * h)));
    if (_mm512_test_epi32_mask(differ, differ) == 0) transform_words<kPlanes + 1>(code, table, out);
    else transform_words<2 * kPlanes>(code, table, out);
}

// A padded plane: the empty rows each way, then the rows of the code over the rest.
XVIRPALM_AVX512 inline void padded(VeinCode::Row* plane, const __m512i (&rows)[2]) {
    _mm512_storeu_si512(plane, _mm512_setzero_si512());
    _mm512_storeu_si512(plane + PaddedCode::kRows - 16, _mm512_setzero_si512());
    _mm512_storeu_si512(plane + kPadRows, rows[0]);
    _mm512_storeu_si512(plane + kPadRows + 16, rows[1]);
}

// The padding from the code's rows in registers: a plane's copy moved down by dy rows is two
// permutes of its two registers, with the rows from beyond the plane zeroed.
XVIRPALM_AVX512 void pad_code(const VeinCode& c, PaddedCode& out) {
    static_assert(kPadRows <= 16 && PaddedCode::kRows >= 32, "the padding is written as a register each way");
    __m512i code[kPlanes][2], valid[kPlanes][2], everywhere[2];
    __m512i partly = _mm512_setzero_si512();
    for (int h = 0; h < 2; ++h) {
        everywhere[h] = _mm512_set1_epi32(-1);
        for (int p = 0; p < kPlanes; ++p) {
            code[p][h] = load(c.code[p].data() + 16 * h);
            valid[p][h] = load(c.valid[p].data() + 16 * h);
            everywhere[h] = _mm512_and_si512(everywhere[h], valid[p][h]);
        }
        for (int p = 0; p < kPlanes; ++p)
            partly = _mm512_add_epi64(partly, _mm512_popcnt_epi64(_mm512_andnot_si512(everywhere[h], valid[p][h])));
    }
    out.partly_valid_bits = int(_mm512_reduce_add_epi64(partly));
    for (int p = 0; p < kPlanes; ++p) {
        padded(out.code[p].data(), code[p]);
        padded(out.valid[p].data(), valid[p]);
    }
    padded(out.valid_everywhere.data(), everywhere);
    const __m512i first = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int dy = -kPadRows; dy <= kPadRows; ++dy) {
        auto& rows = out.shifted[std::size_t(kPadRows + dy)].rows;
        // Row y of the copy is row y - dy of the code; (unsigned) beyond the last row: none.
        const __m512i from[2] = {_mm512_sub_epi32(first, _mm512_set1_epi32(dy)),
                                 _mm512_sub_epi32(first, _mm512_set1_epi32(dy - 16))};
        const __mmask16 inside[2] = {_mm512_cmplt_epu32_mask(from[0], _mm512_set1_epi32(VeinCode::kRows)),
                                     _mm512_cmplt_epu32_mask(from[1], _mm512_set1_epi32(VeinCode::kRows))};
        for (int h = 0; h < 2; ++h) {
            for (int p = 0; p < kPlanes; ++p)
                _mm512_store_si512(rows[std::size_t(p)].data() + 16 * h,
                                   _mm512_maskz_permutex2var_epi32(inside[h], code[p][0], from[h], code[p][1]));
            _mm512_store_si512(rows[kPlanes].data() + 16 * h,
                               _mm512_maskz_permutex2var_epi32(inside[h], everywhere[0], from[h], everywhere[1]));
        }
    }
}

// Sixteen alignments at a time, the kept indices packed by a compressing store.
XVIRPALM_AVX512 int sieve(const AlignmentCounts* counts, int n, std::uint32_t scaled, int* near) {
    static_assert(sizeof(AlignmentCounts) == 4 && offsetof(AlignmentCounts, shared) == 2);
    const __m512i factor = _mm512_set1_epi32(int(scaled));
    __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    int m = 0;
    for (int k = 0; k < n; k += 16) {
        const __mmask16 inside = n - k >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - k)) - 1);
        const __m512i both = _mm512_maskz_loadu_epi32(inside, counts + k);
        const __m512i differing = _mm512_slli_epi32(both, 16);
        const __m512i bar = _mm512_mullo_epi32(_mm512_srli_epi32(both, 16), factor);
        m = append_kept(_mm512_mask_cmple_epu32_mask(inside, differing, bar), index, near, m);
    }
    return m;
}

constexpr MatchKernel kAvx512{"avx512", count_alignments, short_distances, bound_alignments, count_alignment, transform, sieve,
                              pad_code, sieve_bounds};

}  // namespace

const MatchKernel* avx512_kernel() { return &kAvx512; }

}  // namespace xvirpalm

#else

namespace xvirpalm {
const MatchKernel* avx512_kernel() { return nullptr; }
}  // namespace xvirpalm

#endif
