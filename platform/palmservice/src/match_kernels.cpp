#include "match_kernels.h"

#include <cstring>

#include "bit_count.h"
#include "code_freedom.h"

namespace xvirpalm {

PaddedCode::PaddedCode(const VeinCode& c) : PaddedCode(c, code_freedom(c)) {}

PaddedCode::PaddedCode(const VeinCode& c, double freedom) : freedom(freedom) { match_kernel().pad_code(c, *this); }

void pad_code_rows(const VeinCode& c, PaddedCode& out) {
    using Plane = PaddedCode::Plane;
    const auto pad = [](Plane& plane) {
        std::memset(plane.data(), 0, sizeof(VeinCode::Row) * kPadRows);
        std::memset(plane.data() + kPadRows + VeinCode::kRows, 0, sizeof(VeinCode::Row) * kPadRows);
    };
    for (std::size_t p = 0; p < VeinCode::kPlanes; ++p) {
        pad(out.code[p]);
        pad(out.valid[p]);
        std::memcpy(out.code[p].data() + kPadRows, c.code[p].data(), sizeof(VeinCode::Plane));
        std::memcpy(out.valid[p].data() + kPadRows, c.valid[p].data(), sizeof(VeinCode::Plane));
    }
    pad(out.valid_everywhere);
    for (int y = 0; y < VeinCode::kRows; ++y) out.valid_everywhere[std::size_t(kPadRows + y)] = c.valid_in_every_plane(y);
    for (int dy = -kPadRows; dy <= kPadRows; ++dy) {
        auto& rows = out.shifted[std::size_t(kPadRows + dy)].rows;
        const std::size_t from = std::size_t(kPadRows - dy);
        for (std::size_t p = 0; p < VeinCode::kPlanes; ++p)
            std::memcpy(rows[p].data(), out.code[p].data() + from, sizeof(VeinCode::Plane));
        std::memcpy(rows[VeinCode::kPlanes].data(), out.valid_everywhere.data() + from, sizeof(VeinCode::Plane));
    }
    out.partly_valid_bits = partly_valid_bits(c);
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
