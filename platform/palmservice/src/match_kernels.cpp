#include "match_kernels.h"

namespace xvirpalm {

PaddedCode::PaddedCode(const VeinCode& c) {
    for (int p = 0; p < VeinCode::kPlanes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y) {
            code[p][std::size_t(kPadRows + y)] = c.code[p][y];
            valid[p][std::size_t(kPadRows + y)] = c.valid[p][y];
        }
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
