// The calibration tool on small sets: which pairs each protocol takes, what it counts as refused,
// where the threshold falls, and its command line.
#include <gtest/gtest.h>

#include "option_cases.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "calibrate_options.h"
#include "code_set.h"
#include "distance_report.h"
#include "distances.h"
#include "match_codes.h"
#include "xvpalm/image_file.h"

namespace xvpalm::calibrate {
namespace {

namespace fs = std::filesystem;

// Initialising a namespace-scope constant runs this before the first test starts. With 0 threads
// OpenCV runs its parallel sections one after another on the calling thread.
const bool kOpenCvOnCallingThread = [] {
    cv::setNumThreads(0);
    return true;
}();

// Four synthetic people of four presentations, coded once for the whole suite.
const CodeSet& four_people() {
    // Coded on the first call and kept for later ones. The tests only read it, so they can run in
    // any order or alone.
    static const CodeSet set = code_synthetic_people({4, 100000, 4}, 4, false);
    return set;
}

TEST(Pairs, AllPairsTakeEveryPairOfTheSetOnce) {
    const CodeSet& set = four_people();
    ASSERT_EQ(set.captures.size(), 16u);
    // The counts below assume all 16 captures were coded; a refused one would take its pairs away.
    for (const CodedCapture& c : set.captures) ASSERT_EQ(c.status, XVIRPALM_OK);
    const Distances d = measure_distances(set, Protocol::all_pairs, 3, 3, false);
    EXPECT_EQ(d.genuine.size(), 4u * 6u);         // 4 people x C(4, 2)
    // 16 x 12 = 192 meets each pair from both sides, so half of it, 96, remains. With the 24
    // genuine pairs that makes 120 = C(16, 2): no pair is missing or taken twice.
    EXPECT_EQ(d.impostor.size(), 16u * 12u / 2u);  // each capture against the 12 of the others
    EXPECT_TRUE(d.refusals.empty());
    // The enrolment size passed above has no effect under this protocol.
    EXPECT_EQ(d.enrolment_attempts, 0);
    // Genuine pairs are nearer.
    EXPECT_LT(*std::max_element(d.genuine.begin(), d.genuine.end()),
              *std::min_element(d.impostor.begin(), d.impostor.end()));
}

TEST(Pairs, EnrolmentMergesTheFirstCapturesAndComparesThemWithTheProbes) {
    const CodeSet& set = four_people();
    const Distances three = measure_distances(set, Protocol::enrolment, 3, 2, false);
    EXPECT_EQ(three.enrolment_attempts, 4);
    EXPECT_EQ(three.enrolled, 4);
    EXPECT_EQ(three.genuine.size(), 4u);          // the fourth presentation of each
    // Not halved as in the all-pairs count: an enrolment and a probe play different parts, so A's
    // enrolment against B's probe and B's against A's are two comparisons, 12 in all.
    EXPECT_EQ(three.impostor.size(), 4u * 3u);    // each enrolment against the others' probe
    const Distances one = measure_distances(set, Protocol::enrolment, 1, 2, false);
    // One capture enrolled leaves three probes a person: 12 genuine distances, and 4 x 9 = 36
    // against the nine probes of the others.
    EXPECT_EQ(one.genuine.size(), 4u * 3u);
    EXPECT_EQ(one.impostor.size(), 4u * 9u);
    // One capture is stored as it is: its distances are those of the captures themselves.
    const double first_pair = xvirpalm::match_codes(set.captures[0].code, set.captures[1].code).distance;
    // Exact comparison of doubles is intended: the same two codes must give the very same distance
    // by both routes.
    EXPECT_NE(std::find(one.genuine.begin(), one.genuine.end(), first_pair), one.genuine.end());
}

TEST(ImageFolders, RefusalsAreCountedAndUndecodableFilesLeftOut) {
    const fs::path root = fs::temp_directory_path() /
                          ("xvirpalm-calibrate-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // Clears what an earlier run under the same name may have left, since a stray image would
    // change the counts.
    fs::remove_all(root);
    fs::create_directories(root / "palm1");
    fs::create_directories(root / "palm2");
    // A flat region has no vein detail: refused as blurred, as the library refuses it.
    ASSERT_TRUE(xvpalm::write_image((root / "palm1" / "a.png").string(),
                                    cv::Mat(100, 100, CV_8UC1, cv::Scalar(140))));
    // Too small for the region path.
    ASSERT_TRUE(xvpalm::write_image((root / "palm1" / "b.png").string(),
                                    cv::Mat(8, 8, CV_8UC1, cv::Scalar(140))));
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // folder is read.
    std::ofstream(root / "palm2" / "broken.png") << "not an image";
    ASSERT_TRUE(xvpalm::write_image((root / "palm2" / "c.png").string(),
                                    cv::Mat(100, 100, CV_8UC1, cv::Scalar(140))));
    const CodeSet set = code_image_folder(root, ImageKind::regions, 2, false);
    // Removed before the checks, so a failing one leaves no files behind. The last expectation
    // also relies on the folder being gone.
    fs::remove_all(root);
    EXPECT_EQ(set.subjects, (std::vector<std::string>{"palm1", "palm2"}));
    // Four files were written; the undecodable one yields no capture and no refusal, yet palm2
    // stays a subject through its other file.
    ASSERT_EQ(set.captures.size(), 3u);
    const Distances d = measure_distances(set, Protocol::all_pairs, 3, 2, false);
    // The flat a.png and c.png are the two blurred ones, and the 8 x 8 b.png is the bad argument.
    // A status that was not counted makes at() throw, which fails the test.
    EXPECT_EQ(d.refusals.at(XVIRPALM_ERR_BLURRED), 2);
    EXPECT_EQ(d.refusals.at(XVIRPALM_ERR_BAD_ARGUMENT), 1);
    // Pairs need two usable codes, and here every capture was refused.
    EXPECT_TRUE(d.genuine.empty());
    EXPECT_TRUE(d.impostor.empty());
    EXPECT_THROW(code_image_folder(root, ImageKind::frames, 1, false), std::runtime_error);
}

TEST(Report, RatesAtTheThresholdFollowTheScoreRule) {
    // The threshold distance itself scores 576: a match.
    ASSERT_EQ(xvirpalm::score_from_distance(xvirpalm::params::kThresholdDistance), 576);
    const double t = xvirpalm::params::kThresholdDistance;
    Distances d;
    // Only t - 0.01 and t itself count as false accepts, hence 2 of 4; a strict comparison at the
    // threshold would give 1. The smallest value is not first, so the report has to search for its
    // minimum.
    d.impostor = {0.45, t - 0.01, t, t + 0.02};
    // Only t + 0.02 lies beyond the threshold, hence 1 false reject of 3.
    d.genuine = {0.1, t + 0.02, 0.2};
    d.refusals[XVIRPALM_ERR_BLURRED] = 2;
    const std::string text = distance_report("set", d, false);
    EXPECT_NE(text.find("FAR 2 of 4"), std::string::npos) << text;
    EXPECT_NE(text.find("FRR 1 of 3"), std::string::npos) << text;
    EXPECT_NE(text.find("BLURRED 2"), std::string::npos) << text;
    // Four pairs show their smallest distance and median, not a 1e-3 tail.
    EXPECT_NE(text.find("1e-3 -"), std::string::npos) << text;
    EXPECT_NE(text.find(cv::format("min %.4f", t - 0.01)), std::string::npos) << text;
}

using xvpalm::testing::OptionCase;

class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, AcceptsOrNamesTheProblem) {
    xvpalm::testing::expect_accepted_or_named(GetParam(),
                                              [](const std::vector<std::string>& args) { return parse_calibrate_options(args); });
}

// An empty second member means the line must parse; otherwise the error must contain that text.
// The rows show that --roi may repeat but --people may not, and that an unknown option is reported
// as such even when no set is named. Tests are numbered case_0 to case_9 because gtest allows only
// letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        OptionCase{{"--roi", "/a", "--roi", "/b", "--frames", "/c", "--people", "10"}, ""},
        OptionCase{{"--people", "10", "--pairs", "enrolment", "--enrol", "2"}, ""},
        OptionCase{{}, "at least one set"},
        OptionCase{{"--roi"}, "--roi"},
        OptionCase{{"--people", "0"}, "--people"},
        OptionCase{{"--people", "5", "--people", "6"}, "once"},
        OptionCase{{"--roi", "/a", "--presentations", "4"}, "go with --people"},
        OptionCase{{"--roi", "/a", "--pairs", "some"}, "--pairs"},
        OptionCase{{"--roi", "/a", "--enrol", "6"}, "--enrol"},
        OptionCase{{"--frobnicate"}, "unknown"}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

// The synthetic set takes its place where --people stands, between the two folders. The options
// that refine it may follow later, even after another set, and add no set of their own.
TEST(CommandLineValues, KeepTheSetsInTheirOrder) {
    const ParsedCalibrateOptions p = parse_calibrate_options(
        {"--frames", "/f", "--people", "7", "--first-person", "200000", "--roi", "/r",
         "--presentations", "3", "--threads", "2", "--quiet"});
    ASSERT_EQ(p.error, "");
    const CalibrateOptions& o = p.options;
    ASSERT_EQ(o.sets.size(), 3u);
    EXPECT_EQ(o.sets[0].kind, SetSource::Kind::frames);
    EXPECT_EQ(o.sets[1].kind, SetSource::Kind::synthetic);
    EXPECT_EQ(o.sets[2].folder, "/r");
    EXPECT_EQ(o.people.people, 7);
    EXPECT_EQ(o.people.first_person, 200000u);
    EXPECT_EQ(o.people.presentations, 3);
    // No --pairs was given, so this is the default.
    EXPECT_EQ(o.protocol, Protocol::all_pairs);
    EXPECT_FALSE(o.progress);
}

}  // namespace
}  // namespace xvpalm::calibrate
