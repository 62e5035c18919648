// Error-rate arithmetic on hand-made score lists whose answers are worked out by hand.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>

#include "det_plot.h"
#include "score_metrics.h"

namespace xvpalm::eval {
namespace {

struct EerCase {
    const char* name;
    std::vector<int> genuine, impostor;
    double eer;
    int threshold;
};

void PrintTo(const EerCase& c, std::ostream* os) { *os << c.name; }

class EqualErrorRateCases : public ::testing::TestWithParam<EerCase> {};

TEST_P(EqualErrorRateCases, MatchesTheHandWorkedValue) {
    const EerCase& c = GetParam();
    const EqualErrorRate eer = equal_error_rate(ScoreHistogram(c.genuine), ScoreHistogram(c.impostor));
    EXPECT_NEAR(eer.rate, c.eer, 1e-12);
    EXPECT_EQ(eer.threshold, c.threshold);
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, EqualErrorRateCases,
    ::testing::Values(
        // Separate bands: from 101 up nothing is wrong.
        EerCase{"separated", {900, 950}, {100, 50}, 0.0, 101},
        // FAR = FRR = 1/4 for every threshold 601..650.
        EerCase{"plateau", {600, 700, 800, 900}, {100, 200, 300, 650}, 0.25, 601},
        // One score each, the same: (FAR, FRR) jumps from (1, 0) to (0, 1); the joining
        // segment meets the diagonal half way.
        EerCase{"tie", {500}, {500}, 0.5, 501},
        // At 500: FAR 1/4, FRR 0; at 501: FAR 0, FRR 1/4. The segment between meets the
        // diagonal at 1/8.
        EerCase{"crossing between thresholds", {500, 900, 900, 900}, {500, 100, 100, 100}, 0.125, 501},
        // Scores outside 0..1000 count at the ends of the scale.
        EerCase{"clamped", {2000, 1000}, {-5, 0}, 0.0, 1}),
    [](const auto& info) {
        std::string n = info.param.name;
        for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ErrorRates, CountAcceptsFromTheThresholdUp) {
    const ScoreHistogram genuine({575, 576, 577, 900});
    const ScoreHistogram impostor({100, 575, 576, 300, 200});
    const ErrorRates at = rates_at(genuine, impostor, 576);
    EXPECT_EQ(at.false_accepts, 1u);  // 576 is a match
    EXPECT_EQ(at.false_rejects, 1u);  // 575 is not
    EXPECT_DOUBLE_EQ(at.far, 0.2);
    EXPECT_DOUBLE_EQ(at.frr, 0.25);
    const ErrorRates none = rates_at(genuine, impostor, 1001);
    EXPECT_DOUBLE_EQ(none.far, 0.0);
    EXPECT_DOUBLE_EQ(none.frr, 1.0);
    const ErrorRates all = rates_at(genuine, impostor, 0);
    EXPECT_DOUBLE_EQ(all.far, 1.0);
    EXPECT_DOUBLE_EQ(all.frr, 0.0);
}

TEST(ErrorRates, FrrAtFarTakesTheLowestThresholdThatKeepsTheTarget) {
    // 1000 impostors: 0..989 score 100, then ten at 500..509; genuine 480, 505, 600, 700.
    std::vector<int> impostors(990, 100);
    for (int s = 500; s < 510; ++s) impostors.push_back(s);
    const ScoreHistogram impostor(impostors);
    const ScoreHistogram genuine({480, 505, 600, 700});

    // FAR <= 1e-3 allows one impostor: the threshold 509 accepts exactly one.
    const OperatingPoint p3 = frr_at_far(genuine, impostor, 1e-3);
    EXPECT_EQ(p3.threshold, 509);
    EXPECT_EQ(p3.rates.false_accepts, 1u);
    EXPECT_DOUBLE_EQ(p3.rates.frr, 0.5);  // 480 and 505 rejected
    EXPECT_TRUE(p3.resolved);

    // 1e-4 needs FAR 0 with 1000 impostors: above the top impostor, and not resolvable.
    const OperatingPoint p4 = frr_at_far(genuine, impostor, 1e-4);
    EXPECT_EQ(p4.threshold, 510);
    EXPECT_EQ(p4.rates.false_accepts, 0u);
    EXPECT_DOUBLE_EQ(p4.rates.frr, 0.5);
    EXPECT_FALSE(p4.resolved);

    // 1e-2 allows all ten: only the 990 at 100 must go, and no genuine score is lost.
    const OperatingPoint p2 = frr_at_far(genuine, impostor, 1e-2);
    EXPECT_EQ(p2.threshold, 101);
    EXPECT_DOUBLE_EQ(p2.rates.frr, 0.0);
}

TEST(DetPoints, RunFromAcceptAllToAcceptNoneWithoutRepeats) {
    const ScoreHistogram genuine({600, 700, 800, 900});
    const ScoreHistogram impostor({100, 200, 300, 650});
    const auto points = det_points(genuine, impostor);
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points.front().threshold, 0);
    EXPECT_DOUBLE_EQ(points.front().far, 1.0);
    EXPECT_DOUBLE_EQ(points.front().frr, 0.0);
    EXPECT_EQ(points.back().threshold, 901);  // nothing changes above the top score
    EXPECT_DOUBLE_EQ(points.back().far, 0.0);
    EXPECT_DOUBLE_EQ(points.back().frr, 1.0);
    // Every distinct score gives a step: thresholds just past 100, 200, 300, 600, 650, 700, 800, 900.
    const std::vector<int> steps = {0, 101, 201, 301, 601, 651, 701, 801, 901};
    ASSERT_EQ(points.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(points[i].threshold, steps[i]) << i;
        if (i > 0) {
            EXPECT_LE(points[i].far, points[i - 1].far);
            EXPECT_GE(points[i].frr, points[i - 1].frr);
        }
    }
    EXPECT_DOUBLE_EQ(points[4].far, 0.25);  // from 601: only 650 of the impostors
    EXPECT_DOUBLE_EQ(points[4].frr, 0.25);  // 600 rejected
}

TEST(ScoreHistogram, SummariesOfAKnownList) {
    ScoreHistogram h({10, 20, 30, 40});
    ScoreHistogram more({50});
    h.merge(more);
    EXPECT_EQ(h.total(), 5u);
    EXPECT_DOUBLE_EQ(h.mean(), 30.0);
    EXPECT_NEAR(h.stddev(), std::sqrt(250.0), 1e-12);  // sample standard deviation
    EXPECT_EQ(h.quantile(0.5), 30);
    EXPECT_EQ(h.min(), 10);
    EXPECT_EQ(h.max(), 50);
    EXPECT_EQ(h.at_or_above(40), 2u);
}

TEST(Decidability, SeparationInUnitsOfSpread) {
    // Means 800 and 200; each side is mean -+ 100, a sample variance of 20000.
    const ScoreHistogram genuine({700, 900}), impostor({100, 300});
    EXPECT_NEAR(decidability(genuine, impostor), 600.0 / std::sqrt(20000.0), 1e-9);
    EXPECT_EQ(decidability(ScoreHistogram({500}), ScoreHistogram({500})), 0.0);
}

TEST(ZeroErrorBound, RuleOfThree) {
    EXPECT_DOUBLE_EQ(zero_error_upper_bound(300000), 1e-5);
    EXPECT_DOUBLE_EQ(zero_error_upper_bound(2), 1.0);
    EXPECT_DOUBLE_EQ(zero_error_upper_bound(0), 1.0);
}

TEST(DetAxes, LogPositionsAndFloors) {
    EXPECT_EQ(axis_floor(2245500), -7);  // 1/n = 4.5e-7
    EXPECT_EQ(axis_floor(4500), -4);
    EXPECT_EQ(axis_floor(100), -3);      // 1/n = 1e-2 must not sit on the floor with the zeros
    EXPECT_EQ(axis_floor(10), -2);
    EXPECT_DOUBLE_EQ(log_axis_position(1.0, -6), 1.0);
    EXPECT_DOUBLE_EQ(log_axis_position(1e-3, -6), 0.5);
    EXPECT_DOUBLE_EQ(log_axis_position(0.0, -6), 0.0);    // a rate of 0 sits on the floor
    EXPECT_DOUBLE_EQ(log_axis_position(1e-9, -6), 0.0);
}

TEST(DetPlot, MarksTheOperatingPointWhereItsRatesAre) {
    // FAR 1e-2 and FRR 1e-1 at 576: 1 of 100 impostors and 1 of 10 genuine scores.
    std::vector<int> impostors(99, 100);
    impostors.push_back(600);
    std::vector<int> genuines(9, 900);
    genuines.push_back(500);
    const cv::Mat plot = draw_det(ScoreHistogram(genuines), ScoreHistogram(impostors), {"t", "s"});
    ASSERT_EQ(plot.type(), CV_8UC3);
    // Plot box 110..860 x 104..720; FAR axis from 1e-3 (floor for 100), FRR from 1e-2 (for 10).
    const int x = 110 + int(std::lround((1.0 / 3.0) * 750));
    const int y = 104 + int(std::lround((1.0 - 0.5) * 616));
    int red = 0;
    for (int dy = -9; dy <= 9; ++dy)
        for (int dx = -9; dx <= 9; ++dx) {
            const cv::Vec3b p = plot.at<cv::Vec3b>(y + dy, x + dx);
            if (p[2] > 150 && p[0] < 100 && p[1] < 100) ++red;
        }
    EXPECT_GT(red, 10) << "no operating-point ring around (" << x << ", " << y << ")";
}

}  // namespace
}  // namespace xvpalm::eval
