// Genuine and impostor behaviour on synthetic people (people 1..999; the score scale was
// calibrated on people from 100000 up).
#ifdef XVIRPALM_HAVE_RENDER
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match_codes.h"
#include "merge_codes.h"
#include "pipeline.h"
#include "synthetic_people.h"

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

VeinCode code_of(std::vector<std::uint8_t> frame, const std::string& what) {
    const Extraction e = extract_code({frame.data(), kWidth, kHeight}, 0);
    EXPECT_EQ(e.status, XVIRPALM_OK) << what;
    return e.code;
}

VeinCode code_of(std::uint32_t person, std::uint32_t k) {
    return code_of(presentation(person, k), "person " + std::to_string(person) + " presentation " + std::to_string(k));
}

int score(const VeinCode& a, const VeinCode& b) { return score_from_distance(match_codes(a, b).distance); }

TEST(VeinMatching, selfMatchScoresTheMaximum) {
    const VeinCode c = code_of(1, 0);
    EXPECT_EQ(score(c, c), XVIRPALM_SCORE_MAX);
}

TEST(VeinMatching, scoresAreSymmetric) {
    const VeinCode a = code_of(3, 0), b = code_of(3, 1), c = code_of(4, 0);
    EXPECT_EQ(score(a, b), score(b, a));
    EXPECT_EQ(score(a, c), score(c, a));
}

TEST(VeinMatching, genuineAndImpostorScoresFallInSeparateBands) {
    constexpr std::uint32_t kPeople = 50;
    std::vector<VeinCode> first, second;
    for (std::uint32_t p = 1; p <= kPeople; ++p) {
        first.push_back(code_of(p, 0));
        second.push_back(code_of(p, 1));
    }
    int lowest_genuine = XVIRPALM_SCORE_MAX, highest_impostor = 0;
    for (std::uint32_t i = 0; i < kPeople; ++i) {
        const int genuine = score(first[i], second[i]);
        EXPECT_GE(genuine, XVIRPALM_SCORE_THRESHOLD) << "person " << i + 1 << " does not match itself";
        lowest_genuine = std::min(lowest_genuine, genuine);
        for (std::uint32_t j = 0; j < kPeople; ++j) {
            if (j == i) continue;
            const int impostor = score(first[i], second[j]);
            EXPECT_LT(impostor, XVIRPALM_SCORE_THRESHOLD) << "person " << i + 1 << " matches person " << j + 1;
            highest_impostor = std::max(highest_impostor, impostor);
        }
    }
    RecordProperty("lowest_genuine", lowest_genuine);
    RecordProperty("highest_impostor", highest_impostor);
}

TEST(VeinMatching, shiftedRotatedScaledAndNoisyPresentationsMatch) {
    struct Case { const char* what; void (*change)(xvpalm::render::Pose&); std::uint64_t noise; };
    const Case cases[] = {
        {"moved 30 px", [](auto& p) { p.centre_x += 30; p.centre_y -= 25; }, 1},
        {"turned 12 degrees", [](auto& p) { p.angle_deg += 12; }, 1},
        {"turned -12 degrees", [](auto& p) { p.angle_deg -= 12; }, 1},
        {"10 % closer", [](auto& p) { p.scale *= 1.1; }, 1},
        {"dimmer, light from the side", [](auto& p) { p.gain *= 0.8; p.light_dx = 0.5; }, 1},
        {"other sensor noise", [](auto&) {}, 99},
    };
    for (std::uint32_t person : {6u, 7u, 8u}) {
        const auto base = pose_of(person, 0);
        const VeinCode reference = code_of(render(person, base, 1), "reference");
        for (const auto& c : cases) {
            auto pose = base;
            c.change(pose);
            const VeinCode other = code_of(render(person, pose, c.noise), c.what);
            EXPECT_GE(score(reference, other), XVIRPALM_SCORE_THRESHOLD) << c.what << ", person " << person;
        }
    }
}

// A palm whose hand angle the detector misjudges by several degrees in one presentation: the
// square's corners then leave the hand, and a square shrunk to keep them on it is cut at
// another scale than the palm's other presentations (scored 381 against its first one).
TEST(VeinMatching, squareOffTheHandKeepsThePalmsScale) {
    constexpr std::uint32_t kPerson = 3392143817u;  // found by the evaluation tool
    auto frame_of = [](std::uint32_t k) {
        const auto entry = pose_of(kPerson, k);
        return render(kPerson, xvpalm::render::hover_pose(entry, kPerson, k, 0), 77 + k);
    };
    const VeinCode first = code_of(frame_of(0), "presentation 0");
    const VeinCode misjudged = code_of(frame_of(3), "presentation 3");
    EXPECT_GE(score(first, misjudged), XVIRPALM_SCORE_THRESHOLD);
}

TEST(VeinMatching, mergedRegistrationMatchesNewPresentationsBetter) {
    // Better than the registration one presentation alone makes, taken on average over the
    // people: any one presentation may happen to lie close to the new one, for one person.
    double merged_sum = 0, single_sum = 0;
    int people = 0;
    for (std::uint32_t person = 10; person < 20; ++person, ++people) {
        const std::vector<VeinCode> three = {code_of(person, 0), code_of(person, 1), code_of(person, 2)};
        const MergeOutcome merged = merge_codes(three);
        ASSERT_EQ(merged.status, XVIRPALM_OK) << "person " << person;
        const VeinCode probe = code_of(person, 3);
        const int merged_score = score(merged.code, probe);
        EXPECT_GE(merged_score, XVIRPALM_SCORE_THRESHOLD) << "person " << person;
        merged_sum += merged_score;
        single_sum += (score(three[0], probe) + score(three[1], probe) + score(three[2], probe)) / 3.0;
        EXPECT_LT(score(merged.code, code_of(person + 100, 0)), XVIRPALM_SCORE_THRESHOLD) << "person " << person;
    }
    EXPECT_GT(merged_sum / people, single_sum / people) << "merging loses the palm";
}

// One capture of another palm among three is left out and the two that agree are merged; with
// no majority of one palm (three palms, two, a hand switched half-way) the merge is refused.
TEST(VeinMatching, mergeKeepsTheMajorityAndRefusesDifferentPalms) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint32_t, int>> captures;
        XvIRPalmError expected;
    };
    const Case cases[] = {
        {"one stray capture of three", {{20, 0}, {21, 0}, {20, 1}}, XVIRPALM_OK},
        {"two stray captures of five", {{20, 0}, {20, 1}, {22, 0}, {20, 2}, {21, 0}}, XVIRPALM_OK},
        {"three palms", {{20, 0}, {21, 0}, {22, 0}}, XVIRPALM_ERR_DIFFERENT_PALMS},
        {"two palms", {{20, 0}, {21, 0}}, XVIRPALM_ERR_DIFFERENT_PALMS},
        {"a hand switched half-way", {{20, 0}, {20, 1}, {21, 0}, {21, 1}}, XVIRPALM_ERR_DIFFERENT_PALMS},
    };
    for (const auto& c : cases) {
        std::vector<VeinCode> codes;
        for (const auto& [person, presentation] : c.captures) codes.push_back(code_of(person, presentation));
        const MergeOutcome merged = merge_codes(codes);
        EXPECT_EQ(merged.status, c.expected) << c.what;
        if (merged.status != XVIRPALM_OK) continue;
        EXPECT_GE(score(merged.code, code_of(20, 3)), XVIRPALM_SCORE_THRESHOLD) << c.what << ": the palm is lost";
        EXPECT_LT(score(merged.code, code_of(21, 1)), XVIRPALM_SCORE_THRESHOLD) << c.what << ": the stray palm got in";
    }
}

}  // namespace
}  // namespace xvirpalm
#endif
