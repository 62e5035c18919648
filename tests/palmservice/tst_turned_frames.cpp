// A hand held at any angle, or near the frame's edges, gets its square at the same place on the
// palm and turned the same way as the upright hand: the shared real frames turned and moved on a
// canvas, and synthetic palms (whose pose is known) turned all the way round.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "detection_checks.h"
#include "match_codes.h"
#include "merge_codes.h"
#include "pipeline.h"
#include "real_frames.h"
#include "stage_hook.h"
#include "xvpalm/image_file.h"

#ifdef XVIRPALM_HAVE_RENDER
#include "synthetic_people.h"
#endif

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

// One frame size for every case, as the engine is started at one: a 640 x 480 frame fits it at
// any angle (its diagonal is 800), with room to move it against the edges.
const cv::Size kCanvas(800, 800);

int score(const VeinCode& a, const VeinCode& b) { return score_from_distance(match_codes(a, b).distance); }

struct Cut {
    Extraction extraction;
    cv::Mat roi;  // the region as the pipeline cut it
};

Cut cut(const cv::Mat& frame) {
    Cut out;
    const StageHook keep_roi = [&out](const std::string& stage, const cv::Mat& image) {
        if (stage == "roi") out.roi = image.clone();
    };
    out.extraction = extract_code({frame.data, frame.cols, frame.rows}, 0, &keep_roi);
    return out;
}

double correlation(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat r;
    cv::matchTemplate(a, b, r, cv::TM_CCOEFF_NORMED);
    return r.at<float>(0, 0);
}

struct TurnedCase {
    const char* what;
    Placement at;
};

// Turned in place, and moved until fingers, thumb or the palm's side meet the canvas' edge while
// the palm's square stays inside. (The frames' own edges already cut the fingers, the thumb and
// the wrist; on the canvas they stay where the hand ends.)
const TurnedCase kTurned[] = {
    {"turned 90", {90, 0, 0}},
    {"turned 180", {180, 0, 0}},
    {"turned 270", {270, 0, 0}},
    {"turned 35", {35, 0, 0}},
    {"turned 135", {135, 0, 0}},
    {"turned 200", {200, 0, 0}},
    {"turned 300", {300, 0, 0}},
    {"fingers over the top edge", {0, 0, -200}},
    {"thumb over the left edge", {0, -100, 0}},
    {"little finger's side at the right edge", {0, 220, 0}},
    {"turned 90, fingers over the right edge", {90, 200, 0}},
    {"turned 270, fingers over the left edge", {270, -200, 0}},
    {"turned 180, fingers over the bottom edge", {180, 0, 200}},
    {"turned 200, in the top left corner", {200, -150, -150}},
    {"turned 135, in the bottom right corner", {135, 100, 100}},
};

class TurnedRealFrames : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& file : real_frame_files()) {
            frames_.push_back(xvpalm::read_grey_image(file));
            ASSERT_FALSE(frames_.back().empty()) << file;
            names_.push_back(std::filesystem::path(file).filename().string());
        }
        if (frames_.empty()) GTEST_SKIP() << "no real frames in " << XVPALM_NIR_DATA_DIR;
        for (const auto& frame : frames_) {
            upright_.push_back(place_frame(frame, {}, kCanvas));
            cuts_.push_back(cut(upright_.back().image));
            ASSERT_EQ(cuts_.back().extraction.status, XVIRPALM_OK) << names_[cuts_.size() - 1] << " upright";
        }
    }
    std::vector<cv::Mat> frames_;
    std::vector<std::string> names_;
    std::vector<PlacedFrame> upright_;
    std::vector<Cut> cuts_;  // of the upright frames on the canvas
};

// Where the turned frame's square lies, seen in the upright frame: its centre must come back to
// the upright square's centre, its top edge run the same way, and what it shows and codes must be
// the upright square's. Against each of the other upright frames it then scores as the frame
// itself does upright; whether those scores reach the threshold is the vein code's matter (the
// next test).
TEST_F(TurnedRealFrames, turnedFrameGetsTheUprightFramesSquareAndCode) {
    double worst_shift = 0, worst_turn = 0, worst_correlation = 1;
    int lowest_score = XVIRPALM_SCORE_MAX, widest_change = 0;
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const Square upright = square_of(cuts_[i].extraction);
        for (const auto& c : kTurned) {
            const std::string what = names_[i] + " " + c.what;
            const PlacedFrame turned = place_frame(frames_[i], c.at, kCanvas);
            const Cut got = cut(turned.image);
            ASSERT_EQ(got.extraction.status, XVIRPALM_OK) << what;
            expect_outline_on_hand(turned.image, got.extraction, what);

            // Back from this canvas to the frame, then onto the upright canvas.
            cv::Matx23d to_frame;
            cv::invertAffineTransform(turned.to_canvas, to_frame);
            const Square s = square_of(got.extraction);
            const cv::Point2d in_frame(to_frame * cv::Vec3d(s.centre.x, s.centre.y, 1));
            const cv::Point2d back(upright_[i].to_canvas * cv::Vec3d(in_frame.x, in_frame.y, 1));
            const double shift = cv::norm(back - upright.centre) / upright.side;
            const double turn = std::abs(angle_between(s.angle - c.at.angle_deg * CV_PI / 180, upright.angle)) * 180 / CV_PI;
            EXPECT_LT(shift, 0.05) << what << ": the square moved on the palm";
            EXPECT_LT(turn, 4.0) << what << ": the square turned on the palm";

            const double r = correlation(got.roi, cuts_[i].roi);
            EXPECT_GT(r, 0.9) << what << ": the region shows another part of the palm";
            const int same = score(got.extraction.code, cuts_[i].extraction.code);
            EXPECT_GE(same, XVIRPALM_SCORE_THRESHOLD) << what << ": does not verify against itself upright";

            for (std::size_t j = 0; j < frames_.size(); ++j) {
                if (j == i) continue;
                const int as_upright = score(cuts_[i].extraction.code, cuts_[j].extraction.code);
                const int as_turned = score(got.extraction.code, cuts_[j].extraction.code);
                EXPECT_NEAR(as_turned, as_upright, 120) << what << " against " << names_[j];
                widest_change = std::max(widest_change, std::abs(as_turned - as_upright));
            }
            worst_shift = std::max(worst_shift, shift);
            worst_turn = std::max(worst_turn, turn);
            worst_correlation = std::min(worst_correlation, r);
            lowest_score = std::min(lowest_score, same);
        }
    }
    RecordProperty("worst_shift_per_side_x1000", int(std::lround(1000 * worst_shift)));
    RecordProperty("worst_turn_deg_x10", int(std::lround(10 * worst_turn)));
    RecordProperty("worst_correlation_x1000", int(std::lround(1000 * worst_correlation)));
    RecordProperty("lowest_score_against_itself", lowest_score);
    RecordProperty("widest_score_change_against_the_others", widest_change);
}

// Each turned or moved frame verifies against every other upright one. Frames 1 and 3 are the
// hardest pair: their veins lie a quarter of a palm radius apart along the hand in their squares.
TEST_F(TurnedRealFrames, turnedFrameVerifiesAgainstEveryOtherUprightFrame) {
    for (std::size_t i = 0; i < frames_.size(); ++i)
        for (const auto& c : kTurned) {
            const Cut got = cut(place_frame(frames_[i], c.at, kCanvas).image);
            ASSERT_EQ(got.extraction.status, XVIRPALM_OK) << names_[i] << " " << c.what;
            for (std::size_t j = 0; j < frames_.size(); ++j)
                if (j != i) {
                    EXPECT_GE(score(got.extraction.code, cuts_[j].extraction.code), XVIRPALM_SCORE_THRESHOLD)
                        << names_[i] << " " << c.what << " against " << names_[j];
                }
        }
}

// Any three frames enrol and the other two verify, whatever way each of the five is held: the
// captures of an enrolment and the probe each come at another of the placements (upright, turned,
// against the edges), in turn.
TEST_F(TurnedRealFrames, anyThreeFramesEnrolAndTheOtherTwoVerifyHoweverTheyAreHeld) {
    std::vector<Placement> placements{Placement{}};
    for (const auto& c : kTurned) placements.push_back(c.at);
    const std::size_t n = frames_.size(), ways = placements.size();
    std::vector<std::vector<VeinCode>> codes(n);
    for (std::size_t i = 0; i < n; ++i)
        for (const auto& at : placements) {
            const Extraction e = cut(place_frame(frames_[i], at, kCanvas).image).extraction;
            ASSERT_EQ(e.status, XVIRPALM_OK) << names_[i];
            codes[i].push_back(e.code);
        }
    int lowest = XVIRPALM_SCORE_MAX;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b)
            for (std::size_t c = b + 1; c < n; ++c)
                for (std::size_t k = 0; k < ways; ++k) {
                    const std::string what = names_[a] + ", " + names_[b] + ", " + names_[c] + " from placement " + std::to_string(k);
                    const MergeOutcome merged =
                        merge_codes({codes[a][k], codes[b][(k + 1) % ways], codes[c][(k + 2) % ways]});
                    ASSERT_EQ(merged.status, XVIRPALM_OK) << what;
                    for (std::size_t p = 0; p < n; ++p) {
                        if (p == a || p == b || p == c) continue;
                        const int s = score(merged.code, codes[p][(k + 3) % ways]);
                        EXPECT_GE(s, XVIRPALM_SCORE_THRESHOLD) << what << ", probe " << names_[p];
                        lowest = std::min(lowest, s);
                    }
                }
    RecordProperty("lowest_probe_score", lowest);
}

#ifdef XVIRPALM_HAVE_RENDER
namespace render = xvpalm::render;

// The synthetic palm's own frame, from the renderer's palm corners: origin at their centre, x
// from the index finger's base towards the little finger's, in palm widths.
cv::Point2d on_palm(const std::array<render::Point, 4>& palm, cv::Point2d p) {
    cv::Point2d corners[4];
    for (int k = 0; k < 4; ++k) corners[k] = {palm[std::size_t(k)].x, palm[std::size_t(k)].y};
    const cv::Point2d centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25;
    const cv::Point2d across = corners[1] - corners[0];
    const double width = cv::norm(across);
    const cv::Point2d x = across * (1.0 / width), y(-x.y, x.x);
    return {(p - centre).dot(x) / width, (p - centre).dot(y) / width};
}

// Synthetic palms turned all the way round, in the middle of a square frame and against its
// edges: the square keeps its place on the palm (in the renderer's own palm frame) and turns with
// the pose, and its code verifies against the upright palm's.
TEST(TurnedSyntheticPalms, squareFollowsThePoseAllTheWayRound) {
    constexpr int kSide = 640;
    auto frame_at = [](std::uint32_t person, const render::Pose& pose) {
        std::vector<std::uint8_t> frame(std::size_t(kSide) * kSide);
        render::render_palm(person, pose, 7, kSide, kSide, frame.data());
        return frame;
    };
    for (std::uint32_t person : {11u, 12u, 13u}) {
        render::Pose upright;
        upright.centre_x = upright.centre_y = kSide / 2.0;
        auto reference_frame = frame_at(person, upright);
        const Extraction reference = extract_code({reference_frame.data(), kSide, kSide}, 0);
        ASSERT_EQ(reference.status, XVIRPALM_OK) << "person " << person << " upright";
        const Square ref = square_of(reference);
        const cv::Point2d ref_place = on_palm(render::palm_corners(person, upright, kSide, kSide), ref.centre);
        for (int angle = 0; angle < 360; angle += 30) {
            // Every other angle pushed along the fingers until their tips leave the frame.
            const bool pushed = angle % 60 != 0;
            render::Pose pose = upright;
            pose.angle_deg = angle;
            const double t = angle * CV_PI / 180;
            pose.centre_x += pushed ? 150 * std::sin(t) : 0.0;
            pose.centre_y -= pushed ? 150 * std::cos(t) : 0.0;
            const std::string what = "person " + std::to_string(person) + " turned " +
                                     std::to_string(angle) + (pushed ? ", fingertips out" : "");
            auto frame = frame_at(person, pose);
            const Extraction e = extract_code({frame.data(), kSide, kSide}, 0);
            ASSERT_EQ(e.status, XVIRPALM_OK) << what;
            const Square s = square_of(e);
            const cv::Point2d place = on_palm(render::palm_corners(person, pose, kSide, kSide), s.centre);
            // Well inside what the matcher absorbs (3 cells of 32 across, 6 degrees).
            EXPECT_LT(cv::norm(place - ref_place), 0.05) << what << ": the square moved on the palm";
            EXPECT_LT(std::abs(angle_between(s.angle - t, ref.angle)) * 180 / CV_PI, 4.0)
                << what << ": the square did not turn with the hand";
            EXPECT_GE(score(e.code, reference.code), XVIRPALM_SCORE_THRESHOLD) << what;
        }
    }
}
#endif

}  // namespace
}  // namespace xvirpalm
