/*
 * Does the bare work that the engine's figures are set against: counting bits over two palm codes,
 * and summing a stretch of memory as 64-bit words. ReferenceCodes first lays both codes out flat,
 * then count_alignments passes over them as often as asked; streaming_sum adds up the words on the
 * calling thread or in shares on several. Each picks a vector loop when the CPU has the
 * instructions and a plain loop otherwise.
 */
#include "reference_loops.h"

#include "search_workers.h"

#if defined(__x86_64__)
#include <immintrin.h>
// GCC 12 warns inside its own AVX-512 headers (GCC bug 105593, fixed in GCC 13).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif

namespace {

// A flat code is 192 words: three code planes of 32 rows, then the three matching valid planes
// from word 96 on.
constexpr int kRows = 32, kPlaneWords = 6 * kRows, kShifts = 11;

// Must test every feature named in count_avx512's target attribute, since running that function on
// a CPU without one of them ends in an illegal instruction.
bool has_avx512_popcount() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
#else
    return false;
#endif
}

bool has_avx2() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

#if defined(__x86_64__)
// The attribute enables AVX-512 for this function alone, so the rest of the file still runs on
// older CPUs.
__attribute__((target("avx512f,avx512vpopcntdq")))
std::uint64_t count_avx512(const std::uint32_t* a, const std::uint32_t* b, int alignments) {
    __m512i differing = _mm512_setzero_si512(), shared = _mm512_setzero_si512();
    for (int k = 0; k < alignments; ++k) {
        const std::uint32_t* bk = b + k % kShifts;  // another row offset each time, as dy gives
        for (int v = 0; v < 6; ++v) {
            // Six vectors of 16 words cover the 96 words of each half. At the largest row offset,
            // 10, the last valid word read from b is 96 + 10 + 95 = 201, past the 192 in use,
            // which is why the arrays carry padding.
            const __m512i av = _mm512_loadu_si512(a + kPlaneWords / 2 + 16 * v);
            const __m512i ac = _mm512_loadu_si512(a + 16 * v);
            const __m512i both = _mm512_and_si512(av, _mm512_loadu_si512(bk + kPlaneWords / 2 + 16 * v));
            // Truth table 0x28 is (a ^ b) & both: it is set only where the code bits differ and
            // both are valid.
            const __m512i differ = _mm512_ternarylogic_epi32(ac, _mm512_loadu_si512(bk + 16 * v), both, 0x28);
            differing = _mm512_add_epi64(differing, _mm512_popcnt_epi64(differ));
            shared = _mm512_add_epi64(shared, _mm512_popcnt_epi64(both));
        }
    }
    // Packs two counts into one number, the differing bits in the low half and the shared ones in
    // the high half; the low count must stay under 2^32 or it carries into the other.
    return std::uint64_t(_mm512_reduce_add_epi64(_mm512_add_epi64(differing, _mm512_slli_epi64(shared, 32))));
}

// Four separate sums let the additions overlap instead of each waiting for the one before, so that
// memory sets the pace. Of 37 words, 32 go through the vectors and the last 5 through the closing
// loop.
__attribute__((target("avx2"))) std::uint64_t sum_avx2(const std::uint64_t* words, std::size_t count) {
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        s0 = _mm256_add_epi64(s0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)));
        s1 = _mm256_add_epi64(s1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 4)));
        s2 = _mm256_add_epi64(s2, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 8)));
        s3 = _mm256_add_epi64(s3, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 12)));
    }
    const __m256i s = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
    std::uint64_t total = std::uint64_t(_mm256_extract_epi64(s, 0) + _mm256_extract_epi64(s, 1) +
                                        _mm256_extract_epi64(s, 2) + _mm256_extract_epi64(s, 3));
    for (; i < count; ++i) total += words[i];
    return total;
}
#endif

// The same walk and the same packed result as count_avx512, one word at a time.
std::uint64_t count_plain(const std::uint32_t* a, const std::uint32_t* b, int alignments) {
    std::uint64_t differing = 0, shared = 0;
    for (int k = 0; k < alignments; ++k) {
        const std::uint32_t* bk = b + k % kShifts;
        for (int w = 0; w < kPlaneWords / 2; ++w) {
            const std::uint32_t both = a[kPlaneWords / 2 + w] & bk[kPlaneWords / 2 + w];
            differing += std::uint64_t(__builtin_popcount((a[w] ^ bk[w]) & both));
            shared += std::uint64_t(__builtin_popcount(both));
        }
    }
    return differing + (shared << 32);
}

std::uint64_t sum_plain(const std::uint64_t* words, std::size_t count) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) total += words[i];
    return total;
}

}  // namespace

ReferenceCodes::ReferenceCodes(const xvirpalm::VeinCode& a, const xvirpalm::VeinCode& b)
    : a_(kPlaneWords + 64), b_(kPlaneWords + 64) {
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < kRows; ++y) {
            // Plane 2, row 5 lands at word 69 and its valid row at word 165; the 64 words after
            // the planes stay zero.
            a_[std::size_t(p * kRows + y)] = a.code[p][y];
            a_[std::size_t(kPlaneWords / 2 + p * kRows + y)] = a.valid[p][y];
            b_[std::size_t(p * kRows + y)] = b.code[p][y];
            b_[std::size_t(kPlaneWords / 2 + p * kRows + y)] = b.valid[p][y];
        }
}

std::uint64_t ReferenceCodes::count_alignments(int alignments) const {
#if defined(__x86_64__)
    static const bool vector = has_avx512_popcount();
    if (vector) return count_avx512(a_.data(), b_.data(), alignments);
#endif
    return count_plain(a_.data(), b_.data(), alignments);
}

std::uint64_t streaming_sum(const void* data, std::size_t bytes, int threads) {
    const auto* words = static_cast<const std::uint64_t*>(data);
    // Bytes after the last whole word are left out of the sum.
    const std::size_t count = bytes / sizeof(std::uint64_t);
    static const bool vector = has_avx2();
    auto sum = [&](std::size_t begin, std::size_t end) {
#if defined(__x86_64__)
        if (vector) return sum_avx2(words + begin, end - begin);
#endif
        return sum_plain(words + begin, end - begin);
    };
    if (threads <= 1) return sum(0, count);
    // On kept threads, handed their shares as a search hands out its own (a thread started for
    // each read took longer than reading ten thousand short codes).
    static xvirpalm::SearchWorkers readers;
    std::vector<std::uint64_t> parts(static_cast<std::size_t>(threads));
    readers.run(threads, [&](int t) {
        // Neighbouring shares meet at the same rounded bound, so no word is missed or read twice:
        // 10 words on 3 threads split into 0-3, 3-6 and 6-10. Each thread writes only its own
        // slot, so no lock is needed, but the total below relies on run returning after all shares
        // are done.
        parts[std::size_t(t)] = sum(count * std::size_t(t) / std::size_t(threads), count * std::size_t(t + 1) / std::size_t(threads));
    });
    std::uint64_t total = 0;
    for (auto p : parts) total += p;
    return total;
}
