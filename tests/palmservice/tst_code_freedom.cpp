// How alike neighbouring cells are, and what that makes of a code's factor in a pair's weight.
#include <functional>

#include <gtest/gtest.h>

#include "code_freedom.h"

namespace xvirpalm {
namespace {

// A code whose cell (x, y) holds orientation(x, y) (0..5), valid where `valid` says, in every
// plane but those `plane_missing` names.
VeinCode code_of(const std::function<int(int, int)>& orientation,
                 const std::function<bool(int, int)>& valid = [](int, int) { return true; },
                 const std::function<bool(int, int, int)>& plane_missing = [](int, int, int) { return false; }) {
    VeinCode c;
    for (int y = 0; y < VeinCode::kRows; ++y)
        for (int x = 0; x < VeinCode::kCols; ++x) {
            const std::uint32_t bits = orientation_bits(orientation(x, y));
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                c.code[p][y] |= VeinCode::Row(bits >> p & 1u) << x;
                if (valid(x, y) && !plane_missing(x, y, p)) c.valid[p][y] |= VeinCode::Row(1) << x;
            }
        }
    return c;
}

TEST(CodeFreedom, coherenceIsTheShareOfNeighboursWithTheSameOrientation) {
    constexpr int n = VeinCode::kCols, m = VeinCode::kRows;
    const double beside = m * (n - 1), above = n * (m - 1);
    struct Case {
        const char* what;
        VeinCode code;
        double coherence;
    } cases[] = {
        {"one orientation everywhere", code_of([](int, int) { return 2; }), 1.0},
        {"a checkerboard of two", code_of([](int x, int y) { return (x + y) % 2 ? 4 : 1; }), 0.0},
        // Columns alternate: every pair side by side differs, every pair one above the other agrees.
        {"alternating columns", code_of([](int x, int) { return x % 2 ? 5 : 0; }), above / (beside + above)},
        // Orientations next to each other (one bit apart) still differ.
        {"neighbouring orientations", code_of([](int x, int) { return x % 2 ? 1 : 0; }), above / (beside + above)},
        {"nothing valid", code_of([](int, int) { return 3; }, [](int, int) { return false; }), 0.0},
        // Only the left half is valid: the pairs across its edge do not count.
        {"half valid, differing across the half's edge",
         code_of([](int x, int) { return x < VeinCode::kCols / 2 ? 0 : 3; }, [](int x, int) { return x < VeinCode::kCols / 2; }), 1.0},
        // A cell missing one plane's validity (as a merged code's tied bits) takes no part.
        {"a plane missing in alternate columns",
         code_of([](int x, int) { return x % 2 ? 5 : 0; }, [](int, int) { return true; },
                 [](int x, int, int p) { return x % 2 == 1 && p == 1; }), 1.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(code_coherence(c.code), c.coherence, 1e-12) << c.what;
}

TEST(CodeFreedom, busierCodesWeighMoreWithinTheRange) {
    const VeinCode smooth = code_of([](int, int) { return 2; });
    const VeinCode busy = code_of([](int x, int y) { return (x + y) % 2 ? 4 : 1; });
    EXPECT_EQ(code_freedom(smooth), params::kFreedomRange[0]);
    EXPECT_EQ(code_freedom(busy), params::kFreedomRange[1]);
    // Blocks of two by two cells lie in between (about half the neighbours agree).
    const VeinCode mixed = code_of([](int x, int y) { return (x / 2 + y / 2) % 2 ? 3 : 0; });
    EXPECT_GT(code_freedom(mixed), code_freedom(smooth));
    EXPECT_LT(code_freedom(mixed), code_freedom(busy));
}

}  // namespace
}  // namespace xvirpalm
