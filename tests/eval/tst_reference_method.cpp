// The reference method held to distances worked out by hand: regions of lines at known angles,
// codes of known orientations, a shifted copy, the region cut at an outline; and, where the
// shared real regions are present, real palms told apart.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "image_folder.h"
#include "outline_region.h"
#include "reference_code.h"
#include "xvpalm/image_file.h"

namespace xvpalm::eval {
namespace {

using namespace reference;
namespace fs = std::filesystem;

const double kPi = std::acos(-1.0);

// Dark lines running at `degrees` from the x axis (anticlockwise as seen), `period` pixels
// apart: a grey sine across them, darkest on the lines. `phase` in periods.
double across(double x, double y, double degrees, double period) {
    const double phi = degrees * kPi / 180.0;
    return ((x - 63.5) * std::sin(phi) + (y - 63.5) * std::cos(phi)) / period;
}

cv::Mat lines_at(double degrees, double period) {
    cv::Mat region(kRegionSide, kRegionSide, CV_8UC1);
    for (int y = 0; y < kRegionSide; ++y)
        for (int x = 0; x < kRegionSide; ++x)
            region.at<uchar>(y, x) = cv::saturate_cast<uchar>(
                128 - 60 * std::cos(2 * kPi * across(x, y, degrees, period)));
    return region;
}

// Vein-like texture: dark blurred strokes at random places and angles on a bright ground.
cv::Mat texture(int width, int height, unsigned seed) {
    cv::Mat t(height, width, CV_8UC1, cv::Scalar(170));
    cv::RNG random(seed);
    for (int k = 0; k < width * height / 200; ++k) {
        const cv::Point a(random.uniform(0, width), random.uniform(0, height));
        const double angle = random.uniform(0.0, kPi), length = random.uniform(10.0, 40.0);
        const cv::Point b(int(a.x + length * std::cos(angle)), int(a.y + length * std::sin(angle)));
        cv::line(t, a, b, cv::Scalar(random.uniform(60, 120)), random.uniform(2, 5), cv::LINE_AA);
    }
    cv::GaussianBlur(t, t, cv::Size(0, 0), 1.5);
    return t;
}

struct AngleCase {
    int degrees;
};

void PrintTo(const AngleCase& c, std::ostream* os) { *os << c.degrees << " degrees"; }

class LinesAtAKnownAngle : public ::testing::TestWithParam<AngleCase> {};

// Every cell on a line (its centre near the darkest part) holds the line's orientation; cells
// near the edge, where the filters reach past the region, are not asked.
TEST_P(LinesAtAKnownAngle, AreCodedAtThatAngle) {
    const int degrees = GetParam().degrees;
    const double period = 11.0;  // about the filters' wavelength
    const CompetitiveCode code = encode(lines_at(degrees, period));
    int on_lines = 0, right = 0;
    constexpr int kEdge = 5;
    for (int y = kEdge; y < kGrid - kEdge; ++y) {
        for (int x = kEdge; x < kGrid - kEdge; ++x) {
            const double c = kCellSide * (x + 0.5) - 0.5, r = kCellSide * (y + 0.5) - 0.5;
            if (std::cos(2 * kPi * across(c, r, degrees, period)) < 0.9) continue;
            ++on_lines;
            if (code.orientation(x, y) == degrees / 30) ++right;
        }
    }
    ASSERT_GT(on_lines, 30);
    EXPECT_EQ(right, on_lines);
}

INSTANTIATE_TEST_SUITE_P(EverySixthOfATurn, LinesAtAKnownAngle,
                         ::testing::Values(AngleCase{0}, AngleCase{30}, AngleCase{60},
                                           AngleCase{90}, AngleCase{120}, AngleCase{150}),
                         [](const auto& info) { return std::to_string(info.param.degrees) + "_degrees"; });

TEST(ReferenceDistance, HandMadeRegionsGiveHandCheckedDistances) {
    // The same region: nothing differs, at shift 0, over every cell.
    const cv::Mat region = texture(kRegionSide, kRegionSide, 7);
    const CodeDistance same = compare(encode(region), encode(region));
    EXPECT_EQ(same.distance, 0.0);
    EXPECT_EQ(same.dx, 0);
    EXPECT_EQ(same.dy, 0);
    EXPECT_EQ(same.cells, kGrid * kGrid);

    // Lines one cell wide and one cell apart, across and then along; compared on the cells where
    // both hold a line, each pair of cells is three steps (90 degrees) apart: the maximum, 1.
    cv::Mat across_lines(kRegionSide, kRegionSide, CV_8UC1), along_lines = across_lines.clone();
    cv::Mat both(kRegionSide, kRegionSide, CV_8UC1);
    for (int y = 0; y < kRegionSide; ++y)
        for (int x = 0; x < kRegionSide; ++x) {
            const bool row_dark = (y / kCellSide) % 2 == 0, column_dark = (x / kCellSide) % 2 == 0;
            across_lines.at<uchar>(y, x) = row_dark ? 70 : 190;
            along_lines.at<uchar>(y, x) = column_dark ? 70 : 190;
            both.at<uchar>(y, x) = row_dark && column_dark ? 255 : 0;
        }
    const CompetitiveCode a = encode(across_lines, both), b = encode(along_lines, both);
    EXPECT_EQ(a.valid_cells(), kGrid * kGrid / 4);
    const CodeDistance turned = compare(a, b);
    EXPECT_EQ(turned.distance, 1.0);
    EXPECT_EQ(turned.cells, kGrid * kGrid / 4);

    // A flat region has no orientation anywhere: nothing to compare, the largest distance.
    const CompetitiveCode flat = encode(cv::Mat(kRegionSide, kRegionSide, CV_8UC1, cv::Scalar(140)));
    EXPECT_EQ(flat.valid_cells(), 0);
    const CodeDistance none = compare(flat, encode(region));
    EXPECT_EQ(none.distance, 1.0);
    EXPECT_EQ(none.cells, 0);
}

TEST(ReferenceDistance, CountsTheStepsBetweenOrientations) {
    // Codes of one orientation each, so every shift compares the same two: from orientation o
    // to o + k the angle is min(k, 6 - k) steps of 30 degrees, the distance a third of that.
    auto uniform = [](int orientation) {
        CompetitiveCode code;
        for (int y = 0; y < kGrid; ++y)
            for (int x = 0; x < kGrid; ++x) code.set_orientation(x, y, orientation);
        return code;
    };
    for (int o = 0; o < kOrientations; ++o)
        for (int k = 0; k < kOrientations; ++k) {
            const CodeDistance d = compare(uniform(o), uniform((o + k) % kOrientations));
            EXPECT_DOUBLE_EQ(d.distance, std::min(k, kOrientations - k) / 3.0) << o << " + " << k;
        }

    // Cells one code does not hold are not counted, and the order of the two does not matter.
    cv::RNG random(11);
    CompetitiveCode a, half;
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            a.set_orientation(x, y, random.uniform(0, kOrientations));
            half.set_orientation(x, y, x < kGrid / 2 ? -1 : (a.orientation(x, y) + 3) % kOrientations);
        }
    const CodeDistance there = compare(a, half), back = compare(half, a);
    EXPECT_EQ(there.distance, back.distance);
    EXPECT_EQ(there.cells, back.cells);
    EXPECT_EQ(half.valid_cells(), kGrid * kGrid / 2);
    EXPECT_LE(there.cells, kGrid * kGrid / 2);
}

TEST(ReferenceDistance, ShiftedCopyIsFoundAtItsShift) {
    // Two windows of one texture, the second 2 cells right and 1 cell down of the first: cell
    // (x, y) of the first is cell (x - 2, y - 1) of the second.
    const cv::Mat wide = texture(kRegionSide + 40, kRegionSide + 40, 3);
    const cv::Mat first = wide(cv::Rect(12, 12, kRegionSide, kRegionSide));
    const cv::Mat second = wide(cv::Rect(12 + 2 * kCellSide, 12 + kCellSide, kRegionSide, kRegionSide));
    const CodeDistance d = compare(encode(first), encode(second));
    EXPECT_EQ(d.dx, -2);
    EXPECT_EQ(d.dy, -1);
    EXPECT_EQ(d.cells, (kGrid - 2) * (kGrid - 1));
    // Only cells near the edges, where the filters see past the windows, differ.
    EXPECT_LT(d.distance, 0.1);

    // Beyond the search, the copy is as far as another texture.
    const cv::Mat far = wide(cv::Rect(12 + (kMaxShift + 3) * kCellSide, 12, kRegionSide, kRegionSide));
    const double other = compare(encode(first), encode(texture(kRegionSide, kRegionSide, 4))).distance;
    EXPECT_GT(compare(encode(first), encode(far)).distance, 0.75 * other);
}

TEST(OutlineRegion, IsCutFingersUpFromTheCornersInTheirOrder) {
    // A hand pointing left: its fingers' side is the frame's left. A bright mark on that side
    // and a dark one on the frame's top (the palm's right as seen with the fingers up).
    cv::Mat frame(200, 240, CV_8UC1, cv::Scalar(120));
    cv::circle(frame, {60, 100}, 10, cv::Scalar(250), cv::FILLED);
    cv::circle(frame, {120, 60}, 10, cv::Scalar(10), cv::FILLED);
    // Top-left, top-right, bottom-right, bottom-left as seen with the fingers up.
    const Outline outline = {40, 160, 40, 40, 200, 40, 200, 160};
    const OutlineRegion region = cut_outline_region(frame, outline, kRegionSide);
    ASSERT_EQ(region.image.size(), cv::Size(kRegionSide, kRegionSide));
    auto centre_of = [&](bool bright) {
        const cv::Mat mark = bright ? region.image > 200 : region.image < 40;
        const cv::Moments m = cv::moments(mark, true);
        return cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
    };
    // Frame x 40..200 runs down the region, frame y 160..40 across it (to 128 pixels each): the
    // bright mark lands at the top middle, the dark one at the right.
    EXPECT_NEAR(centre_of(true).x, (160 - 100) * 128.0 / 120, 2);
    EXPECT_NEAR(centre_of(true).y, (60 - 40) * 128.0 / 160, 2);
    EXPECT_NEAR(centre_of(false).x, (160 - 60) * 128.0 / 120, 2);
    EXPECT_NEAR(centre_of(false).y, (120 - 40) * 128.0 / 160, 2);
    EXPECT_EQ(cv::countNonZero(region.inside), kRegionSide * kRegionSide);

    // An outline reaching past the frame's left edge: those pixels are marked outside.
    const Outline past = {-40, 160, -40, 40, 120, 40, 120, 160};
    const OutlineRegion cut = cut_outline_region(frame, past, kRegionSide);
    EXPECT_EQ(cut.inside.at<uchar>(64, 100), 255);
    EXPECT_EQ(cut.inside.at<uchar>(5, 64), 0);    // the top: beyond x = 0
    EXPECT_EQ(cut.inside.at<uchar>(64, 5), 255);  // the left: the frame's bottom, inside
    // An outline of no area (an engine that wrote none) cuts nothing.
    EXPECT_TRUE(cut_outline_region(frame, Outline{}, kRegionSide).image.empty());
}

// Real regions: a few palms of each shared set, every pair of their first images.
class RealPalmRegions : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPalmRegions, GenuinePairsComeNearerThanImpostorPairs) {
    const fs::path folder = fs::path(XVPALM_NIR_ROI_DIR) / GetParam();
    if (!fs::is_directory(folder)) GTEST_SKIP() << "no real regions at " << folder;
    const std::vector<tools::SubjectFiles> palms = tools::list_image_folder(folder);
    constexpr std::size_t kPalms = 5, kImages = 3;
    ASSERT_GE(palms.size(), kPalms);
    std::vector<std::vector<CompetitiveCode>> codes(kPalms);
    for (std::size_t p = 0; p < kPalms; ++p)
        for (std::size_t k = 0; k < kImages && k < palms[p].files.size(); ++k) {
            const cv::Mat image = read_grey_image(palms[p].files[k].string());
            ASSERT_FALSE(image.empty()) << palms[p].files[k];
            codes[p].push_back(encode(image));
        }
    double genuine = 0, impostor = 0;
    int genuine_pairs = 0, impostor_pairs = 0, nearest_own = 0, probes = 0;
    for (std::size_t p = 0; p < kPalms; ++p)
        for (std::size_t i = 0; i < codes[p].size(); ++i) {
            double own = 1.0, other = 1.0;
            for (std::size_t q = 0; q < kPalms; ++q)
                for (std::size_t j = 0; j < codes[q].size(); ++j) {
                    if (p == q && i == j) continue;
                    const double d = compare(codes[p][i], codes[q][j]).distance;
                    if (p == q) {
                        own = std::min(own, d);
                        genuine += d;
                        ++genuine_pairs;
                    } else {
                        other = std::min(other, d);
                        impostor += d;
                        ++impostor_pairs;
                    }
                }
            ++probes;
            if (own < other) ++nearest_own;
        }
    genuine /= genuine_pairs;
    impostor /= impostor_pairs;
    EXPECT_LT(genuine, impostor - 0.08) << "genuine mean " << genuine << ", impostor mean " << impostor;
    // Every image's nearest neighbour is of its own palm.
    EXPECT_EQ(nearest_own, probes);
}

INSTANTIATE_TEST_SUITE_P(SharedSets, RealPalmRegions,
                         ::testing::Values("polyu-nir", "casia-850", "casia-940"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n) if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
}  // namespace xvpalm::eval
