// The region statistics the renderer is calibrated by: each one, on a made-up region, finds what
// was put there and is blind to what was not.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "roi_statistics.h"

using namespace xvpalm::roistats;

namespace {

constexpr int kSide = 128;  // measured after area-averaging to 64

cv::Mat flat(double level) { return cv::Mat(kSide, kSide, CV_32F, cv::Scalar(level)); }

cv::Mat to_grey(const cv::Mat& f) {
    cv::Mat g;
    f.convertTo(g, CV_8U);
    return g;
}

// Four dark vertical lines, 16 pixels apart at the 64-pixel scale, of Gaussian profile with
// standard deviation `sd` (64-pixel scale), `depth` deep.
cv::Mat with_lines(cv::Mat f, double sd, double depth) {
    for (int y = 0; y < f.rows; ++y)
        for (int x = 0; x < f.cols; ++x) {
            const double u = std::fmod(x / 2.0 + 8.0, 16.0) - 8.0;  // to the nearest line
            f.at<float>(y, x) *= static_cast<float>(1.0 - depth * std::exp(-0.5 * u * u / (sd * sd)));
        }
    return f;
}

TEST(RegionStatistics, EachFindsWhatWasPutThere) {
    {   // A plane from 120 to 180 across the region: a gradient of 60 on a mean of 150.
        cv::Mat f = flat(0);
        for (int x = 0; x < kSide; ++x) f.col(x).setTo(120.0 + 60.0 * (x + 0.5) / kSide);
        const RegionStatistics s = measure_region(to_grey(f));
        EXPECT_NEAR(s.mean, 150.0, 1.0);
        EXPECT_NEAR(s.gradient, 40.0, 2.0);
        EXPECT_LT(s.unevenness, 0.5);
        EXPECT_LT(s.vein_contrast, 1.0);
    }
    {   // Dark lines: their width, and their depth below the surroundings once both are seen
        // at the measure's scales (a pixel for the line, six for the surroundings): about 12 %.
        const RegionStatistics s = measure_region(to_grey(with_lines(flat(160), 2.0, 0.2)));
        EXPECT_NEAR(s.vein_width, 2.3548 * 2.0, 1.0);
        EXPECT_NEAR(s.vein_contrast, 12.0, 3.0);
        EXPECT_LT(s.gradient, 1.0);
    }
    {   // Broader ones.
        const RegionStatistics s = measure_region(to_grey(with_lines(flat(160), 3.5, 0.2)));
        EXPECT_NEAR(s.vein_width, 2.3548 * 3.5, 1.5);
    }
    {   // White noise of 4 grey levels at 128 pixels is 2 after averaging to 64.
        cv::Mat f = flat(150), n(kSide, kSide, CV_32F);
        cv::RNG rng(7);
        rng.fill(n, cv::RNG::NORMAL, 0.0, 4.0);
        const RegionStatistics s = measure_region(to_grey(f + n));
        EXPECT_NEAR(s.noise, 2.0, 0.3);
        EXPECT_NEAR(s.spread, 2.0, 0.3);
        EXPECT_LT(s.gradient, 1.0);
    }
    {   // Saturation.
        cv::Mat f = flat(200);
        f(cv::Rect(0, 0, kSide, kSide / 4)).setTo(255);
        EXPECT_NEAR(measure_region(to_grey(f)).saturated, 25.0, 0.5);
    }
}

TEST(RegionStatistics, SummaryGivesPercentilesPerStatistic) {
    std::vector<RegionStatistics> regions(11);
    for (int i = 0; i < 11; ++i) regions[std::size_t(i)].mean = 100.0 + i;
    const Summary s = summarise("set", regions);
    EXPECT_EQ(s.count, 11u);
    ASSERT_EQ(s.percentiles.size(), statistic_names().size());
    EXPECT_EQ(s.percentiles[0][0], 101.0);
    EXPECT_EQ(s.percentiles[0][1], 105.0);
    EXPECT_EQ(s.percentiles[0][2], 109.0);
}

}  // namespace
