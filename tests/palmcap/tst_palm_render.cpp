// The palm renderer: synthetic people must be stable, distinct, posed inside the frame and look
// like a near-infrared hand, because the engine's tests and the scanner's users rely on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "palm_measures.h"
#include "xvpalm/palm_render.h"

using namespace xvpalm::render;
using palmcap_test::Frame;
using palmcap_test::render;

namespace {

constexpr int kW = 480;
constexpr int kH = 640;

}  // namespace

TEST(PalmRenderDeterminism, SameArgumentsGiveSameBytes) {
    const Difficulty all[] = {Difficulty::easy, Difficulty::realistic, Difficulty::hard};
    std::vector<Pose> poses;
    std::vector<Frame> first;
    for (const Difficulty d : all) {
        poses.push_back(entry_pose(17, 3, kW, kH, d));
        // Every condition at once at the harder difficulties: their canvases are cached too.
        if (d != Difficulty::easy) {
            poses.back().condition.dirt = poses.back().condition.wetness = 0.8;
            poses.back().condition.motion_px = 3.0;
        }
        first.push_back(render(17, poses.back(), 99));
    }
    // Other people and presentations in between (small frames: only the caches matter) evict
    // nothing that changes the result.
    for (std::uint32_t p = 100; p < 118; ++p) render(p, entry_pose(p, p, 64, 64, Difficulty::realistic), 1, 64, 64);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const Difficulty d = all[i];
        EXPECT_EQ(render(17, poses[i], 99).pixels, first[i].pixels) << difficulty_name(d);
        const Pose again = entry_pose(17, 3, kW, kH, d);
        EXPECT_EQ(again.centre_x, poses[i].centre_x) << difficulty_name(d);
        EXPECT_EQ(again.angle_deg, poses[i].angle_deg) << difficulty_name(d);
        EXPECT_EQ(again.details, poses[i].details) << difficulty_name(d);
    }
}

TEST(PalmRenderDeterminism, NoiseSeedChangesOnlyTheNoise) {
    const Pose pose = entry_pose(5, 0, kW, kH, Difficulty::easy);
    Frame a = render(5, pose, 1);
    Frame b = render(5, pose, 2);
    ASSERT_NE(a.pixels, b.pixels);
    cv::Mat diff;
    cv::absdiff(a.mat(), b.mat(), diff);
    // Sensor noise: a few grey levels, never a different picture.
    EXPECT_LT(cv::mean(diff)[0], 8.0);
    EXPECT_GT(cv::mean(diff)[0], 0.5);
}

TEST(PalmRenderPeople, SamePersonInTwoPosesHasTheSameVeins) {
    for (std::uint32_t person : {1u, 2u, 3u, 42u, 9001u}) {
        const Pose pa = entry_pose(person, 0, kW, kH, Difficulty::easy);
        const Pose pb = entry_pose(person, 1, kW, kH, Difficulty::easy);
        Frame a = render(person, pa, 10);
        Frame b = render(person, pb, 11);
        const double same = palmcap_test::vein_correlation(a.mat(), palm_corners(person, pa, kW, kH),
                                                           b.mat(), palm_corners(person, pb, kW, kH));
        RecordProperty("same_" + std::to_string(person), std::to_string(same));
        EXPECT_GT(same, 0.8) << "person " << person;
    }
}

TEST(PalmRenderPeople, DifferentPeopleHaveDifferentVeins) {
    // Everyone at the same pose: only the person differs.
    Pose pose;
    pose.centre_y = 380;
    std::vector<Frame> frames;
    for (std::uint32_t p = 1; p <= 8; ++p) frames.push_back(render(p, pose, p));
    double worst = -1.0, sum = 0.0;
    int pairs = 0;
    for (std::uint32_t a = 1; a <= 8; ++a) {
        for (std::uint32_t b = a + 1; b <= 8; ++b) {
            const double r = palmcap_test::vein_correlation(
                frames[a - 1].mat(), palm_corners(a, pose, kW, kH), frames[b - 1].mat(),
                palm_corners(b, pose, kW, kH));
            worst = std::max(worst, r);
            sum += r;
            ++pairs;
        }
    }
    RecordProperty("worst_impostor", std::to_string(worst));
    // Genuine pairs correlate above 0.8 (test above); impostors around zero, with a short tail.
    EXPECT_LT(sum / pairs, 0.15);
    EXPECT_LT(worst, 0.5);
}

TEST(PalmRenderPeople, SeedsDifferingOnlyInHighBitsAreDifferentPeople) {
    // A seed folded to fewer bits would make far-apart people twins.
    Pose pose;
    pose.centre_y = 380;
    Frame base = render(1, pose, 1);
    for (std::uint32_t person : {1u + (1u << 8), 1u + (1u << 16), 1u + (1u << 24), 1u + (1u << 31)}) {
        Frame other = render(person, pose, 1);
        const double r = palmcap_test::vein_correlation(base.mat(), palm_corners(1, pose, kW, kH),
                                                        other.mat(), palm_corners(person, pose, kW, kH));
        EXPECT_LT(r, 0.5) << "person " << person;
    }
}

// ---- poses ------------------------------------------------------------------------------------

struct FrameShape {
    int width;
    int height;
};

void PrintTo(const FrameShape& s, std::ostream* os) { *os << s.width << 'x' << s.height; }

class PalmRenderPoses : public testing::TestWithParam<FrameShape> {};

TEST_P(PalmRenderPoses, EntryPosesVaryAndKeepTheHandInside) {
    const auto [w, h] = GetParam();
    const bool nominal = w == kW && h == kH;
    double min_angle = 90, max_angle = -90, min_scale = 9, max_scale = 0;
    std::set<std::pair<int, int>> centres;
    for (std::uint32_t presentation = 0; presentation < 24; ++presentation) {
        const std::uint32_t person = 1 + presentation % 6;
        const Pose pose = entry_pose(person, presentation, w, h, Difficulty::easy);
        ASSERT_LE(std::abs(pose.angle_deg), 20.0);
        if (nominal) {
            ASSERT_GE(pose.scale, 0.85);
            ASSERT_LE(pose.scale, 1.15);
        }
        min_angle = std::min(min_angle, pose.angle_deg);
        max_angle = std::max(max_angle, pose.angle_deg);
        min_scale = std::min(min_scale, pose.scale);
        max_scale = std::max(max_scale, pose.scale);
        centres.emplace(int(pose.centre_x / 4), int(pose.centre_y / 4));

        for (const auto& c : palm_corners(person, pose, w, h)) {
            EXPECT_GT(c.x, 0.0);
            EXPECT_LT(c.x, w - 1.0);
            EXPECT_GT(c.y, 0.0);
            EXPECT_LT(c.y, h - 1.0);
        }
        // Fingers and thumb inside: no hand on the top row, nor on the side columns above
        // the palm's lower corners (below them the forearm may leave the frame).
        Frame f = render(person, pose, presentation, w, h);
        const cv::Mat mask = palmcap_test::hand_mask(f.mat());
        EXPECT_EQ(cv::countNonZero(mask.row(0)), 0) << "presentation " << presentation;
        const auto corners = palm_corners(person, pose, w, h);
        const int wrist_y = static_cast<int>(std::min(corners[2].y, corners[3].y) - 0.1 * (corners[2].y - corners[1].y));
        ASSERT_GT(wrist_y, 0);
        EXPECT_EQ(cv::countNonZero(mask(cv::Rect(0, 0, 1, wrist_y))), 0) << "presentation " << presentation;
        EXPECT_EQ(cv::countNonZero(mask(cv::Rect(w - 1, 0, 1, wrist_y))), 0) << "presentation " << presentation;
    }
    EXPECT_LT(min_angle, -8.0);
    EXPECT_GT(max_angle, 8.0);
    EXPECT_GT(max_scale - min_scale, 0.1);
    EXPECT_GT(centres.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(FrameShapes, PalmRenderPoses,
                         testing::Values(FrameShape{480, 640}, FrameShape{640, 480},
                                         FrameShape{481, 640}, FrameShape{1100, 1000},
                                         FrameShape{200, 120}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST(PalmRenderHover, DriftsAPixelOrTwoAndAFractionOfADegree) {
    const Pose entry = entry_pose(3, 4, kW, kH, Difficulty::easy);
    double moved = 0.0;
    for (std::uint64_t frame = 0; frame < 600; ++frame) {
        const Pose p = hover_pose(entry, 3, 4, frame);
        const double d = std::hypot(p.centre_x - entry.centre_x, p.centre_y - entry.centre_y);
        ASSERT_LE(d, 2.5) << "frame " << frame;
        ASSERT_LE(std::abs(p.angle_deg - entry.angle_deg), 0.5);
        ASSERT_LE(std::abs(p.scale / entry.scale - 1.0), 0.01);
        moved = std::max(moved, d);
    }
    // Hovering, not frozen.
    EXPECT_GT(moved, 0.5);
    const Pose a = hover_pose(entry, 3, 4, 10);
    const Pose b = hover_pose(entry, 3, 4, 11);
    EXPECT_NE(a.centre_x, b.centre_x);
}

// ---- the look ---------------------------------------------------------------------------------

TEST(PalmRenderLook, BrightHandOnDarkBackground) {
    for (std::uint32_t person : {1u, 8u, 77u}) {
        const Pose pose = entry_pose(person, 2, kW, kH, Difficulty::easy);
        Frame f = render(person, pose, 3);
        const cv::Mat frame = f.mat();
        const cv::Mat hand = palmcap_test::hand_mask(frame);
        const double share = cv::countNonZero(hand) / double(kW * kH);
        EXPECT_GT(share, 0.12) << person;
        EXPECT_LT(share, 0.45) << person;
        const cv::Mat palm = palmcap_test::palm_interior(palm_corners(person, pose, kW, kH), frame.size());
        const double palm_level = cv::mean(frame, palm)[0];
        const double background = cv::mean(frame, ~hand)[0];
        EXPECT_GT(palm_level, 130.0) << person;
        EXPECT_LT(palm_level, 250.0) << person;
        EXPECT_LT(background, 35.0) << person;
        // Veins and texture: the palm is not a flat patch.
        cv::Scalar mean, sd;
        cv::meanStdDev(frame, mean, sd, palm);
        EXPECT_GT(sd[0], 5.0) << person;
        // Soft edges: grey levels between background and palm occur all around the hand.
        cv::Mat rim;
        cv::inRange(frame, cv::Scalar(background + 20), cv::Scalar(palm_level - 40), rim);
        EXPECT_GT(cv::countNonZero(rim), 1500) << person;
    }
}

TEST(PalmRenderLook, EmptyScannerIsDarkWithNoise) {
    std::vector<std::uint8_t> a(kW * kH), b(kW * kH);
    render_empty(1, kW, kH, a.data());
    render_empty(2, kW, kH, b.data());
    const cv::Mat ma(kH, kW, CV_8U, a.data());
    cv::Scalar mean, sd;
    cv::meanStdDev(ma, mean, sd);
    EXPECT_LT(mean[0], 30.0);
    EXPECT_GT(sd[0], 0.8);
    EXPECT_NE(a, b);
}

TEST(PalmRenderSizes, WritesExactlyTheFrameWhateverItsSize) {
    for (const auto& [w, h] : {std::pair{1, 1}, {3, 2}, {481, 640}, {7, 1000}, {1000, 7}}) {
        const std::size_t n = std::size_t(w) * h;
        std::vector<std::uint8_t> buf(n + 64, 0xA5);
        render_palm(2, entry_pose(2, 0, w, h, Difficulty::easy), 0, w, h, buf.data());
        render_empty(0, w, h, buf.data());
        render_palm(2, entry_pose(2, 0, w, h, Difficulty::easy), 0, w, h, buf.data());
        for (std::size_t i = n; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << w << "x" << h;
    }
    // Nothing to draw: nothing touched.
    std::uint8_t guard = 0x5A;
    render_palm(1, Pose{}, 0, 0, 0, &guard);
    render_palm(1, Pose{}, 0, -4, 10, &guard);
    EXPECT_EQ(guard, 0x5A);
}
