// The AVX2 kernel: no vector popcount here, so bits are counted a nibble at a time by table
// lookup (a byte shuffle), summed in bytes across a whole alignment or short code, and the bytes
// added up once with a sum of absolute differences. Turning and scaling use the portable code.
#include "match_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define XVIRPALM_AVX2 __attribute__((target("avx2")))

namespace xvirpalm {
namespace {

static_assert(VeinCode::kRows == 32 && sizeof(VeinCode::Row) == 4, "a plane is four registers of 8 rows");
constexpr int kPlanes = VeinCode::kPlanes;

XVIRPALM_AVX2 inline __m256i load(const VeinCode::Row* rows) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows));
}

// Bits set in each byte (0..8).
XVIRPALM_AVX2 inline __m256i byte_counts(__m256i x) {
    const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                           0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(x, nibble));
    const __m256i high = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    return _mm256_add_epi8(low, high);
}

// Eight rows moved by a shift: their bits `right` places down, then `left` places up.
XVIRPALM_AVX2 inline void move_rows(const VeinCode::Row* from, VeinCode::Row* to, __m128i right, __m128i left) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(to), _mm256_sll_epi32(_mm256_srl_epi32(load(from), right), left));
}

// The sums of the bytes of each 64-bit lane.
XVIRPALM_AVX2 inline __m256i lane_sums(__m256i bytes) { return _mm256_sad_epu8(bytes, _mm256_setzero_si256()); }

XVIRPALM_AVX2
void count_alignments(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid,
                      AlignmentCounts* counts) {
    alignas(32) VeinCode mb;
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride) {
        const __m128i right = _mm_cvtsi32_si128(dx >= 0 ? dx : 0), left = _mm_cvtsi32_si128(dx < 0 ? -dx : 0);
        for (int p = 0; p < kPlanes; ++p)
            for (int q = 0; q < 4; ++q) {
                const __m256i c = load(b.code[p].data() + 8 * q), v = load(b.valid[p].data() + 8 * q);
                _mm256_store_si256(reinterpret_cast<__m256i*>(mb.code[p].data() + 8 * q),
                                   _mm256_sll_epi32(_mm256_srl_epi32(c, right), left));
                _mm256_store_si256(reinterpret_cast<__m256i*>(mb.valid[p].data() + 8 * q),
                                   _mm256_sll_epi32(_mm256_srl_epi32(v, right), left));
            }
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride) {
            // Row y of the moved b meets row y - dy of a. Twelve registers, at most 8 bits to a
            // byte each: no byte overflows.
            __m256i differing = _mm256_setzero_si256(), shared = _mm256_setzero_si256();
            for (int p = 0; p < kPlanes; ++p)
                for (int q = 0; q < 4; ++q) {
                    const int row = kPadRows + 8 * q - dy;
                    const __m256i both = _mm256_and_si256(load(a.valid[p].data() + row), load(mb.valid[p].data() + 8 * q));
                    const __m256i differ = _mm256_and_si256(
                        _mm256_xor_si256(load(a.code[p].data() + row), load(mb.code[p].data() + 8 * q)), both);
                    differing = _mm256_add_epi8(differing, byte_counts(differ));
                    shared = _mm256_add_epi8(shared, byte_counts(both));
                }
            const __m256i sums = _mm256_add_epi64(lane_sums(differing), _mm256_slli_epi64(lane_sums(shared), 32));
            __m128i total = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
            const std::uint64_t both = std::uint64_t(_mm_cvtsi128_si64(total));
            *counts++ = {std::uint16_t(both), std::uint16_t(both >> 32)};
        }
    }
}

// As count_alignments with one mask for the three planes, the cells valid in every plane of
// both codes, whose bits are counted once; the code bits of the first `Counted` planes only.
template <int Counted>
XVIRPALM_AVX2
void bound_in_planes(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, AlignmentCounts* bounds) {
    alignas(32) VeinCode::Plane everywhere;
    for (int q = 0; q < 4; ++q) {
        __m256i w = _mm256_set1_epi32(-1);
        for (int p = 0; p < kPlanes; ++p) w = _mm256_and_si256(w, load(b.valid[p].data() + 8 * q));
        _mm256_store_si256(reinterpret_cast<__m256i*>(everywhere.data() + 8 * q), w);
    }
    const int slack = a.partly_valid_bits + partly_valid_bits(b);
    alignas(32) VeinCode::Plane mw;
    alignas(32) std::array<VeinCode::Plane, kPlanes> mc;
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride) {
        const __m128i right = _mm_cvtsi32_si128(dx >= 0 ? dx : 0), left = _mm_cvtsi32_si128(dx < 0 ? -dx : 0);
        for (int q = 0; q < 4; ++q) {
            move_rows(everywhere.data() + 8 * q, mw.data() + 8 * q, right, left);
            for (int p = 0; p < kPlanes; ++p) move_rows(b.code[p].data() + 8 * q, mc[p].data() + 8 * q, right, left);
        }
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride) {
            // At most 8 bits to a byte from each of 4 x 3 registers: no byte overflows.
            __m256i differing = _mm256_setzero_si256(), shared = _mm256_setzero_si256();
            for (int q = 0; q < 4; ++q) {
                const int row = kPadRows + 8 * q - dy;
                const __m256i both = _mm256_and_si256(load(a.valid_everywhere.data() + row), load(mw.data() + 8 * q));
                shared = _mm256_add_epi8(shared, byte_counts(both));
                for (int p = 0; p < Counted; ++p)
                    differing = _mm256_add_epi8(differing, byte_counts(_mm256_and_si256(
                        _mm256_xor_si256(load(a.code[p].data() + row), load(mc[p].data() + 8 * q)), both)));
            }
            const __m256i sums = _mm256_add_epi64(lane_sums(differing), _mm256_slli_epi64(lane_sums(shared), 32));
            __m128i total = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            total = _mm_add_epi64(total, _mm_unpackhi_epi64(total, total));
            const std::uint64_t both = std::uint64_t(_mm_cvtsi128_si64(total));
            *bounds++ = {std::uint16_t(both), std::uint16_t(kPlanes * int(both >> 32) + slack)};
        }
    }
}

void bound_alignments(const PaddedCode& a, const VeinCode& b, const ShiftGrid& grid, int planes,
                      AlignmentCounts* bounds) {
    with_planes(planes, [&](auto counted) { bound_in_planes<decltype(counted)::value>(a, b, grid, bounds); });
}

// As the portable kernel: with the stored code's validity lane inverted, one count per row and
// shift gives the shared cells (validity lane) and the differing bits (code lanes).
XVIRPALM_AVX2
void short_distances(const ShortCodeBlock* blocks, std::size_t count, const ShortProbe& probe,
                     float* out) {
    constexpr int kShifts = ShortProbe::kShifts;
    constexpr int kValidShift = ShortCode::kValidLane * ShortCode::kLane;
    const __m256i code_bytes = _mm256_set1_epi64x(std::int64_t((1ull << kValidShift) - 1));
    const __m256i flip = _mm256_set1_epi64x(std::int64_t(ShortCode::kValidLaneMask));
    // The low 32 bits of each 64-bit lane, in order.
    const __m256i low_halves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    for (std::size_t k = 0; k < count; ++k) {
        for (int half = 0; half < 2; ++half) {
            __m256i bytes[kShifts];
            for (int s = 0; s < kShifts; ++s) bytes[s] = _mm256_setzero_si256();
            for (int y = 0; y < ShortCode::kRows; ++y) {
                const __m256i stored = _mm256_load_si256(
                    reinterpret_cast<const __m256i*>(blocks[k].rows[std::size_t(y)].data() + 4 * half));
                const __m256i flipped = _mm256_xor_si256(stored, flip);
                __m256i valid = _mm256_srli_epi64(stored, kValidShift);
                valid = _mm256_or_si256(valid, _mm256_slli_epi64(valid, ShortCode::kLane));
                valid = _mm256_or_si256(valid, _mm256_slli_epi64(valid, 2 * ShortCode::kLane));
#pragma GCC unroll 16
                for (int s = 0; s < kShifts; ++s) {
                    const __m256i both = _mm256_and_si256(
                        valid, _mm256_set1_epi64x(std::int64_t(probe.spread_valid[std::size_t(s)][std::size_t(y)])));
                    const __m256i x = _mm256_and_si256(
                        _mm256_xor_si256(flipped, _mm256_set1_epi64x(std::int64_t(probe.code[std::size_t(s)][std::size_t(y)]))),
                        both);
                    bytes[s] = _mm256_add_epi8(bytes[s], byte_counts(x));
                }
            }
            __m128 best = _mm_set1_ps(1.0f);
            for (int s = 0; s < kShifts; ++s) {
                const __m256i differing = lane_sums(_mm256_and_si256(bytes[s], code_bytes));
                const __m256i cells = lane_sums(_mm256_andnot_si256(code_bytes, bytes[s]));
                const __m256i bits = _mm256_add_epi64(cells, _mm256_add_epi64(cells, cells));
                const __m128i d32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(differing, low_halves));
                const __m128i c32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(cells, low_halves));
                const __m128i b32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bits, low_halves));
                const __m128 d = _mm_div_ps(_mm_cvtepi32_ps(d32), _mm_cvtepi32_ps(b32));
                const __m128 any = _mm_castsi128_ps(_mm_cmpgt_epi32(c32, _mm_setzero_si128()));
                best = _mm_blendv_ps(best, _mm_min_ps(best, d), any);
            }
            _mm_storeu_ps(out + 8 * k + 4 * half, best);
        }
    }
}

void transform(const VeinCode& code, int transform, VeinCode& out) { out = transform_code(code, transform); }

constexpr MatchKernel kAvx2{"avx2", count_alignments, short_distances, bound_alignments, count_one_alignment, transform,
                            sieve_alignments, pad_code_rows, bound_then_sieve<bound_alignments, sieve_alignments>};

}  // namespace

const MatchKernel* avx2_kernel() { return &kAvx2; }

}  // namespace xvirpalm

#else

namespace xvirpalm {
const MatchKernel* avx2_kernel() { return nullptr; }
}  // namespace xvirpalm

#endif
