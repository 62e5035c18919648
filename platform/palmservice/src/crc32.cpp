#include "crc32.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define XVIRPALM_FOLDED_CRC 1
#endif

namespace xvirpalm {
namespace {

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so eight bytes
// take eight independent lookups instead of eight dependent ones.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Tables kTables = make_tables();

// The register after `size` more bytes (the register is kept inverted, as the CRC defines it).
std::uint32_t by_table(const std::uint8_t* data, std::size_t size, std::uint32_t state) {
    const auto& t = kTables;
    for (; size >= 8; data += 8, size -= 8) {
        const std::uint32_t low = state ^ (std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                           std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24);
        state = t[7][low & 0xFFu] ^ t[6][low >> 8 & 0xFFu] ^ t[5][low >> 16 & 0xFFu] ^ t[4][low >> 24] ^
                t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    }
    for (; size > 0; ++data, --size) state = t[0][(state ^ *data) & 0xFFu] ^ (state >> 8);
    return state;
}

#ifdef XVIRPALM_FOLDED_CRC
// Folding by carry-less multiplication: 16 bytes loaded as they lie are the polynomial of the
// block with its first bit the highest term (the CRC's own bit order), so a block followed by
// n more bits of message is, mod P, its two halves times x^(n+64) mod P and x^n mod P. The
// product of two 64-bit values in that order comes out multiplied by x once more, so a
// multiplier holds x^(n-1) mod P.
struct FoldConstants {
    std::uint64_t k576, k512, k192, k128, k96, k64;
};

// x^(n-1) mod P, P = 0x104C11DB7 (the CRC-32 polynomial, highest term first), in the
// reflected order of a 64-bit multiplier (the coefficient of x^j at bit 63 - j).
constexpr std::uint64_t multiplier(int n) {
    std::uint64_t r = 1;
    for (int i = 0; i < n - 1; ++i) {
        r <<= 1;
        if (r & (1ull << 32)) r ^= 0x104C11DB7ull;
    }
    std::uint64_t reflected = 0;
    for (int j = 0; j < 64; ++j)
        if (r >> j & 1u) reflected |= 1ull << (63 - j);
    return reflected;
}

constexpr FoldConstants kFold{multiplier(576), multiplier(512), multiplier(192), multiplier(128),
                              multiplier(96), multiplier(64)};

__attribute__((target("pclmul,sse4.1")))
inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1")))
inline __m128i load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// At least 64 bytes.
__attribute__((target("pclmul,sse4.1")))
std::uint32_t folded(const std::uint8_t* data, std::size_t size, std::uint32_t state) {
    __m128i x[4];
    for (int j = 0; j < 4; ++j) x[j] = load(data + 16 * j);
    // The register adds into the message's first 32 bits.
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128(int(state)));
    data += 64;
    size -= 64;
    const __m128i by_four = _mm_set_epi64x(std::int64_t(kFold.k512), std::int64_t(kFold.k576));
    for (; size >= 64; data += 64, size -= 64)
        for (int j = 0; j < 4; ++j) x[j] = fold(x[j], by_four, load(data + 16 * j));
    const __m128i by_one = _mm_set_epi64x(std::int64_t(kFold.k128), std::int64_t(kFold.k192));
    __m128i f = x[0];
    for (int j = 1; j < 4; ++j) f = fold(f, by_one, x[j]);
    for (; size >= 16; data += 16, size -= 16) f = fold(f, by_one, load(data));
    // (F x^32) mod P: the high half times x^96 mod P plus the low half times x^32, then the
    // high 32 bits of that times x^64 mod P plus the rest, and the last 32 bits by the table.
    const __m128i k96 = _mm_set_epi64x(0, std::int64_t(kFold.k96)), k64 = _mm_set_epi64x(0, std::int64_t(kFold.k64));
    const __m128i g = _mm_xor_si128(_mm_clmulepi64_si128(f, k96, 0x00), _mm_slli_si128(_mm_srli_si128(f, 8), 4));
    const __m128i h = _mm_xor_si128(_mm_clmulepi64_si128(g, k64, 0x00), _mm_blend_epi16(g, _mm_setzero_si128(), 0x0F));
    const std::uint64_t rest = std::uint64_t(_mm_extract_epi64(h, 1));
    const std::uint32_t high = std::uint32_t(rest);
    const auto& t = kTables;
    state = (t[3][high & 0xFFu] ^ t[2][high >> 8 & 0xFFu] ^ t[1][high >> 16 & 0xFFu] ^ t[0][high >> 24]) ^
            std::uint32_t(rest >> 32);
    return by_table(data, size, state);
}

const bool kFoldable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();
#endif

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
#ifdef XVIRPALM_FOLDED_CRC
    if (size >= 64 && kFoldable) return ~folded(data, size, ~crc);
#endif
    return ~by_table(data, size, ~crc);
}

std::uint32_t crc32_by_table(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    return ~by_table(data, size, ~crc);
}

}  // namespace xvirpalm
