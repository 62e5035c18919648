#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "match_codes.h"
#include "random_palms.h"
#include "template_store.h"

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

TEST(TemplateStore, addReplaceDuplicateDeleteClearCount) {
    TemplateStore store;
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.add("7", random_palm(1), true), XVIRPALM_OK);
    EXPECT_EQ(store.add("8", random_palm(2), false), XVIRPALM_OK);
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.add("7", random_palm(3), false), XVIRPALM_ERR_DUPLICATE_ID);
    EXPECT_TRUE(*store.find("7") == random_palm(1)) << "a refused duplicate must not overwrite";
    EXPECT_EQ(store.add("7", random_palm(3), true), XVIRPALM_OK);
    EXPECT_TRUE(*store.find("7") == random_palm(3));
    EXPECT_EQ(store.count(), 2);
    EXPECT_EQ(store.remove("9"), XVIRPALM_ERR_UNKNOWN_ID);
    EXPECT_EQ(store.remove("7"), XVIRPALM_OK);
    EXPECT_FALSE(store.find("7").has_value());
    EXPECT_TRUE(*store.find("8") == random_palm(2)) << "the moved entry keeps its ID";
    store.clear();
    EXPECT_EQ(store.count(), 0);
    store.clear();
    EXPECT_EQ(store.identify(random_palm(1), 10).status, XVIRPALM_ERR_EMPTY_STORE);
}

TEST(TemplateStore, identifyFindsTheRightIdWithAndWithoutShortlist) {
    TemplateStore store;
    constexpr int kPalms = 300;
    for (int i = 0; i < kPalms; ++i) store.add("id" + std::to_string(i), random_palm(100 + i), false);
    for (int shortlist : {0, 20}) {
        for (int i : {0, 137, kPalms - 1}) {
            const VeinCode probe = seen_again(random_palm(100 + i), 7);
            const SearchResult r = store.identify(probe, shortlist);
            ASSERT_EQ(r.status, XVIRPALM_OK);
            EXPECT_EQ(r.id, "id" + std::to_string(i)) << "shortlist " << shortlist;
            EXPECT_GE(r.score, XVIRPALM_SCORE_THRESHOLD);
            EXPECT_EQ(r.score, score_from_distance(match_codes(*store.find(r.id), probe).distance))
                << "1:N must score as 1:1 does";
        }
    }
    const SearchResult stranger = store.identify(random_palm(99999), 0);
    EXPECT_LT(stranger.score, XVIRPALM_SCORE_THRESHOLD);
}

TEST(TemplateStore, identifyWhileOthersAddAndDelete) {
    TemplateStore store;
    for (int i = 0; i < 50; ++i) store.add("base" + std::to_string(i), random_palm(i), false);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, searches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 150; ++k) {
                const int who = (k * 7 + t) % 50;
                const SearchResult r = store.identify(seen_again(random_palm(who), k), 0);
                if (r.status != XVIRPALM_OK || r.id != "base" + std::to_string(who)) ++wrong;
                ++searches;
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; !stop; ++k) {
                const std::string id = "w" + std::to_string(t) + "_" + std::to_string(k % 40);
                store.add(id, random_palm(5000 + k), true);
                if (k % 3 == 0) store.remove(id);
            }
        });
    }
    for (int t = 0; t < 3; ++t) threads[std::size_t(t)].join();
    stop = true;
    for (std::size_t t = 3; t < threads.size(); ++t) threads[t].join();
    EXPECT_EQ(searches.load(), 450);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(store.count(), 50);
}

TEST(ShortCode, ranksTheSamePalmFirst) {
    const ShortProbe probe{ShortCode(seen_again(random_palm(1), 3))};
    EXPECT_LT(short_distance(ShortCode(random_palm(1)), probe), 0.2);
    EXPECT_GT(short_distance(ShortCode(random_palm(2)), probe), 0.35);
}

TEST(TemplateStore, searchesSplitAcrossThreadsFindWhatOneThreadFinds) {
    TemplateStore store;
    constexpr int kPalms = 6000;  // several shares of the coarse pass
    for (int i = 0; i < kPalms; ++i) store.add("id" + std::to_string(i), random_palm(700 + i), false);
    for (int i : {0, 2999, kPalms - 1}) {
        const VeinCode probe = seen_again(random_palm(700 + i), 11, 0.15);
        store.set_search_threads(1);
        const SearchResult alone = store.identify(probe, 50);
        store.set_search_threads(5);
        const SearchResult split = store.identify(probe, 50);
        EXPECT_EQ(alone.id, "id" + std::to_string(i));
        EXPECT_EQ(split.id, alone.id);
        EXPECT_EQ(split.score, alone.score);
    }
}

// The bounded comparison the search uses: exact at or under its bound, above it otherwise.
TEST(BoundedMatch, exactWithinTheBoundAndAboveItOtherwise) {
    const VeinCode palm = random_palm(5);
    for (const VeinCode& other : {seen_again(palm, 9), seen_again(palm, 9, 0.3), random_palm(6)}) {
        const RotatedCodes turned(other);
        const double exact = match_rotated(palm, turned, params::kMaxShift).distance;
        for (double bound : {1.0, exact, exact + 1e-9, exact - 1e-6, exact * 0.5}) {
            const double d = match_rotated_within(palm, turned, params::kMaxShift, bound);
            if (exact <= bound) EXPECT_EQ(d, exact) << "bound " << bound;
            else EXPECT_GT(d, bound) << "exact " << exact;
        }
    }
}

}  // namespace
}  // namespace xvirpalm
