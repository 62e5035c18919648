// The region path against what real sensors and data sets give: the same region at another gain
// or brightness, blurred or flat regions, and real captures of one palm merged (the research
// regions in XVPALM_NIR_ROI_DIR; those tests skip when the folder is absent).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "match_codes.h"
#include "merge_codes.h"
#include "pipeline.h"
#include "xvpalm/image_file.h"

namespace xvirpalm {
namespace {

namespace fs = std::filesystem;

// The first `count` images (in name order) of palm folder `palm` of set `set`; empty when the
// shared folder is not there.
std::vector<cv::Mat> real_regions(const std::string& set, int palm, int count) {
    const fs::path root = fs::path(XVPALM_NIR_ROI_DIR) / set;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};
    std::vector<fs::path> palms;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory()) palms.push_back(entry.path());
    std::sort(palms.begin(), palms.end());
    if (palm >= int(palms.size())) return {};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(palms[std::size_t(palm)]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<cv::Mat> out;
    for (std::size_t k = 0; k < files.size() && int(out.size()) < count; ++k)
        out.push_back(xvpalm::read_grey_image(files[k].string()));
    return out;
}

#define REAL_REGIONS_OR_SKIP(var, set, palm, count)                                      \
    const std::vector<cv::Mat> var = real_regions(set, palm, count);                       \
    if (int(var.size()) < (count)) GTEST_SKIP() << "no real regions in " XVPALM_NIR_ROI_DIR

int score(const VeinCode& a, const VeinCode& b) { return score_from_distance(match_codes(a, b).distance); }

// Contrast scaled about the region's mean and the level moved, clipped as a sensor clips.
cv::Mat at_gain(const cv::Mat& region, double gain, double offset = 0) {
    const double mean = cv::mean(region)[0];
    cv::Mat out;
    region.convertTo(out, CV_8U, gain, (1 - gain) * mean + offset);
    return out;
}

TEST(RealRegions, anyGainOrBrightnessGivesTheSameCode) {
    for (const char* set : {"polyu-nir", "casia-850"}) {
        SCOPED_TRACE(set);
        REAL_REGIONS_OR_SKIP(regions, set, 0, 1);
        // A dim, flat PolyU region spreads only a few grey levels: at gain 0.2 it would be
        // quantised to a handful, so the gains start from a region of ordinary contrast (sd 16).
        cv::Scalar mean, sd;
        cv::meanStdDev(regions[0], mean, sd);
        const cv::Mat base = at_gain(regions[0], 16.0 / sd[0]);
        const Extraction reference = extract_roi_code(base, 0);
        ASSERT_EQ(reference.status, XVIRPALM_OK);
        for (const auto& [gain, offset] : {std::pair{0.2, 0.0}, std::pair{0.5, -40.0},
                                           std::pair{2.0, 30.0}, std::pair{5.0, 0.0}}) {
            const Extraction e = extract_roi_code(at_gain(base, gain, offset), 0);
            ASSERT_EQ(e.status, XVIRPALM_OK) << "gain " << gain << ", offset " << offset;
            EXPECT_GE(score(reference.code, e.code), 900) << "gain " << gain << ", offset " << offset;
        }
    }
}

TEST(RealRegions, blurredFlatAndBurntOutRegionsAreRefused) {
    REAL_REGIONS_OR_SKIP(regions, "casia-850", 1, 1);
    const cv::Mat& sound = regions[0];
    ASSERT_EQ(extract_roi_code(sound, 0).status, XVIRPALM_OK);
    cv::Mat noise(sound.size(), CV_8U);
    cv::randn(noise, 128, 0.4);
    struct Case {
        const char* what;
        cv::Mat region;
        XvIRPalmError refusal;
    };
    auto blurred = [&](double share_of_side) {
        cv::Mat out;
        cv::GaussianBlur(sound, out, cv::Size(), share_of_side * sound.cols);
        return out;
    };
    const Case cases[] = {
        {"defocused (blur of 4 % of the side)", blurred(0.04), XVIRPALM_ERR_BLURRED},
        {"smeared (blur of 8 % of the side)", blurred(0.08), XVIRPALM_ERR_BLURRED},
        {"flat grey", cv::Mat(sound.size(), CV_8U, cv::Scalar(128)), XVIRPALM_ERR_BLURRED},
        {"flat with sensor grain", noise, XVIRPALM_ERR_BLURRED},
        {"burnt out", cv::Mat(sound.size(), CV_8U, cv::Scalar(255)), XVIRPALM_ERR_SATURATED},
    };
    for (const Case& c : cases) EXPECT_EQ(extract_roi_code(c.region, 0).status, c.refusal) << c.what;
}

TEST(RealRegions, threeCapturesOfOnePalmMergeAStrayOneIsLeftOutAndThreePalmsDoNot) {
    for (const char* set : {"polyu-nir", "casia-850", "casia-940"}) {
        for (int palm = 0; palm < 4; ++palm) {
            SCOPED_TRACE(std::string(set) + " palm " + std::to_string(palm));
            REAL_REGIONS_OR_SKIP(own, set, palm, 3);
            REAL_REGIONS_OR_SKIP(other, set, palm + 1, 1);
            REAL_REGIONS_OR_SKIP(third, set, palm + 2, 1);
            std::vector<VeinCode> codes;
            for (const cv::Mat& region : own) {
                const Extraction e = extract_roi_code(region, 0);
                ASSERT_EQ(e.status, XVIRPALM_OK);
                codes.push_back(e.code);
            }
            const MergeOutcome merged = merge_codes(codes);
            ASSERT_EQ(merged.status, XVIRPALM_OK);
            for (const VeinCode& code : codes)
                EXPECT_GE(score(merged.code, code), XVIRPALM_SCORE_THRESHOLD);
            // Another palm's capture in place of the last: the two that agree are merged.
            const VeinCode stray = extract_roi_code(other[0], 0).code;
            codes.back() = stray;
            const MergeOutcome two = merge_codes(codes);
            ASSERT_EQ(two.status, XVIRPALM_OK);
            EXPECT_GE(score(two.code, codes[0]), XVIRPALM_SCORE_THRESHOLD);
            EXPECT_LT(score(two.code, stray), XVIRPALM_SCORE_THRESHOLD) << "the stray palm got in";
            // No two of one palm: refused.
            codes[1] = extract_roi_code(third[0], 0).code;
            EXPECT_EQ(merge_codes(codes).status, XVIRPALM_ERR_DIFFERENT_PALMS);
        }
    }
}

}  // namespace
}  // namespace xvirpalm
