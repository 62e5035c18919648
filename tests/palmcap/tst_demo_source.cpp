// The demo cycle: empty, then a person for eight seconds, then the next one; people return with
// new poses in the next round.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "source_setting.h"
#include "synthetic_sources.h"

using namespace xvpalm::sim;
using xvpalm::render::Difficulty;

namespace {

struct Shot {
    std::uint32_t person;
    std::vector<std::uint8_t> pixels;
    cv::Mat mat() { return cv::Mat(640, 480, CV_8U, pixels.data()); }
};

Shot shoot(FrameSource& source, double seconds) {
    Shot s;
    s.pixels.assign(480 * 640, 0);
    FrameRequest r;
    r.width = 480;
    r.height = 640;
    r.seconds = seconds;
    r.noise_seed = 5;
    s.person = source.render(r, s.pixels.data()).person;
    return s;
}

double bright_share(const cv::Mat& m) {
    return cv::countNonZero(m > 70) / double(m.total());
}

TEST(DemoSource, PeopleComeAndGoInTurn) {
    DemoSource demo(0, Difficulty::realistic);
    const double period = DemoSource::kEmptySeconds + DemoSource::kPalmSeconds;
    Shot empty = shoot(demo, 1.0);
    EXPECT_EQ(empty.person, 0u);
    EXPECT_LT(bright_share(empty.mat()), 0.001);
    for (std::uint32_t k = 0; k < DemoSource::kPeople + 1; ++k) {
        const double t = k * period;
        EXPECT_EQ(shoot(demo, t + 1.0).person, 0u) << k;
        Shot on = shoot(demo, t + 5.0);
        EXPECT_EQ(on.person, k % DemoSource::kPeople + 1) << k;
        EXPECT_GT(bright_share(on.mat()), 0.1) << k;
    }
}

TEST(DemoSource, PalmRisesIntoViewThenHovers) {
    // A steady hand: an unsteady one (realistic) wanders further while it hovers.
    DemoSource demo(0, Difficulty::easy);
    Shot entering = shoot(demo, DemoSource::kEmptySeconds + 0.1);
    Shot hovering = shoot(demo, DemoSource::kEmptySeconds + 3.0);
    EXPECT_EQ(entering.person, 1u);
    EXPECT_LT(bright_share(entering.mat()), 0.8 * bright_share(hovering.mat()));
    // Hovering: frames a second apart show nearly the same hand.
    Shot later = shoot(demo, DemoSource::kEmptySeconds + 4.0);
    cv::Mat diff;
    cv::absdiff(hovering.mat(), later.mat(), diff);
    EXPECT_LT(cv::mean(diff)[0], 6.0);
}

TEST(DemoSource, NextRoundBringsTheSamePersonInANewPose) {
    DemoSource demo(0, Difficulty::realistic);
    const double round = DemoSource::kPeople * (DemoSource::kEmptySeconds + DemoSource::kPalmSeconds);
    Shot first = shoot(demo, 5.0);
    Shot again = shoot(demo, round + 5.0);
    ASSERT_EQ(first.person, again.person);
    cv::Mat diff;
    cv::absdiff(first.mat(), again.mat(), diff);
    EXPECT_GT(cv::mean(diff)[0], 8.0);
}

TEST(SubjectSource, EachPresentationIsANewPoseOfTheSamePerson) {
    SubjectSource a(4, 0, Difficulty::realistic), b(4, 1, Difficulty::realistic),
        c(4, 0, Difficulty::realistic);
    Shot sa = shoot(a, 0.5), sb = shoot(b, 0.5), sc = shoot(c, 0.5);
    EXPECT_EQ(sa.person, 4u);
    EXPECT_EQ(sa.pixels, sc.pixels);
    cv::Mat diff;
    cv::absdiff(sa.mat(), sb.mat(), diff);
    EXPECT_GT(cv::mean(diff)[0], 8.0);
}

TEST(SubjectSource, DrawsItsPersonAtTheSettingsDifficulty) {
    for (const char* word : {"", ",easy", ",realistic", ",hard"}) {
        const auto setting = parse_source_setting(std::string("subject:4") + word);
        ASSERT_TRUE(setting) << word;
        const auto difficulty = setting->difficulty.value_or(Difficulty::realistic);
        auto source = make_frame_source(*setting, 7);
        Shot shot = shoot(*source, 0.0);
        std::vector<std::uint8_t> expected(480 * 640);
        const auto entry = xvpalm::render::entry_pose(4, 7, 480, 640, difficulty);
        xvpalm::render::render_palm(4, xvpalm::render::hover_pose(entry, 4, 7, 0), 5, 480, 640,
                                    expected.data());
        EXPECT_EQ(shot.pixels, expected) << word;
    }
}

}  // namespace
