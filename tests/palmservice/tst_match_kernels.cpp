// Every matching kernel this CPU runs gives the numbers of the plain definitions, bit for bit, on
// random codes and on codes of the real near-infrared frames (when they are there).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "code_freedom.h"
#include "match_codes.h"
#include "match_kernels.h"
#include "pipeline.h"
#include "short_code.h"
#include "xvpalm/image_file.h"

namespace xvirpalm {
namespace {

bool bit(VeinCode::Row row, int x) { return (row >> x & 1u) != 0; }

// Codes of every kind the kernels must get right: dense and sparse validity, planes with masks
// of their own (as merged codes have), empty rows, nothing valid at all.
std::vector<VeinCode> random_codes() {
    std::mt19937_64 rng(20261218);
    std::vector<VeinCode> codes;
    for (int k = 0; k < 12; ++k) {
        VeinCode c;
        for (int p = 0; p < VeinCode::kPlanes; ++p)
            for (int y = 0; y < VeinCode::kRows; ++y) {
                c.code[p][y] = VeinCode::Row(rng()) & VeinCode::kRowMask;
                const VeinCode::Row r = VeinCode::Row(rng());
                switch (k % 4) {
                case 0: c.valid[p][y] = VeinCode::kRowMask; break;
                case 1: c.valid[p][y] = (r | VeinCode::Row(rng())) & VeinCode::kRowMask; break;
                case 2: c.valid[p][y] = y % 7 == 3 ? 0 : r & VeinCode::kRowMask; break;
                default: c.valid[p][y] = p == 1 ? r & VeinCode::Row(rng()) : ~VeinCode::Row(0); break;
                }
            }
        codes.push_back(c);
    }
    codes.push_back(VeinCode{});
    return codes;
}

// Codes of the real frames, and of each frame moved and turned a little (a second look at the
// same palm, as a probe would be).
std::vector<VeinCode> real_codes() {
    std::vector<VeinCode> codes;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(XVPALM_NIR_DATA_DIR, ec)) {
        if (entry.path().extension() != ".bmp") continue;
        const cv::Mat frame = xvpalm::read_grey_image(entry.path().string());
        if (frame.empty()) continue;
        for (double degrees : {0.0, 4.0}) {
            cv::Mat moved;
            const cv::Mat turn = cv::getRotationMatrix2D(cv::Point2f(frame.cols / 2.0f, frame.rows / 2.0f), degrees, 1.0);
            cv::warpAffine(frame, moved, turn + (cv::Mat_<double>(2, 3) << 0, 0, 6 * degrees, 0, 0, -3 * degrees),
                           frame.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            const Extraction e = extract_code({moved.data, moved.cols, moved.rows}, 0);
            if (e.status == XVIRPALM_OK) codes.push_back(e.code);
        }
    }
    return codes;
}

std::vector<VeinCode> all_codes() {
    std::vector<VeinCode> codes = random_codes();
    const std::vector<VeinCode> real = real_codes();
    codes.insert(codes.end(), real.begin(), real.end());
    return codes;
}

// The definition: cell (x, y) of a meets cell (x + dx, y + dy) of b, if that is on the grid;
// the first `planes` planes.
AlignmentCounts counted_cell_by_cell(const VeinCode& a, const VeinCode& b, int dx, int dy,
                                     int planes = VeinCode::kPlanes) {
    int differing = 0, shared = 0;
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y)
            for (int x = 0; x < VeinCode::kCols; ++x) {
                const int bx = x + dx, by = y + dy;
                if (bx < 0 || by < 0 || bx >= VeinCode::kCols || by >= VeinCode::kRows) continue;
                if (!bit(a.valid[p][y], x) || !bit(b.valid[p][by], bx)) continue;
                ++shared;
                differing += bit(a.code[p][y], x) != bit(b.code[p][by], bx);
            }
    return {std::uint16_t(differing), std::uint16_t(shared)};
}

std::vector<AlignmentCounts> defined_counts(const VeinCode& a, const VeinCode& b, const ShiftGrid& grid,
                                            int planes = VeinCode::kPlanes) {
    std::vector<AlignmentCounts> counts;
    for (int dx = grid.first_dx(); dx <= grid.max_dx; dx += grid.stride)
        for (int dy = grid.first_dy(); dy <= grid.max_dy; dy += grid.stride)
            counts.push_back(counted_cell_by_cell(a, b, dx, dy, planes));
    return counts;
}

const std::vector<ShiftGrid> kGrids = {
    {params::kMaxShift, params::kMaxShift + params::kExtraShiftAlongHand, 1},  // the full matcher
    {params::kMaxShift, params::kMaxShift + params::kExtraShiftAlongHand, 2},  // the second cut
    {1, 2, 1}};

bool same_validity_in_every_plane(const VeinCode& c) {
    for (int p = 1; p < VeinCode::kPlanes; ++p)
        if (c.valid[p] != c.valid[0]) return false;
    return true;
}

TEST(MatchKernels, everyKernelCountsEveryAlignmentAsTheDefinition) {
    const std::vector<VeinCode> codes = all_codes();
    RecordProperty("real_codes", int(codes.size() - random_codes().size()));
    for (const ShiftGrid& grid : kGrids) {
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::size_t j = (i * 5 + 3) % codes.size();
            const std::vector<AlignmentCounts> expected = defined_counts(codes[i], codes[j], grid);
            ASSERT_EQ(int(expected.size()), grid.count());
            for (const MatchKernel* kernel : usable_match_kernels()) {
                std::vector<AlignmentCounts> counts(expected.size());
                kernel->count_alignments(PaddedCode(codes[i]), codes[j], grid, counts.data());
                for (std::size_t k = 0; k < counts.size(); ++k) {
                    ASSERT_TRUE(counts[k] == expected[k])
                        << kernel->name << ", codes " << i << " and " << j << ", alignment " << k << " of "
                        << grid.count() << " (stride " << grid.stride << "): " << counts[k].differing << "/"
                        << counts[k].shared << " against " << expected[k].differing << "/" << expected[k].shared;
                    const AlignmentCounts one = kernel->count_alignment(PaddedCode(codes[i]), codes[j],
                                                                        grid.dx_of(int(k)), grid.dy_of(int(k)));
                    ASSERT_TRUE(one == expected[k]) << kernel->name << ", one alignment, codes " << i << " and " << j
                                                    << ", alignment " << k << " (stride " << grid.stride << ")";
                }
            }
        }
    }
}

// The screen trusts the bounds to keep every alignment the counts would: differing never above
// the count, shared never below it; and a single capture's code (one validity for every plane)
// is bounded by its counts themselves, those of the planes the bound counts, or the bounds
// would screen it loosely.
TEST(MatchKernels, everyKernelBoundsEveryAlignmentsCountsTightWhereEveryPlaneIsValidAlike) {
    const std::vector<VeinCode> codes = all_codes();
    for (const ShiftGrid& grid : kGrids) {
        for (std::size_t i = 0; i < codes.size(); ++i) {
            for (const std::size_t j : {(i * 5 + 3) % codes.size(), (i + 1) % codes.size()}) {
                const std::vector<AlignmentCounts> expected = defined_counts(codes[i], codes[j], grid);
                const bool alike = same_validity_in_every_plane(codes[i]) && same_validity_in_every_plane(codes[j]);
                for (int planes = 1; planes <= VeinCode::kPlanes; ++planes) {
                    const std::vector<AlignmentCounts> in_planes = defined_counts(codes[i], codes[j], grid, planes);
                    for (const MatchKernel* kernel : usable_match_kernels()) {
                        std::vector<AlignmentCounts> bounds(expected.size());
                        kernel->bound_alignments(PaddedCode(codes[i]), codes[j], grid, planes, bounds.data());
                        for (std::size_t k = 0; k < bounds.size(); ++k) {
                            const auto where = ::testing::Message()
                                               << kernel->name << ", " << planes << " planes, codes " << i << " and "
                                               << j << ", alignment " << k << " (stride " << grid.stride
                                               << "): " << bounds[k].differing << "/" << bounds[k].shared
                                               << " against " << expected[k].differing << "/" << expected[k].shared;
                            ASSERT_LE(bounds[k].differing, expected[k].differing) << where;
                            ASSERT_GE(bounds[k].shared, expected[k].shared) << where;
                            if (alike) {
                                ASSERT_EQ(bounds[k].differing, in_planes[k].differing) << where;
                                ASSERT_EQ(bounds[k].shared, expected[k].shared) << where;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Every kernel pads a code as its definition: the planes between empty rows, the cells valid in
// every plane, each row shift's copies (rows from beyond the code empty), the valid bits outside
// the cells valid everywhere; whatever the padded code held before.
TEST(MatchKernels, everyKernelPadsACodeAsTheDefinition) {
    auto row_of = [](const VeinCode::Plane& plane, int y) {
        return y >= 0 && y < VeinCode::kRows ? plane[std::size_t(y)] : VeinCode::Row(0);
    };
    for (const VeinCode& c : all_codes()) {
        VeinCode::Plane everywhere;
        int partly = 0;
        for (int y = 0; y < VeinCode::kRows; ++y) {
            everywhere[std::size_t(y)] = c.valid[0][std::size_t(y)] & c.valid[1][std::size_t(y)] & c.valid[2][std::size_t(y)];
            for (int p = 0; p < VeinCode::kPlanes; ++p)
                for (int x = 0; x < VeinCode::kCols; ++x)
                    partly += bit(c.valid[p][std::size_t(y)], x) && !bit(everywhere[std::size_t(y)], x);
        }
        for (const MatchKernel* kernel : usable_match_kernels()) {
            auto padded = std::make_unique<PaddedCode>(VeinCode{});
            std::memset(static_cast<void*>(padded.get()), 0xA5, sizeof(PaddedCode));
            kernel->pad_code(c, *padded);
            ASSERT_EQ(padded->partly_valid_bits, partly) << kernel->name;
            for (int r = 0; r < PaddedCode::kRows; ++r) {
                const int y = r - kPadRows;
                for (int p = 0; p < VeinCode::kPlanes; ++p) {
                    ASSERT_EQ(padded->code[p][std::size_t(r)], row_of(c.code[p], y)) << kernel->name << ", row " << r;
                    ASSERT_EQ(padded->valid[p][std::size_t(r)], row_of(c.valid[p], y)) << kernel->name << ", row " << r;
                }
                ASSERT_EQ(padded->valid_everywhere[std::size_t(r)], row_of(everywhere, y)) << kernel->name << ", row " << r;
            }
            for (int dy = -kPadRows; dy <= kPadRows; ++dy)
                for (int y = 0; y < VeinCode::kRows; ++y) {
                    const auto& rows = padded->shifted[std::size_t(kPadRows + dy)].rows;
                    for (int p = 0; p < VeinCode::kPlanes; ++p)
                        ASSERT_EQ(rows[std::size_t(p)][std::size_t(y)], row_of(c.code[p], y - dy))
                            << kernel->name << ", plane " << p << " moved " << dy << ", row " << y;
                    ASSERT_EQ(rows[VeinCode::kPlanes][std::size_t(y)], row_of(everywhere, y - dy))
                        << kernel->name << ", valid everywhere moved " << dy << ", row " << y;
                }
        }
    }
}

// The single pass of bounding and sieving keeps exactly the alignments that sieving the bounds
// keeps, at screens that keep none, some (the bounds' own shares, ties included) and all.
TEST(MatchKernels, everyKernelSievesItsBoundsInOnePassAsBoundingThenSieving) {
    const std::vector<VeinCode> codes = all_codes();
    for (const ShiftGrid& grid : kGrids)
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const std::size_t j = (i * 7 + 2) % codes.size();
            for (int planes = 1; planes <= VeinCode::kPlanes; ++planes)
                for (const MatchKernel* kernel : usable_match_kernels()) {
                    const PaddedCode a(codes[i]);
                    std::vector<AlignmentCounts> bounds(std::size_t(grid.count()));
                    kernel->bound_alignments(a, codes[j], grid, planes, bounds.data());
                    std::vector<std::uint32_t> screens = {0u, 65536u};
                    for (std::size_t k = 0; k < bounds.size(); k += bounds.size() / 3 + 1)
                        if (bounds[k].shared > 0)
                            screens.push_back(std::uint32_t(std::uint64_t(bounds[k].differing) * 65536 / bounds[k].shared));
                    for (const std::uint32_t scaled : screens) {
                        std::vector<int> expected(bounds.size()), near(bounds.size(), -1);
                        expected.resize(std::size_t(kernel->sieve(bounds.data(), grid.count(), scaled, expected.data())));
                        near.resize(std::size_t(kernel->sieve_bounds(a, codes[j], grid, planes, scaled, near.data())));
                        ASSERT_EQ(near, expected) << kernel->name << ", " << planes << " planes, codes " << i << " and "
                                                  << j << " (stride " << grid.stride << "), screen " << scaled;
                    }
                }
        }
}

// The matcher by its definition: every alignment of every transform counted and normalised
// with the pair's weight (each code's freedom as given), plus its transform's cost, the first
// of the lowest distances kept, in the order transform, dx, dy; each transform over its own
// shifts.
MatchResult matched_alignment_by_alignment(const VeinCode& a, const VeinCode& b) {
    MatchResult best;
    best.distance = 1.0;
    const double weight = code_freedom(a) * code_freedom(b);
    for (int t = 0; t < params::kTransformCount; ++t) {
        const ShiftGrid grid{params::columns_reach(params::kMaxShift, params::kCodeTransforms[t]),
                             params::rows_reach(params::kMaxShift, params::kCodeTransforms[t]), 1};
        const VeinCode turned = transform_code(b, t);
        const std::vector<AlignmentCounts> counts = defined_counts(a, turned, grid);
        for (int k = 0; k < grid.count(); ++k) {
            const double d = normalise(counts[std::size_t(k)].differing, counts[std::size_t(k)].shared, weight) +
                             params::transform_cost(params::kCodeTransforms[t]);
            if (d >= best.distance) continue;
            best.distance = d;
            best.overlap_bits = counts[std::size_t(k)].shared;
            best.dx = grid.dx_of(k);
            best.dy = grid.dy_of(k);
            best.transform = t;
        }
    }
    return best;
}

// The matcher screens each transform's alignments by bounds of their counts once it has a best
// distance; it must still find the alignment the definition finds. Strangers, the same palm
// seen again (real frames turned, codes with a few bits flipped and moved, planes with masks of
// their own as merged codes have), and codes with nothing valid.
TEST(ScreenedMatcher, findsTheAlignmentThatCountingEveryAlignmentFinds) {
    std::vector<VeinCode> codes = all_codes();
    std::mt19937_64 rng(11);
    for (std::size_t i = 0, n = codes.size(); i < n; ++i) {
        VeinCode again = shift_code(codes[i], 1, -2);
        for (int p = 0; p < VeinCode::kPlanes; ++p)
            for (auto& row : again.code[p]) row ^= VeinCode::Row(rng() & rng() & rng()) & VeinCode::kRowMask;
        codes.push_back(again);
    }
    const std::size_t originals = codes.size() / 2;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < originals; ++i) {
        pairs.emplace_back(i, originals + i);             // seen again
        pairs.emplace_back(i, (i * 5 + 3) % originals);  // strangers, or a real frame and another
    }
    for (const auto& [i, j] : pairs) {
        const MatchResult expected = matched_alignment_by_alignment(codes[i], codes[j]);
        const MatchResult r = match_rotated(codes[i], RotatedCodes(codes[j]), params::kMaxShift);
        const auto where = ::testing::Message() << "codes " << i << " and " << j << ": " << r.distance << " at "
                                                << r.transform << " (" << r.dx << ", " << r.dy << ") against "
                                                << expected.distance << " at " << expected.transform << " ("
                                                << expected.dx << ", " << expected.dy << ")";
        EXPECT_EQ(r.distance, expected.distance) << where;
        EXPECT_EQ(r.overlap_bits, expected.overlap_bits) << where;
        EXPECT_EQ(r.transform, expected.transform) << where;
        EXPECT_EQ(r.dx, expected.dx) << where;
        EXPECT_EQ(r.dy, expected.dy) << where;
    }
}

// The coarse distance from its definition: kept cells valid in every plane of both codes.
float coarse_cell_by_cell(const VeinCode& stored, const VeinCode& probe) {
    constexpr int s = params::kShortCodeStride, r = params::kShortCodeShift;
    auto valid_everywhere = [](const VeinCode& c, int x, int y) {
        for (int p = 0; p < VeinCode::kPlanes; ++p)
            if (!bit(c.valid[p][y], x)) return false;
        return true;
    };
    float best = 1.0f;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            int differing = 0, shared = 0;
            for (int y = 0; y < ShortCode::kRows; ++y)
                for (int x = 0; x < ShortCode::kCols; ++x) {
                    const int px = x + dx, py = y + dy;
                    if (px < 0 || py < 0 || px >= ShortCode::kCols || py >= ShortCode::kRows) continue;
                    if (!valid_everywhere(stored, s * x, s * y) || !valid_everywhere(probe, s * px, s * py)) continue;
                    ++shared;
                    for (int p = 0; p < VeinCode::kPlanes; ++p)
                        differing += bit(stored.code[p][s * y], s * x) != bit(probe.code[p][s * py], s * px);
                }
            if (shared > 0) best = std::min(best, float(differing) / float(shared * VeinCode::kPlanes));
        }
    return best;
}

TEST(MatchKernels, everyKernelGivesTheCoarseDistanceOfTheDefinition) {
    const std::vector<VeinCode> codes = all_codes();
    // Three blocks, the last one part full: its empty lanes must not disturb the others.
    const std::size_t entries = std::min<std::size_t>(codes.size(), 2 * ShortCodeBlock::kEntries + 3);
    std::vector<ShortCodeBlock> blocks((entries + ShortCodeBlock::kEntries - 1) / ShortCodeBlock::kEntries);
    for (std::size_t i = 0; i < entries; ++i)
        blocks[i / ShortCodeBlock::kEntries].set(int(i % ShortCodeBlock::kEntries), ShortCode(codes[i]));
    for (std::size_t probe = 0; probe < codes.size(); probe += 3) {
        const ShortProbe shifted{ShortCode(codes[probe])};
        for (const MatchKernel* kernel : usable_match_kernels()) {
            std::vector<float> out(blocks.size() * ShortCodeBlock::kEntries);
            kernel->short_distances(blocks.data(), blocks.size(), shifted, out.data());
            for (std::size_t i = 0; i < entries; ++i) {
                const float expected = coarse_cell_by_cell(codes[i], codes[probe]);
                ASSERT_EQ(std::memcmp(&out[i], &expected, sizeof expected), 0)
                    << kernel->name << ", entry " << i << ", probe " << probe << ": " << out[i] << " against " << expected;
                ASSERT_EQ(short_distance(blocks[i / ShortCodeBlock::kEntries].entry(int(i % ShortCodeBlock::kEntries)), shifted),
                          expected);
            }
        }
    }
}

// The definition: each output cell takes the nearest source cell of the turned and scaled grid.
VeinCode gathered(const VeinCode& code, const params::CodeTransform& t) {
    const double a = t.rotation_steps * params::kRotationStepDeg * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a) / t.scale, sn = std::sin(a) / t.scale;
    const double cx = (VeinCode::kCols - 1) / 2.0, cy = (VeinCode::kRows - 1) / 2.0;
    VeinCode out;
    for (int y = 0; y < VeinCode::kRows; ++y)
        for (int x = 0; x < VeinCode::kCols; ++x) {
            const int sx = int(std::lround(cx + c * (x - cx) + sn * (y - cy)));
            const int sy = int(std::lround(cy - sn * (x - cx) + c * (y - cy)));
            if (sx < 0 || sy < 0 || sx >= VeinCode::kCols || sy >= VeinCode::kRows) continue;
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                out.code[p][y] |= VeinCode::Row(bit(code.code[p][sy], sx)) << x;
                out.valid[p][y] |= VeinCode::Row(bit(code.valid[p][sy], sx)) << x;
            }
        }
    return out;
}

TEST(MatchKernels, everyKernelTurnsAndScalesACodeAsTheNearestCellGather) {
    for (const VeinCode& code : all_codes())
        for (int t = 0; t < params::kTransformCount; ++t) {
            const params::CodeTransform& how = params::kCodeTransforms[t];
            const VeinCode expected = gathered(code, how);
            EXPECT_TRUE(transform_code(code, t) == expected) << "transform " << t;
            if (how.scale == 1.0) {
                EXPECT_TRUE(rotate_code(code, how.rotation_steps) == expected) << "turn " << t;
            }
            if (t == params::kIdentityTransform) continue;
            for (const MatchKernel* kernel : usable_match_kernels()) {
                VeinCode out;
                out.code[0][0] = 1;  // whatever the buffer held before is overwritten
                kernel->transform_code(code, t, out);
                EXPECT_TRUE(out == expected) << kernel->name << ", transform " << t;
            }
        }
}

TEST(MatchKernels, everyKernelSievesTheAlignmentsUnderTheScreen) {
    std::mt19937 rng(7);
    std::vector<AlignmentCounts> counts(83);
    for (auto& c : counts) {
        c.shared = std::uint16_t(rng() % 3073);
        c.differing = std::uint16_t(c.shared == 0 ? 0 : rng() % (c.shared + 1));
    }
    counts[5] = {0, 0};
    counts[6] = {1536, 3072};  // exactly at a screen of one half
    for (std::uint32_t scaled : {0u, 1u, 19661u, 32768u, 65536u})
        for (int n : {83, 77, 16, 15, 1}) {
            std::vector<int> expected;
            for (int k = 0; k < n; ++k)
                if (std::uint64_t(counts[std::size_t(k)].differing) * 65536 <= std::uint64_t(scaled) * counts[std::size_t(k)].shared)
                    expected.push_back(k);
            for (const MatchKernel* kernel : usable_match_kernels()) {
                std::vector<int> near(std::size_t(n) + 16, -1);
                near.resize(std::size_t(kernel->sieve(counts.data(), n, scaled, near.data())));
                EXPECT_EQ(near, expected) << kernel->name << ", screen " << scaled << ", " << n << " alignments";
            }
        }
}

// The screen passes by an alignment whose raw share lies above the share that weighs to the
// bound, trusting that normalise() never comes out below the weighed min(raw, 0.5) by more than
// rounding: true for every count there is, at the lightest, no and the heaviest weight.
TEST(MatchKernels, normaliseNeverLiesBelowTheRawShareTheScreenTrusts) {
    constexpr int kBits = VeinCode::kRows * VeinCode::kCols * VeinCode::kPlanes;
    const double lightest = params::kFreedomRange[0] * params::kFreedomRange[0];
    const double heaviest = params::kFreedomRange[1] * params::kFreedomRange[1];
    for (const double weight : {lightest, 1.0, heaviest}) {
        int below = 0;
        for (int shared = 1; shared <= kBits; ++shared)
            for (int differing = 0; differing <= shared; ++differing)
                below += normalise(differing, shared, weight) <
                         weighed_distance(std::min(double(differing) / shared, 0.5), weight) - 1e-12;
        EXPECT_EQ(below, 0) << "weight " << weight;
    }
}

// The weighing leaves 0 at 0 and 0.5 at 0.5, keeps the order of distances, and the screen's
// inverse undoes it below 0.5.
TEST(MatchKernels, weighingKeepsTheEndsAndTheOrderAndIsUndone) {
    for (const double weight : {0.81, 0.95, 1.0, 1.07, 1.21}) {
        EXPECT_EQ(weighed_distance(0.0, weight), 0.0);
        EXPECT_DOUBLE_EQ(weighed_distance(0.5, weight), 0.5);
        double last = -1;
        for (double d = 0; d <= 0.9; d += 1.0 / 512) {
            const double w = weighed_distance(d, weight);
            EXPECT_GT(w, last) << d << " at weight " << weight;
            last = w;
            if (d < 0.5) {
                EXPECT_NEAR(unweighed_distance(w, weight), d, 1e-12) << d << " at weight " << weight;
            }
        }
    }
    // Heavier weight, the busier pair: nearer 0 below 0.5, farther above.
    EXPECT_LT(weighed_distance(0.33, 1.1), weighed_distance(0.33, 1.0));
    EXPECT_GT(weighed_distance(0.6, 1.1), weighed_distance(0.6, 1.0));
}

TEST(MatchKernels, shortCodeKeepsEveryKeptCellOfTheFullCode) {
    constexpr int s = params::kShortCodeStride;
    for (const VeinCode& full : all_codes()) {
        ShortCode expected;
        for (int y = 0; y < ShortCode::kRows; ++y)
            for (int x = 0; x < ShortCode::kCols; ++x) {
                bool valid = true;
                for (int p = 0; p < VeinCode::kPlanes; ++p) {
                    expected.rows[std::size_t(y)] |= std::uint64_t(bit(full.code[p][s * y], s * x)) << (p * ShortCode::kLane + x);
                    valid = valid && bit(full.valid[p][s * y], s * x);
                }
                expected.rows[std::size_t(y)] |= std::uint64_t(valid) << (ShortCode::kValidLane * ShortCode::kLane + x);
            }
        EXPECT_TRUE(ShortCode(full) == expected);
    }
}

}  // namespace
}  // namespace xvirpalm
