// Regions of interest given as such (past detection): cut from synthetic frames by the engine's
// own stages, then rescaled, dimmed or partly burnt out the way data sets and sensors do.
#ifdef XVIRPALM_HAVE_RENDER
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "cut_roi.h"
#include "detect_hand.h"
#include "match_codes.h"
#include "pipeline.h"
#include "synthetic_people.h"

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

cv::Mat region_of(std::uint32_t person, std::uint32_t k) {
    auto frame = presentation(person, k);
    const FrameView view{frame.data(), kWidth, kHeight};
    const HandDetection hand = detect_hand(view);
    EXPECT_EQ(hand.status, XVIRPALM_OK);
    const PalmRegion region = cut_roi(view, hand);
    EXPECT_EQ(region.status, XVIRPALM_OK);
    return region.image.clone();
}

Extraction from_roi(const cv::Mat& roi) { return extract_roi_code(roi, 0); }

int score(const VeinCode& a, const VeinCode& b) { return score_from_distance(match_codes(a, b).distance); }

cv::Mat resized(const cv::Mat& roi, int side) {
    cv::Mat out;
    cv::resize(roi, out, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
    return out;
}

TEST(RoiInput, theFramesOwnRegionGivesTheFramesCode) {
    for (std::uint32_t person : {30u, 31u}) {
        auto frame = presentation(person, 0);
        const Extraction whole = extract_code({frame.data(), kWidth, kHeight}, 0);
        ASSERT_EQ(whole.status, XVIRPALM_OK);
        const Extraction roi = from_roi(region_of(person, 0));
        ASSERT_EQ(roi.status, XVIRPALM_OK);
        EXPECT_FALSE(roi.has_outline);
        // Same pixels, same code; only cells off the hand may be masked differently.
        EXPECT_GE(score(whole.code, roi.code), 950) << "person " << person;
    }
}

TEST(RoiInput, anySizeMatchesTheSamePalmAndNoOther) {
    const cv::Mat enrolled = region_of(40, 0), probe = region_of(40, 1), stranger = region_of(41, 1);
    const VeinCode reference = from_roi(enrolled).code;
    // Data sets ship regions from 64 to a few hundred pixels, seldom square multiples of ours.
    for (int side : {64, 100, 128, 257, 40}) {
        const Extraction same = from_roi(resized(probe, side));
        const Extraction other = from_roi(resized(stranger, side));
        ASSERT_EQ(same.status, XVIRPALM_OK) << side;
        ASSERT_EQ(other.status, XVIRPALM_OK) << side;
        EXPECT_GE(score(reference, same.code), XVIRPALM_SCORE_THRESHOLD) << side << " px";
        EXPECT_LT(score(reference, other.code), XVIRPALM_SCORE_THRESHOLD) << side << " px";
    }
}

TEST(RoiInput, lowContrastAndBurntOutPartsStillMatch) {
    const cv::Mat enrolled = region_of(42, 0), probe = region_of(42, 1);
    const VeinCode reference = from_roi(enrolled).code;
    cv::Mat flat;
    probe.convertTo(flat, CV_8U, 0.6, 45);  // a dull, hazy sensor
    cv::Mat burnt = probe.clone();
    burnt(cv::Rect(0, 0, burnt.cols, burnt.rows / 5)).setTo(255);   // glare along the fingers
    cv::Mat shadow = probe.clone();
    shadow(cv::Rect(0, 0, shadow.cols / 6, shadow.rows)).setTo(0);  // a dark flank
    for (const auto& [what, image] : {std::pair{"low contrast", flat}, std::pair{"glare", burnt},
                                      std::pair{"shadow", shadow}}) {
        const Extraction e = from_roi(image);
        ASSERT_EQ(e.status, XVIRPALM_OK) << what;
        EXPECT_GE(score(reference, e.code), XVIRPALM_SCORE_THRESHOLD) << what;
    }
    // Masked parts carry no code: a burnt-out band leaves fewer valid cells.
    EXPECT_LT(from_roi(burnt).code.valid_bits(), from_roi(probe).code.valid_bits());
}

TEST(RoiInput, regionsWithoutVeinsAreRefused) {
    EXPECT_EQ(from_roi(cv::Mat(80, 80, CV_8U, cv::Scalar(255))).status, XVIRPALM_ERR_SATURATED);
    EXPECT_EQ(from_roi(cv::Mat(80, 80, CV_8U, cv::Scalar(128))).status, XVIRPALM_ERR_BLURRED);
    cv::Mat smeared;
    cv::GaussianBlur(region_of(43, 0), smeared, cv::Size(), 6);
    EXPECT_EQ(from_roi(smeared).status, XVIRPALM_ERR_BLURRED);
}

}  // namespace
}  // namespace xvirpalm
#endif
