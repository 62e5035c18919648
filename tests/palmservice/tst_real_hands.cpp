// Real whole hands in front of real cameras (the sets of XVPALM_NIR_HAND_DIR, and the shared
// frames of XVPALM_NIR_DATA_DIR): the finger valleys are found on each set's hands, the square
// of one hand lands on the same part of its palm whatever the spread of its fingers, the session
// or the camera's distance, and an enrolment keeps the captures of one hand. The tests skip
// when the folders are absent.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "cut_roi.h"
#include "detect_hand.h"
#include "engine_params.h"
#include "match_codes.h"
#include "merge_codes.h"
#include "palm_square.h"
#include "pipeline.h"
#include "xvpalm/image_file.h"

namespace xvirpalm {
namespace {

namespace fs = std::filesystem;

struct Hand {
    std::string name;
    std::vector<cv::Mat> frames;
};

std::vector<fs::path> sorted_entries(const fs::path& folder, bool folders) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (folders ? entry.is_directory() : entry.is_regular_file()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The first `hands` hands of a set (a folder of hand folders, or of frames of one hand), each
// with its first `frames` frames in name order of the given width (0: any; SCUT-lab holds two
// cameras' frames of each hand). Empty when the set is not there.
std::vector<Hand> real_hands(const fs::path& set, int hands, int frames, int width = 0) {
    std::vector<fs::path> folders = sorted_entries(set, true);
    if (folders.empty() && !sorted_entries(set, false).empty()) folders = {set};
    std::vector<Hand> out;
    for (const auto& folder : folders) {
        if (int(out.size()) == hands) break;
        Hand hand{folder.filename().string(), {}};
        for (const auto& file : sorted_entries(folder, false)) {
            if (int(hand.frames.size()) == frames) break;
            cv::Mat frame = xvpalm::read_grey_image(file.string());
            if (!frame.empty() && (width == 0 || frame.cols == width)) hand.frames.push_back(frame);
        }
        if (!hand.frames.empty()) out.push_back(std::move(hand));
    }
    return out;
}

struct RealSet {
    const char* what;
    fs::path folder;
    int hands, frames, width;
};

const fs::path kHands(XVPALM_NIR_HAND_DIR);
const RealSet kSets[] = {
    {"CASIA 850 nm", kHands / "casia-850", 20, 6, 0},
    {"CASIA 940 nm", kHands / "casia-940", 20, 6, 0},
    {"SCUT-lab, 640 x 480", kHands / "scut-lab", 2, 40, 640},
    {"SCUT-lab, 1280 x 1024", kHands / "scut-lab", 2, 40, 1280},
    {"the shared SCUT frames", fs::path(XVPALM_NIR_DATA_DIR), 1, 5, 0},
};

Extraction extract(const cv::Mat& frame) { return extract_code({frame.data, frame.cols, frame.rows}, 0); }

// Every set's hands have their squares set on the finger valleys: the hand's own landmarks, not
// the palm disc that moves with the thumb and the arm.
TEST(RealHands, squareIsSetOnTheFingerValleysOfEverySetsHands) {
    int sets_seen = 0;
    for (const RealSet& set : kSets) {
        const std::vector<Hand> hands = real_hands(set.folder, set.hands, set.frames, set.width);
        if (hands.empty()) continue;
        ++sets_seen;
        int frames = 0, on_valleys = 0, three = 0;
        for (const Hand& hand : hands)
            for (const cv::Mat& frame : hand.frames) {
                const FrameView view{frame.data, frame.cols, frame.rows};
                const HandDetection detection = detect_hand(view);
                ASSERT_EQ(detection.status, XVIRPALM_OK) << set.what << ", " << hand.name;
                const PalmSquare square = place_palm_square(view, detection);
                ++frames;
                on_valleys += square.from_valleys;
                three += square.valleys.size() == 3;
            }
        // One frame in a few hundred of CASIA's loses a valley to fingers pressed together.
        EXPECT_GE(on_valleys, frames - frames / 50) << set.what << ": " << on_valleys << " of " << frames;
        EXPECT_GE(three, frames * 9 / 10) << set.what << ": three valleys in " << three << " of " << frames;
    }
    if (sets_seen == 0) GTEST_SKIP() << "no real hands in " << kHands << " or " << XVPALM_NIR_DATA_DIR;
}

// The frames of one hand (two sessions a month apart for CASIA, the fingers spread differently,
// the hand nearer or farther) give codes that agree: each matches another frame of its hand, and
// at least half of a hand's pairs are matches.
TEST(RealHands, squaresOfOneHandLandOnTheSamePalm) {
    constexpr double kHandsMedianDistance = params::kThresholdDistance;
    int sets_seen = 0;
    for (const RealSet& set : kSets) {
        const std::vector<Hand> hands = real_hands(set.folder, std::min(set.hands, 10), std::min(set.frames, 10), set.width);
        if (hands.empty()) continue;
        ++sets_seen;
        for (const Hand& hand : hands) {
            std::vector<VeinCode> codes;
            for (const cv::Mat& frame : hand.frames) {
                const Extraction e = extract(frame);
                ASSERT_EQ(e.status, XVIRPALM_OK) << set.what << ", " << hand.name;
                codes.push_back(e.code);
            }
            std::vector<double> distances;
            std::vector<double> nearest(codes.size(), 1.0);
            for (std::size_t i = 0; i < codes.size(); ++i)
                for (std::size_t j = i + 1; j < codes.size(); ++j) {
                    const double d = match_codes(codes[i], codes[j]).distance;
                    distances.push_back(d);
                    nearest[i] = std::min(nearest[i], d);
                    nearest[j] = std::min(nearest[j], d);
                }
            std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
            EXPECT_LE(distances[distances.size() / 2], kHandsMedianDistance) << set.what << ", " << hand.name;
            for (std::size_t i = 0; i < codes.size(); ++i)
                EXPECT_GE(score_from_distance(nearest[i]), XVIRPALM_SCORE_THRESHOLD)
                    << set.what << ", " << hand.name << " frame " << i << " matches no other frame of its hand";
        }
    }
    if (sets_seen == 0) GTEST_SKIP() << "no real hands in " << kHands << " or " << XVPALM_NIR_DATA_DIR;
}

// Three captures of a hand of which one is another hand's: the two that agree are enrolled and
// recognise the hand's other session; three hands are refused.
TEST(RealHands, enrolmentKeepsTheHandsCapturesAndLeavesAStrayOneOut) {
    const std::vector<Hand> hands = real_hands(kHands / "casia-850", 6, 6);
    if (hands.size() < 6) GTEST_SKIP() << "no CASIA whole hands in " << kHands;
    auto code = [](const Hand& hand, int k) { return extract(hand.frames[std::size_t(k)]).code; };
    for (std::size_t h = 0; h + 2 < hands.size(); h += 3) {
        const Hand& own = hands[h];
        const VeinCode stray = code(hands[h + 1], 0);
        const MergeOutcome merged = merge_codes({code(own, 0), stray, code(own, 1)});
        ASSERT_EQ(merged.status, XVIRPALM_OK) << own.name;
        int recognised = 0;
        for (int k = 3; k < 6; ++k) recognised += score_from_distance(match_codes(merged.code, code(own, k)).distance) >= XVIRPALM_SCORE_THRESHOLD;
        EXPECT_GE(recognised, 2) << own.name << ": the other session is not recognised";
        EXPECT_LT(score_from_distance(match_codes(merged.code, stray).distance), XVIRPALM_SCORE_THRESHOLD)
            << own.name << ": the stray hand got in";
        EXPECT_EQ(merge_codes({code(own, 0), stray, code(hands[h + 2], 0)}).status, XVIRPALM_ERR_DIFFERENT_PALMS)
            << own.name;
    }
}

}  // namespace
}  // namespace xvirpalm
