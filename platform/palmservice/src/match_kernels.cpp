#include "match_kernels.h"

#include <cstring>

#include "bit_count.h"
#include "code_freedom.h"

namespace xvirpalm {

PaddedCode::PaddedCode(const VeinCode& c) : PaddedCode(c, code_freedom(c)) {}

PaddedCode::PaddedCode(const VeinCode& c, double freedom)
    : partly_valid_bits(xvirpalm::partly_valid_bits(c)), freedom(freedom) {
    for (int y = 0; y < VeinCode::kRows; ++y) {
        VeinCode::Row everywhere = VeinCode::kRowMask;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            code[p][std::size_t(kPadRows + y)] = c.code[p][y];
            valid[p][std::size_t(kPadRows + y)] = c.valid[p][y];
            everywhere &= c.valid[p][y];
        }
        valid_everywhere[std::size_t(kPadRows + y)] = everywhere;
    }
    for (int dy = -kPadRows; dy <= kPadRows; ++dy) {
        auto& rows = shifted[std::size_t(kPadRows + dy)].rows;
        const std::size_t from = std::size_t(kPadRows - dy);
        for (int p = 0; p < VeinCode::kPlanes; ++p)
            std::memcpy(rows[std::size_t(p)].data(), code[std::size_t(p)].data() + from, sizeof(VeinCode::Plane));
        std::memcpy(rows[VeinCode::kPlanes].data(), valid_everywhere.data() + from, sizeof(VeinCode::Plane));
    }
}

int partly_valid_bits(const VeinCode& c) {
    // Rare bits (none in a single capture's code): first whether there are any at all, in one
    // pass without branches, then only the rows that have any are counted.
    static_assert(sizeof(VeinCode::Row) == 4 && VeinCode::kRows % 2 == 0 && VeinCode::kPlanes <= 3);
    VeinCode::Row differ = 0;
    for (int p = 1; p < VeinCode::kPlanes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y) differ |= c.valid[p][y] ^ c.valid[0][y];
    if (differ == 0) return 0;
    unsigned bits = 0;
    for (int y = 0; y < VeinCode::kRows; y += 2) {
        std::uint64_t w[VeinCode::kPlanes], everywhere = ~0ull;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            std::memcpy(&w[p], c.valid[p].data() + y, sizeof w[p]);
            everywhere &= w[p];
        }
        std::uint64_t partly = 0, bytes = 0;
        for (int p = 0; p < VeinCode::kPlanes; ++p) partly |= w[p] & ~everywhere;
        if (partly == 0) continue;
        for (int p = 0; p < VeinCode::kPlanes; ++p) bytes += byte_counts(w[p] & ~everywhere);
        bits += sum_of_bytes(bytes);
    }
    return int(bits);
}

const std::vector<const MatchKernel*>& usable_match_kernels() {
    static const std::vector<const MatchKernel*> kernels = [] {
        std::vector<const MatchKernel*> usable;
#if defined(__x86_64__)
        // May run from a static constructor, before libgcc's own has filled in what it knows.
        __builtin_cpu_init();
        if (avx512_kernel() != nullptr && __builtin_cpu_supports("avx512f") &&
            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vpopcntdq") &&
            __builtin_cpu_supports("avx512bitalg"))
            usable.push_back(avx512_kernel());
        if (avx2_kernel() != nullptr && __builtin_cpu_supports("avx2"))
            usable.push_back(avx2_kernel());
#endif
        usable.push_back(&portable_kernel());
        return usable;
    }();
    return kernels;
}

const MatchKernel& match_kernel() {
    static const MatchKernel& chosen = *usable_match_kernels().front();
    return chosen;
}

namespace {
// Chosen when the library loads, not by whichever search comes first.
[[maybe_unused]] const MatchKernel& chosen_at_load = match_kernel();
}  // namespace

}  // namespace xvirpalm
