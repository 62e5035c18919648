// The evaluation protocol against the real engine on tiny populations: what is counted where,
// failures injected through the engine's fault plan, image folders, and the command line.
#include <gtest/gtest.h>

#include "option_cases.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "engine_client.h"
#include "eval_options.h"
#include "evaluation.h"
#include "image_set.h"
#include "synthetic_population.h"
#include "xvirpalm_engine.h"
#include "xvpalm/image_file.h"
#include "xvpalm/palm_render.h"

namespace xvpalm::eval {
namespace {

namespace fs = std::filesystem;

// As the tool runs: OpenCV on the calling thread, the parallelism the evaluation's own.
const bool kOpenCvOnCallingThread = [] {
    cv::setNumThreads(0);
    return true;
}();

// Seed 0 is the tool's own: no report is ever made on it. Easy conditions: the counts below
// assume every capture of these people gives a template.
PopulationSettings tiny_population(int people = 6, int presentations = 4) {
    PopulationSettings p;
    p.people = people;
    p.presentations = presentations;
    p.seed = 0;
    p.difficulty = render::Difficulty::easy;
    return p;
}

// The reference method costs a few milliseconds a capture (far more under the emulator of the
// cross build): only the runs that check it turn it on.
EvaluationSettings settings_with(int threads, bool reference = false) {
    EvaluationSettings s;
    s.threads = threads;
    s.keep_scores = true;
    s.reference = reference;
    return s;
}

EvaluationResult run(const PopulationSettings& p, const EvaluationSettings& s) {
    const SyntheticPopulation population(p);
    return evaluate(population, FrameExtractor(), s);
}

TEST(SyntheticRun, CountsEveryComparisonAndSearchOnce) {
    const EvaluationResult r = run(tiny_population(), settings_with(4, true));
    EXPECT_EQ(r.subjects, 6);
    EXPECT_EQ(r.enrolment_attempts, 6);
    ASSERT_EQ(r.enrolled, 6);
    EXPECT_EQ(r.probe_captures, 18u);  // presentations 1..3 of each person
    ASSERT_EQ(r.probes_acquired, 18u);
    EXPECT_EQ(r.genuine.total(), 18u);
    EXPECT_EQ(r.impostor.total(), 6u * 18u - 18u);
    EXPECT_EQ(r.impostor_pairs, 90u);
    EXPECT_GT(r.genuine.mean(), r.impostor.mean() + 200.0);
    EXPECT_EQ(r.comparison_times.calls, 108u);

    // Every kept score agrees with the histograms and is labelled with the right kind.
    ASSERT_EQ(r.scores.size(), 108u);
    ScoreHistogram genuine, impostor;
    const SyntheticPopulation population(tiny_population());
    for (const ScoreRecord& s : r.scores) {
        const bool same = std::uint32_t(population.samples()[s.probe].subject) == s.enrolled;
        (same ? genuine : impostor).add(s.score);
    }
    EXPECT_EQ(genuine.total(), r.genuine.total());
    EXPECT_EQ(genuine.mean(), r.genuine.mean());
    EXPECT_EQ(impostor.mean(), r.impostor.mean());

    // The reference codes every capture and compares exactly the engine's pairs.
    const ReferenceResult& ref = r.reference;
    EXPECT_EQ(ref.coded, 36u);
    EXPECT_EQ(ref.genuine.total(), 18u);
    EXPECT_EQ(ref.impostor.total(), 90u);
    EXPECT_FALSE(ref.engine_pairs_differ());
    EXPECT_EQ(ref.comparison_times.calls, 108u);
    EXPECT_GT(ref.genuine.mean(), ref.impostor.mean()) << "on its similarity scale";
    for (const ScoreRecord& s : r.scores) EXPECT_GE(s.reference_distance, 0.0f);

    const IdentificationFigures& id = r.identification;
    EXPECT_EQ(id.left_out, 1);  // round(0.2 x 6)
    EXPECT_EQ(id.store_size, 5);
    EXPECT_EQ(id.mated, 15u);
    EXPECT_EQ(id.non_mated, 3u);
    EXPECT_EQ(id.skipped, 0u);
    EXPECT_EQ(id.true_accepts + id.false_rejects, id.mated);
    EXPECT_LE(id.misidentified, id.false_rejects);
    EXPECT_LE(id.rank1_hits, id.mated);
    EXPECT_GE(id.rank1_hits, 13u) << "a tiny population should be told apart";
    EXPECT_EQ(id.times.calls, 18u);
}

TEST(SyntheticRun, SampledImpostorPairsDoNotDependOnTheThreads) {
    EvaluationSettings one = settings_with(1), many = settings_with(5);
    one.max_impostors = many.max_impostors = 30;
    const EvaluationResult a = run(tiny_population(), one);
    const EvaluationResult b = run(tiny_population(), many);
    EXPECT_EQ(a.genuine.total(), 18u);  // genuine pairs are never sampled
    EXPECT_EQ(a.impostor_pairs, 90u);
    EXPECT_GT(a.impostor.total(), 10u);
    EXPECT_LT(a.impostor.total(), 60u);
    ASSERT_EQ(a.scores.size(), b.scores.size());
    for (std::size_t i = 0; i < a.scores.size(); ++i) {
        EXPECT_EQ(a.scores[i].enrolled, b.scores[i].enrolled);
        EXPECT_EQ(a.scores[i].probe, b.scores[i].probe);
        EXPECT_EQ(a.scores[i].score, b.scores[i].score);
    }
}

TEST(SyntheticRun, AllPairsCompareEveryCaptureWithEveryOther) {
    EvaluationSettings s = settings_with(3, true);
    s.pairs = PairProtocol::all_pairs;
    const EvaluationResult r = run(tiny_population(), s);
    // 6 people x 6 captures (3 enrolment frames, 3 probe presentations), each extracted as both
    // kinds: 36 x 35 / 2 pairs, 6 x 15 of them genuine.
    EXPECT_EQ(r.extraction_calls, 72u);
    EXPECT_EQ(r.genuine.total(), 90u);
    EXPECT_EQ(r.impostor.total(), 540u);
    EXPECT_EQ(r.impostor_pairs, 540u);
    EXPECT_EQ(r.reference.coded_genuine.total(), 90u);
    EXPECT_EQ(r.reference.impostor.total(), 540u);
    EXPECT_GT(r.genuine.mean(), r.impostor.mean() + 200.0);
    // Enrolment and 1:N stay the enrolment protocol's.
    EXPECT_EQ(r.enrolled, 6);
    EXPECT_EQ(r.identification.mated + r.identification.non_mated, 18u);
    // Each pair once, the earlier capture first.
    for (const ScoreRecord& k : r.scores) EXPECT_LT(k.enrolled, k.probe);
}

TEST(SyntheticRun, WithoutTheReferenceNothingIsCoded) {
    const EvaluationResult r = run(tiny_population(4, 3), settings_with(2, false));
    EXPECT_FALSE(r.reference.enabled);
    EXPECT_EQ(r.reference.coded, 0u);
    EXPECT_EQ(r.reference.coded_genuine.total() + r.reference.coded_impostor.total(), 0u);
    EXPECT_GT(r.genuine.total(), 0u);
}

TEST(SyntheticRun, EnrolmentFromPresentationsLeavesTheRestAsProbes) {
    PopulationSettings p = tiny_population(4, 5);
    p.enrol_from = EnrolFrom::presentations;
    const EvaluationResult r = run(p, settings_with(2));
    EXPECT_EQ(r.extraction_calls, 20u);
    EXPECT_EQ(r.probe_captures, 8u);  // presentations 3 and 4
}

TEST(SyntheticRun, EnrolmentOfOneStoresTheRegistrationUnmerged) {
    PopulationSettings p = tiny_population(4, 3);
    p.enrolment_size = 1;
    EvaluationSettings s = settings_with(2);
    s.enrolment_size = 1;
    const EvaluationResult r = run(p, s);
    EXPECT_EQ(r.extraction_calls, 12u);
    EXPECT_EQ(r.enrolled, 4);
    EXPECT_EQ(r.genuine.total(), 8u);
    EXPECT_GT(r.genuine.mean(), r.impostor.mean());
}

struct FaultCase {
    const char* name;
    const char* plan;             // the engine's fault plan, spent by the first calls
    std::uint64_t calls;          // extraction calls made
    int enrolled;
    int failure_code;             // the enrolment failure's cause, 0 = none
    std::uint64_t comparison_errors;
    std::uint64_t reference_genuine;  // every genuine pair the reference coded
    std::uint64_t search_errors = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.plan; }

class InjectedFailures : public ::testing::TestWithParam<FaultCase> {
protected:
    void TearDown() override { xvirpalm_clear_faults(); }
};

// One thread, so the first calls are person 0's: its first registration capture, then its merge.
TEST_P(InjectedFailures, LandInTheirOwnCounts) {
    const FaultCase& c = GetParam();
    ASSERT_EQ(xvirpalm_set_faults(c.plan), 0);
    const EvaluationResult r = run(tiny_population(), settings_with(1, true));
    EXPECT_EQ(r.extraction_calls, c.calls);
    EXPECT_EQ(r.enrolled, c.enrolled);
    EXPECT_EQ(r.enrolment_attempts, 6);
    if (c.failure_code != 0) {
        ASSERT_EQ(r.enrolment_failures.size(), 1u);
        EXPECT_EQ(r.enrolment_failures.begin()->first, c.failure_code);
        EXPECT_EQ(r.enrolment_failures.begin()->second, 1);
    } else {
        EXPECT_TRUE(r.enrolment_failures.empty());
    }
    std::uint64_t errors = 0;
    for (const auto& e : r.comparison_errors) errors += e.second;
    EXPECT_EQ(errors, c.comparison_errors);
    // Probes of a person who failed to enrol stay impostors for the others.
    EXPECT_EQ(r.genuine.total() + r.impostor.total() + errors, std::uint64_t(r.enrolled) * 18u);
    EXPECT_EQ(r.genuine.total(), std::uint64_t(r.enrolled) * 3u - (c.comparison_errors ? 2u : 0u));
    const auto& id = r.identification;
    std::uint64_t search_errors = 0;
    for (const auto& e : id.errors) search_errors += e.second;
    EXPECT_EQ(search_errors, c.search_errors);
    EXPECT_EQ(id.mated + id.non_mated + id.skipped + search_errors, 18u);
    EXPECT_EQ(id.times.calls, 18u - id.skipped);
    // On the engine's pairs the reference compares exactly those; on its own it enrols whoever
    // it has every enrolment capture of (a frame the engine never placed gives it none).
    EXPECT_EQ(r.reference.genuine.total(), r.genuine.total());
    EXPECT_EQ(r.reference.impostor.total(), r.impostor.total());
    EXPECT_EQ(r.reference.coded_genuine.total(), c.reference_genuine);
}

INSTANTIATE_TEST_SUITE_P(
    EnginePlans, InjectedFailures,
    ::testing::Values(
        FaultCase{"retry_recovers", "XvPalmServiceExtractTemplate=-205*2", 38, 6, 0, 0, 18},
        FaultCase{"capture_fails_every_attempt", "XvPalmServiceExtractTemplate=-201*3", 38, 5,
                  XVIRPALM_ERR_NO_PALM, 0, 15},
        FaultCase{"merge_refused", "XvPalmServiceMergeTemplates=-304*1", 36, 5,
                  XVIRPALM_ERR_DIFFERENT_PALMS, 0, 18},
        // Person 0's first two comparisons are its genuine ones.
        FaultCase{"comparisons_fail", "XvPalmServiceVerify=-301*2", 36, 6, 0, 2, 18},
        FaultCase{"search_fails", "XvPalmServiceDBIdentify=-402*1", 36, 6, 0, 0, 18, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LeftOut, ChosenByTheSeedAlone) {
    const auto a = choose_left_out(500, 0.2, 7);
    EXPECT_EQ(std::count(a.begin(), a.end(), true), 100);
    EXPECT_EQ(a, choose_left_out(500, 0.2, 7));
    EXPECT_NE(a, choose_left_out(500, 0.2, 8));
    // Someone always stays in the store; nobody is left out of an empty share or one subject.
    const auto most = choose_left_out(3, 0.9, 1);
    EXPECT_EQ(std::count(most.begin(), most.end(), true), 2);
    const auto none = choose_left_out(1, 0.5, 1);
    EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}

TEST(PersonIds, SeedsGiveDisjointPopulationsAboveTheTestsPeople) {
    EXPECT_EQ(person_id(0, 0), 2147483648u);
    EXPECT_EQ(person_id(1, 0), person_id(0, kMaxPeople - 1) + 1);
    EXPECT_EQ(person_id(kMaxSeed, kMaxPeople - 1), 4294967295u);
}

// A folder laid out like a data set: loose files, flat and nested sub-folders, a file that does
// not decode and a frame without a palm.
class ImageFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("xvpalm-eval-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(root_);
        fs::create_directories(root_ / "person1");
        fs::create_directories(root_ / "person2" / "session");
        write_palm(root_ / "a.png", 100, 0);
        write_palm(root_ / "b.png", 100, 1);
        for (int k = 0; k < 4; ++k)
            write_palm(root_ / "person1" / ("x" + std::to_string(k) + ".png"), 101, k);
        std::ofstream(root_ / "person1" / "broken.png") << "not an image";
        for (int k = 0; k < 4; ++k)
            write_palm(root_ / "person2" / "session" / ("y" + std::to_string(k) + ".bmp"), 102, k);
        xvpalm::write_image((root_ / "person2" / "z-empty.png").string(), cv::Mat(640, 480, CV_8UC1, cv::Scalar(8)));
    }
    void TearDown() override { fs::remove_all(root_); }

    static void write_palm(const fs::path& path, int index, int presentation) {
        const std::uint32_t person = person_id(0, index);
        cv::Mat frame(640, 480, CV_8UC1);
        render::render_palm(person, render::entry_pose(person, std::uint32_t(presentation), 480, 640,
                                                               render::Difficulty::easy),
                            std::uint64_t(presentation) + 1, 480, 640, frame.data);
        ASSERT_TRUE(xvpalm::write_image(path.string(), frame));
    }

    fs::path root_;
};

TEST_F(ImageFolder, SubjectsAreSubFoldersPlusTheLooseFiles) {
    const ImageSet set({root_, 3, 2});
    ASSERT_EQ(set.subjects().size(), 3u);
    EXPECT_EQ(set.subjects()[0], root_.filename().string());
    EXPECT_EQ(set.subjects()[1], "person1");
    EXPECT_EQ(set.subjects()[2], "person2");
    ASSERT_EQ(set.unreadable().size(), 1u);
    EXPECT_NE(set.unreadable()[0].find("broken.png"), std::string::npos);

    std::vector<std::string> labels;
    std::vector<int> registrations;
    for (const Sample& s : set.samples()) {
        labels.push_back(s.label);
        registrations.push_back(s.registration);
    }
    const std::vector<std::string> expected_labels = {
        "a.png", "b.png", "person1/x0.png", "person1/x1.png", "person1/x2.png", "person1/x3.png",
        "person2/session/y0.bmp", "person2/session/y1.bmp", "person2/session/y2.bmp",
        "person2/session/y3.bmp", "person2/z-empty.png"};
    EXPECT_EQ(labels, expected_labels);
    // Two loose files cannot make an enrolment of three: both are probes.
    const std::vector<int> expected_registrations = {-1, -1, 0, 1, 2, -1, 0, 1, 2, -1, -1};
    EXPECT_EQ(registrations, expected_registrations);
    int w = 0, h = 0;
    set.frame_size(0, w, h);
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 640);
}

TEST_F(ImageFolder, EvaluatesEnrolledSubjectsAndSearchesStrangers) {
    const ImageSet set({root_, 3, 2});
    EvaluationSettings s = settings_with(2);
    s.open_set_share = 0.0;
    const EvaluationResult r = evaluate(set, FrameExtractor(), s);
    EXPECT_EQ(r.too_few_samples, 1);
    EXPECT_EQ(r.enrolled, 2);
    EXPECT_EQ(r.probe_captures, 5u);
    EXPECT_EQ(r.probes_acquired, 4u);  // the empty frame has no palm
    EXPECT_EQ(r.genuine.total(), 2u);
    EXPECT_EQ(r.impostor.total(), 2u * 4u - 2u);
    EXPECT_EQ(r.identification.store_size, 2);
    EXPECT_EQ(r.identification.mated, 2u);
    EXPECT_EQ(r.identification.non_mated, 2u);  // the loose files' subject cannot enrol
}

// A folder of regions of interest, as palm-vein data sets ship them: the engine's own region
// images of synthetic palms (its stage folder), enlarged to an odd size and dimmed.
class RoiFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("xvpalm-eval-roi-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        const fs::path stages = root_ / "stages";
        fs::remove_all(root_);
        ASSERT_EQ(EngineClient::start(480, 640), 0);
        ASSERT_EQ(xvirpalm_set_debug_dir(stages.c_str()), 0);
        for (int person = 0; person < 4; ++person) {
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t id = person_id(0, 200 + person);
                cv::Mat frame(640, 480, CV_8UC1);
                render::render_palm(id, render::entry_pose(id, std::uint32_t(k), 480, 640, render::Difficulty::easy),
                                    std::uint64_t(k) + 1, 480, 640, frame.data);
                const fs::path before = newest_roi(stages);
                ASSERT_EQ(EngineClient::extract(frame.data, 2).status, 0);
                const fs::path roi = newest_roi(stages);
                ASSERT_NE(roi, before);
                cv::Mat big, dim;
                cv::resize(xvpalm::read_grey_image(roi.string()), big, cv::Size(150, 150), 0, 0, cv::INTER_CUBIC);
                big.convertTo(dim, CV_8U, 0.7, 20);
                const fs::path folder = root_ / "set" / ("p" + std::to_string(person));
                fs::create_directories(folder);
                ASSERT_TRUE(xvpalm::write_image((folder / ("r" + std::to_string(k) + ".png")).string(), dim));
            }
        }
        ASSERT_EQ(xvirpalm_set_debug_dir(""), 0);
    }
    void TearDown() override {
        xvirpalm_set_debug_dir("");
        fs::remove_all(root_);
    }
    static fs::path newest_roi(const fs::path& stages) {
        fs::path newest;
        if (!fs::exists(stages)) return newest;
        for (const auto& e : fs::recursive_directory_iterator(stages))
            if (e.path().filename().string().find("-roi.png") != std::string::npos &&
                e.path().filename() > newest.filename())
                newest = e.path();
        return newest;
    }
    fs::path root_;
};

TEST_F(RoiFolder, RegionsEnrolMatchAndAreSearched) {
    const ImageSet set({root_ / "set", 3, 2, true});
    EvaluationSettings s = settings_with(2);
    s.open_set_share = 0.25;
    const EvaluationResult r = evaluate(set, RoiExtractor(), s);
    EXPECT_EQ(r.enrolled, 4);
    ASSERT_EQ(r.probes_acquired, 4u);
    ASSERT_EQ(r.genuine.total(), 4u);
    ASSERT_EQ(r.impostor.total(), 12u);
    EXPECT_EQ(r.genuine.at_or_above(XVIRPALM_SCORE_THRESHOLD), 4u) << "a region does not match its palm";
    EXPECT_EQ(r.impostor.at_or_above(XVIRPALM_SCORE_THRESHOLD), 0u);
    EXPECT_EQ(r.identification.mated, 3u);
    EXPECT_EQ(r.identification.non_mated, 1u);
    EXPECT_EQ(r.identification.rank1_hits, 3u);
    EXPECT_EQ(r.identification.non_mated_accepts, 0u);
    EXPECT_NE(r.source.find("regions of interest"), std::string::npos);
}

TEST(ImageFolderErrors, MissingOrEmptyFolderIsRefused) {
    EXPECT_THROW(ImageSet({"/nonexistent/xvpalm-eval", 3, 1}), std::runtime_error);
    const fs::path empty = fs::temp_directory_path() / "xvpalm-eval-empty-folder";
    fs::create_directories(empty);
    EXPECT_THROW(ImageSet({empty, 3, 1}), std::runtime_error);
    fs::remove_all(empty);
}

using xvpalm::testing::OptionCase;

class CommandLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CommandLine, AcceptsOrNamesTheProblem) {
    xvpalm::testing::expect_accepted_or_named(GetParam(), [](const std::vector<std::string>& args) { return parse_options(args); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        OptionCase{{"--people", "6", "--presentations", "4"}, ""},
        OptionCase{{"--images", "/x", "--roi", "--enrol", "1", "--json", "r.json"}, ""},
        OptionCase{{"--people", "0", "--presentations", "4"}, "--people"},
        OptionCase{{"--people", "6"}, "--presentations"},
        OptionCase{{"--people", "6", "--presentations", "1"}, "--presentations"},
        OptionCase{{"--people", "6", "--presentations", "3", "--enrol-from", "presentations"},
                   "probe presentation"},
        OptionCase{{"--people", "6", "--presentations", "4", "--seed", "2048"}, "--seed"},
        OptionCase{{"--people", "6", "--presentations", "4", "--size", "480x"}, "--size"},
        OptionCase{{"--people", "6", "--presentations", "4", "--open-set", "0.95"}, "--open-set"},
        OptionCase{{"--people", "6", "--presentations", "4", "--roi"}, "--roi"},
        OptionCase{{"--images", "/x", "--seed", "3"}, "--images"},
        OptionCase{{"--images", "/x", "--pairs", "every"}, "--pairs"},
        OptionCase{{"--people", "6", "--presentations", "4", "--difficulty", "medium"}, "--difficulty"},
        OptionCase{{"--images", "/x", "--difficulty", "hard"}, "--images"},
        OptionCase{{"--people", "6", "--presentations", "4", "--csv"}, "--csv"},
        OptionCase{{"--frobnicate"}, "unknown"}),
    [](const auto& info) {
        std::string name = std::to_string(info.index);
        for (const auto& a : info.param.args)
            for (char c : a) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(CommandLineValues, ReachTheSettings) {
    const ParsedOptions p = parse_options({"--people", "500", "--presentations", "10", "--seed",
                                           "17", "--size", "600X800", "--enrol", "2",
                                           "--attempts", "5", "--max-impostors", "1000",
                                           "--threads", "3", "--pairs", "all", "--no-reference",
                                           "--quiet", "--difficulty", "hard"});
    ASSERT_EQ(p.error, "");
    const EvalOptions& o = p.options;
    EXPECT_EQ(o.population.people, 500);
    EXPECT_EQ(o.population.presentations, 10);
    EXPECT_EQ(o.population.seed, 17u);
    EXPECT_EQ(o.population.width, 600);
    EXPECT_EQ(o.population.height, 800);
    EXPECT_EQ(o.population.enrolment_size, 2);
    EXPECT_EQ(o.population.attempts, 5);
    EXPECT_EQ(o.max_impostors, 1000u);
    EXPECT_EQ(o.threads, 3);
    EXPECT_EQ(o.pairs, PairProtocol::all_pairs);
    EXPECT_FALSE(o.reference);
    EXPECT_FALSE(o.progress);
    EXPECT_EQ(o.population.difficulty, render::Difficulty::hard);
    EXPECT_EQ(parse_options({"--people", "5", "--presentations", "3"}).options.population.difficulty,
              render::Difficulty::realistic);
}

}  // namespace
}  // namespace xvpalm::eval
