/*
 * Feeds grey frames, recorded or rendered, through the extraction pipeline and checks that a
 * usable palm yields a code with its outline on the hand, and that a spoiled frame is refused with
 * the status naming its cause. Bad input is derived from good input by scaling, blurring, shifting
 * or re-rendering with a changed pose, so one known alteration explains the refusal. The
 * overexposure checks first search for the gain that burns out a wanted share of the palm square,
 * then compare the remaining code with that of the unaltered frame. Recorded-frame tests skip when
 * there are no files; the synthetic ones are built only with XVIRPALM_HAVE_RENDER.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "cut_roi.h"
#include "detection_checks.h"
#include "engine_params.h"
#include "match_codes.h"
#include "pipeline.h"
#include "real_frames.h"
#include "xvpalm/image_file.h"

#ifdef XVIRPALM_HAVE_RENDER
#include "synthetic_people.h"
#endif

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

// Passes a minimum quality of 0, so the status reflects the frame rather than a quality limit.
// Only pointer, width and height are handed over, without a row stride, so the Mat must be
// continuous 8-bit grey; a sub-rectangle of a larger Mat would be read wrongly.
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
    // Depth -1 keeps the frame 8-bit, and convertTo clamps: at a factor of 2.5 every grey level
    // from 102 up becomes 255.
    frame.convertTo(dark, -1, 0.3);
    frame.convertTo(saturated, -1, 2.5);
    cv::GaussianBlur(frame, blurred, cv::Size(0, 0), 6);
    // Translation by 220 columns to the right: source column x lands on x + 220, and columns 0 to
    // 219 are filled with the dark grey 12.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 220, 0, 1, 0);
    cv::warpAffine(frame, moved, shift, frame.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(12));
    // Black and uniform mid-grey both lack a hand, so NO_PALM is expected ahead of any complaint
    // about brightness or blur.
    EXPECT_EQ(status_of(cv::Mat::zeros(frame.size(), CV_8U)), XVIRPALM_ERR_NO_PALM);
    EXPECT_EQ(status_of(cv::Mat(frame.size(), CV_8U, cv::Scalar(128))), XVIRPALM_ERR_NO_PALM);
    EXPECT_EQ(status_of(dark), XVIRPALM_ERR_TOO_DARK);
    EXPECT_EQ(status_of(saturated), XVIRPALM_ERR_SATURATED);
    EXPECT_EQ(status_of(blurred), XVIRPALM_ERR_BLURRED);
    EXPECT_EQ(status_of(moved), XVIRPALM_ERR_PALM_PARTLY_OUTSIDE) << "palm pushed over the right border";
}

// Turns the distance into a score where higher means more alike, which is why matches are tested
// with >= the threshold.
int score(const VeinCode& a, const VeinCode& b) { return score_from_distance(match_codes(a, b).distance); }

// Share of the palm square at or above the saturation level.
double burnt_share(const cv::Mat& frame) {
    const FrameView view{frame.data, frame.cols, frame.rows};
    // The hand is detected anew in the frame given, so the share refers to the square cut from the
    // brightened image, not from the original. The divisor is at least 1, giving 0 rather than a
    // division by zero when no pixel is on the hand.
    const PalmRegion region = cut_roi(view, detect_hand(view));
    return cv::countNonZero(region.on_hand & (region.image >= params::kSaturatedLevel)) /
           double(std::max(1, cv::countNonZero(region.on_hand)));
}

// The frame lit more strongly towards the palm centre, as a palm held close to the light is.
cv::Mat overexposed(const cv::Mat& frame, const HandDetection& hand, double gain) {
    cv::Mat out(frame.size(), CV_8U);
    // Width of the Gaussian light spot, tied to the hand's size. With radius 100 it is 60 pixels:
    // at gain 1 a grey of 130 clamps to 255 at the centre (130 x 2) and becomes 209 at 60 pixels
    // out (130 x 1.61).
    const double spread = 0.6 * hand.radius;
    for (int y = 0; y < frame.rows; ++y)
        for (int x = 0; x < frame.cols; ++x) {
            const cv::Point2d d = cv::Point2d(x, y) - hand.centre;
            const double boost = 1 + gain * std::exp(-d.dot(d) / (2 * spread * spread));
            out.at<uchar>(y, x) = cv::saturate_cast<uchar>(frame.at<uchar>(y, x) * boost);
        }
    return out;
}

// The lightest such overexposure that burns out `share` of the palm square.
cv::Mat burnt_out(const cv::Mat& frame, double share) {
    // Detected once on the unaltered frame, so the spot stays in place while the gain varies.
    const HandDetection hand = detect_hand({frame.data, frame.cols, frame.rows});
    // Doubling finds an upper gain that reaches the share, stopping at 64 even if it does not.
    // This and the bisection rely on the share growing with the gain.
    double low = 0, high = 1;
    while (burnt_share(overexposed(frame, hand, high)) < share && high < 64) high *= 2;
    // Ten halvings shrink the bracket 1024-fold: from 0..4 to about 0.004. Returning `high` gives
    // the end that reached the share, unless the cap of 64 was hit first.
    for (int i = 0; i < 10; ++i) {
        const double mid = 0.5 * (low + high);
        (burnt_share(overexposed(frame, hand, mid)) < share ? low : high) = mid;
    }
    return overexposed(frame, hand, high);
}

// A palm held close to the light burns out in its centre: what is burnt out is masked and the
// rest coded while enough of it remains to tell palms apart; past that the refusal is for the
// burning, never for a quality that only the burnt part lowered. Between the two it depends on
// the palm how much of the code the burnt part takes.
void expect_burnt_centre_handled(const cv::Mat& frame, const std::string& what) {
    // ASSERT failures in here leave this helper only, so a caller's loop still goes on to its next
    // frame.
    const Extraction original = extract_code({frame.data, frame.cols, frame.rows}, 0);
    ASSERT_EQ(original.status, XVIRPALM_OK) << what;
    enum class Outcome { coded, either, refused };
    struct Case { double share; Outcome expected; };
    const Case cases[] = {
        {0.15, Outcome::coded}, {0.25, Outcome::coded}, {0.35, Outcome::coded},
        {0.40, Outcome::either}, {0.45, Outcome::either},
        {0.55, Outcome::refused}, {0.75, Outcome::refused},
    };
    // Held as a double so that dividing the valid bit count by it below is not an integer
    // division.
    const double cells = VeinCode::kPlanes * VeinCode::kRows * VeinCode::kCols;
    for (const auto& c : cases) {
        const cv::Mat burnt = burnt_out(frame, c.share);
        const std::string at = what + ", " + std::to_string(burnt_share(burnt)) + " burnt out";
        // Uses the default minimum quality instead of 0, so a burnt palm could also fall short on
        // quality; the checks below require that such a refusal still reports saturation.
        const Extraction e =
            extract_code({burnt.data, burnt.cols, burnt.rows}, params::kDefaultMinQuality);
        if (c.expected == Outcome::coded) {
            ASSERT_EQ(e.status, XVIRPALM_OK) << at << ", quality " << e.quality;
        }
        if (c.expected == Outcome::refused) {
            ASSERT_EQ(e.status, XVIRPALM_ERR_SATURATED) << at;
        }
        // Reached with a refusal only for `either` cases or after the assertion above has passed;
        // there is no code to compare, so the next share follows.
        if (e.status != XVIRPALM_OK) {
            EXPECT_EQ(e.status, XVIRPALM_ERR_SATURATED) << at << ", quality " << e.quality;
            continue;
        }
        EXPECT_GE(e.code.valid_bits() / cells, params::kMinValidShareLeft) << at << ": too little left";
        EXPECT_GE(score(e.code, original.code), XVIRPALM_SCORE_THRESHOLD)
            << at << ": the unburnt rest is the same palm";
        // A minimum that only the burning keeps it from: refused for the burning.
        EXPECT_EQ(extract_code({burnt.data, burnt.cols, burnt.rows}, e.quality + 1).status,
                  XVIRPALM_ERR_SATURATED) << at << ", quality " << e.quality;
    }
}

TEST(PalmDetectionRealFrames, overexposedCentreIsCodedWhileEnoughRemains) {
    const auto files = real_frame_files();
    if (files.empty()) GTEST_SKIP() << "no real frames in " << XVPALM_NIR_DATA_DIR;
    for (const auto& file : files) expect_burnt_centre_handled(xvpalm::read_grey_image(file), file);
}

#ifdef XVIRPALM_HAVE_RENDER
// Wraps the vector's memory without copying: the vector must outlive the Mat and must not be
// resized meanwhile. Mat takes rows first, whereas extract_code takes width first.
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

// A thumb, the fingertips or the wrist over the frame's edge is no reason to refuse while the
// palm itself lies inside: its square sits where it does in the middle of the frame.
TEST(PalmDetectionSynthetic, handOverTheEdgeIsTakenWhileThePalmIsInside) {
    // `side` is 0 left, 1 right, 2 top, 3 bottom; `margin` is the distance in pixels left between
    // the outermost palm corner and that edge.
    struct Edge { const char* what; int side; double margin; };
    const Edge edges[] = {
        {"left", 0, 10}, {"right", 1, 10}, {"wrist's side", 3, 10},
        // The finger roots need a little room, or there is no telling where the fingers point.
        {"fingers' side", 2, 80},
    };
    for (std::uint32_t person : {2u, 5u, 8u}) {
        const auto pose = pose_of(person, 0);
        auto frame = render(person, pose);
        const Extraction reference = extract_code({frame.data(), kWidth, kHeight}, 0);
        ASSERT_EQ(reference.status, XVIRPALM_OK) << "person " << person;
        for (const auto& edge : edges) {
            // Push the palm until its corners come within the margin of that edge.
            double low_x = 1e9, high_x = -1e9, low_y = 1e9, high_y = -1e9;
            for (const auto& c : xvpalm::render::palm_corners(person, pose, kWidth, kHeight)) {
                low_x = std::min(low_x, c.x); high_x = std::max(high_x, c.x);
                low_y = std::min(low_y, c.y); high_y = std::max(high_y, c.y);
            }
            // A fresh copy for each edge, so shifts do not add up. If the leftmost corner is at
            // 200 and the margin is 10, the centre moves left by 190 and the corner ends at 10.
            // The -1 on the far sides is there because the last pixel index is size - 1.
            auto moved = pose;
            if (edge.side == 0) moved.centre_x -= low_x - edge.margin;
            if (edge.side == 1) moved.centre_x += kWidth - 1 - edge.margin - high_x;
            if (edge.side == 2) moved.centre_y -= low_y - edge.margin;
            if (edge.side == 3) moved.centre_y += kHeight - 1 - edge.margin - high_y;
            auto pushed = render(person, moved);
            const std::string what = std::string(edge.what) + " edge, person " + std::to_string(person);
            const Extraction e = extract_code({pushed.data(), kWidth, kHeight}, 0);
            ASSERT_EQ(e.status, XVIRPALM_OK) << what;
            expect_outline_on_hand(as_mat(pushed), e, what);
            // Matching the unpushed reference shows that the square still covers the same part of
            // the palm, which a status of OK alone would not.
            EXPECT_GE(score(e.code, reference.code), XVIRPALM_SCORE_THRESHOLD) << what;
        }
    }
}

TEST(PalmDetectionSynthetic, overexposedCentreIsCodedWhileEnoughRemains) {
    for (std::uint32_t person : {2u, 5u, 8u}) {
        auto frame = presentation(person, 0);
        expect_burnt_centre_handled(as_mat(frame), "person " + std::to_string(person));
    }
}

TEST(PalmDetectionSynthetic, refusalsNameTheirCause) {
    std::vector<std::uint8_t> empty(std::size_t(kWidth) * kHeight);
    xvpalm::render::render_empty(3, kWidth, kHeight, empty.data());
    EXPECT_EQ(status_of(as_mat(empty)), XVIRPALM_ERR_NO_PALM);

    // The lambdas capture nothing, so they convert to plain function pointers. Each overwrites one
    // pose field and leaves the person's other values alone.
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
            // Rebuilt for each case, otherwise an earlier change such as the shifted centre would
            // carry over and hide the cause under test.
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
