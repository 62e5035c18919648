#include "vein_code.h"

#include <cmath>

namespace xvirpalm {

int VeinCode::valid_bits() const {
    int n = 0;
    for (const auto& plane : valid)
        for (auto word : plane) n += __builtin_popcountll(word);
    return n;
}

VeinCode rotate_code(const VeinCode& code, int steps) {
    if (steps == 0) return code;
    VeinCode out;
    const double a = steps * params::kRotationStepDeg * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = (VeinCode::kCols - 1) / 2.0, cy = (VeinCode::kRows - 1) / 2.0;
    for (int y = 0; y < VeinCode::kRows; ++y) {
        for (int x = 0; x < VeinCode::kCols; ++x) {
            // Source of output cell (x, y) under a turn by a.
            const double dx = x - cx, dy = y - cy;
            const int sx = int(std::lround(cx + c * dx + s * dy));
            const int sy = int(std::lround(cy - s * dx + c * dy));
            if (sx < 0 || sy < 0 || sx >= VeinCode::kCols || sy >= VeinCode::kRows) continue;
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                out.code[p][y] |= ((code.code[p][sy] >> sx) & 1ull) << x;
                out.valid[p][y] |= ((code.valid[p][sy] >> sx) & 1ull) << x;
            }
        }
    }
    return out;
}

VeinCode shift_code(const VeinCode& code, int dx, int dy) {
    VeinCode out;
    auto move = [dx](std::uint64_t word) {
        const std::uint64_t moved = dx >= 0 ? word >> dx : word << -dx;
        return moved & VeinCode::kRowMask;
    };
    for (int y = 0; y < VeinCode::kRows; ++y) {
        const int sy = y + dy;
        if (sy < 0 || sy >= VeinCode::kRows) continue;
        for (int p = 0; p < VeinCode::kPlanes; ++p) {
            out.code[p][y] = move(code.code[p][sy]);
            out.valid[p][y] = move(code.valid[p][sy]);
        }
    }
    return out;
}

}  // namespace xvirpalm
