// Image statistics of palm regions of interest, as the engine's encoder sees them: each region
// is area-averaged to the engine's 64-pixel square first, so real regions of any size and the
// engine's own stage images are measured alike. Used to calibrate the palm renderer against
// real near-infrared palms.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace xvpalm::roistats {

constexpr int kRegionSide = 64;  // the engine's region, pixels

struct RegionStatistics {
    double mean = 0;            // grey level
    double spread = 0;          // standard deviation of the grey levels
    double gradient = 0;        // brightness change across the region of a fitted plane, % of mean
    double unevenness = 0;      // large-scale variation left after the plane, % of mean
    double vein_contrast = 0;   // depth of the darkest lines below their surroundings (95th
                                // percentile), % of the surroundings
    double vein_width = 0;      // half-maximum width of the dominant dark lines, pixels of 64
    double fine_texture = 0;    // detail finer than veins (1-3 px), % of mean
    double noise = 0;           // pixel noise, grey levels (Immerkaer's estimate)
    double sharpness = 0;       // mean |Laplacian|, grey levels (the engine's blur measure)
    double saturated = 0;       // share of pixels at 250 or more, %
};

// Statistics of one region (8-bit grey, any size; not empty).
RegionStatistics measure_region(const cv::Mat& region);

struct Summary {
    std::string name;
    std::size_t count = 0;
    // Per statistic: 10th percentile, median, 90th percentile.
    std::vector<std::array<double, 3>> percentiles;
};

// The statistics' names, in the order of Summary::percentiles.
const std::vector<std::string>& statistic_names();
Summary summarise(const std::string& name, const std::vector<RegionStatistics>& regions);

}  // namespace xvpalm::roistats
