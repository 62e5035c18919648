#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "detection_checks.h"
#include "pipeline.h"
#include "real_frames.h"
#include "xvpalm/image_file.h"

#ifdef XVIRPALM_HAVE_RENDER
#include "synthetic_people.h"
#endif

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

XvIRPalmError status_of(const cv::Mat& frame) {
    return extract_code({frame.data, frame.cols, frame.rows}, 0).status;
}

TEST(PalmDetectionRealFrames, outlineOnThePalmInEveryFrame) {
    const auto files = real_frame_files();
    if (files.empty()) GTEST_SKIP() << "no real frames in " << XVPALM_NIR_DATA_DIR;
    for (const auto& file : files) {
        const cv::Mat frame = xvpalm::read_grey_image(file);
        ASSERT_FALSE(frame.empty()) << file;
        const Extraction e = extract_code({frame.data, frame.cols, frame.rows}, 0);
        ASSERT_EQ(e.status, XVIRPALM_OK) << file;
        expect_outline_on_hand(frame, e, file);
    }
}

TEST(PalmDetectionRealFrames, refusesSpoiledFramesWithTheirCause) {
    const auto files = real_frame_files();
    if (files.empty()) GTEST_SKIP() << "no real frames in " << XVPALM_NIR_DATA_DIR;
    const cv::Mat frame = xvpalm::read_grey_image(files.front());
    cv::Mat dark, saturated, blurred, moved;
    frame.convertTo(dark, -1, 0.3);
    frame.convertTo(saturated, -1, 2.5);
    cv::GaussianBlur(frame, blurred, cv::Size(0, 0), 6);
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 220, 0, 1, 0);
    cv::warpAffine(frame, moved, shift, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(12));
    EXPECT_EQ(status_of(cv::Mat::zeros(frame.size(), CV_8U)), XVIRPALM_ERR_NO_PALM);
    EXPECT_EQ(status_of(cv::Mat(frame.size(), CV_8U, cv::Scalar(128))), XVIRPALM_ERR_NO_PALM);
    EXPECT_EQ(status_of(dark), XVIRPALM_ERR_TOO_DARK);
    EXPECT_EQ(status_of(saturated), XVIRPALM_ERR_SATURATED);
    EXPECT_EQ(status_of(blurred), XVIRPALM_ERR_BLURRED);
    EXPECT_EQ(status_of(moved), XVIRPALM_ERR_PALM_PARTLY_OUTSIDE) << "palm pushed over the right border";
}

#ifdef XVIRPALM_HAVE_RENDER
cv::Mat as_mat(std::vector<std::uint8_t>& frame) { return cv::Mat(kHeight, kWidth, CV_8U, frame.data()); }

TEST(PalmDetectionSynthetic, outlineOnThePalmOfEveryPresentation) {
    for (std::uint32_t person = 1; person <= 10; ++person) {
        for (std::uint32_t k = 0; k < 3; ++k) {
            auto frame = presentation(person, k);
            const Extraction e = extract_code({frame.data(), kWidth, kHeight}, 0);
            const std::string what = "person " + std::to_string(person) + " presentation " + std::to_string(k);
            ASSERT_EQ(e.status, XVIRPALM_OK) << what;
            expect_outline_on_hand(as_mat(frame), e, what);
        }
    }
}

TEST(PalmDetectionSynthetic, refusalsNameTheirCause) {
    std::vector<std::uint8_t> empty(std::size_t(kWidth) * kHeight);
    xvpalm::render::render_empty(3, kWidth, kHeight, empty.data());
    EXPECT_EQ(status_of(as_mat(empty)), XVIRPALM_ERR_NO_PALM);

    struct Case { const char* what; void (*change)(xvpalm::render::Pose&); XvIRPalmError expected; };
    const Case cases[] = {
        {"cut by the left border", [](auto& p) { p.centre_x = 40; }, XVIRPALM_ERR_PALM_PARTLY_OUTSIDE},
        {"cut by the right border", [](auto& p) { p.centre_x = kWidth - 40; }, XVIRPALM_ERR_PALM_PARTLY_OUTSIDE},
        {"fingers over the top", [](auto& p) { p.centre_y = 60; }, XVIRPALM_ERR_PALM_PARTLY_OUTSIDE},
        {"too dark", [](auto& p) { p.gain = 0.25; }, XVIRPALM_ERR_TOO_DARK},
        {"saturated", [](auto& p) { p.gain = 3.0; }, XVIRPALM_ERR_SATURATED},
        {"too far away", [](auto& p) { p.scale = 0.4; }, XVIRPALM_ERR_TOO_SMALL},
    };
    for (std::uint32_t person : {2u, 5u}) {
        for (const auto& c : cases) {
            auto pose = pose_of(person, 0);
            c.change(pose);
            auto frame = render(person, pose);
            EXPECT_EQ(status_of(as_mat(frame)), c.expected) << c.what << ", person " << person;
        }
        auto frame = presentation(person, 0);
        cv::Mat blurred;
        cv::GaussianBlur(as_mat(frame), blurred, cv::Size(0, 0), 5);
        EXPECT_EQ(status_of(blurred), XVIRPALM_ERR_BLURRED) << "person " << person;
    }
}
#endif

}  // namespace
}  // namespace xvirpalm
