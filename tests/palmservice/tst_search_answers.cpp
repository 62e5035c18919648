// What a 1:N search answers: the same ID and score whatever the number of search threads, and,
// for the search over the whole store (the enrolment check), exactly what matching every stored
// palm one by one answers.
#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "match_codes.h"
#include "random_palms.h"
#include "template_store.h"

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

// The palm with exactly `count` of its code bits flipped.
VeinCode with_flips(const VeinCode& palm, int count, unsigned seed) {
    std::mt19937 rng(seed);
    VeinCode c = palm;
    for (int flipped = 0; flipped < count;) {
        const int p = int(rng() % VeinCode::kPlanes), y = int(rng() % VeinCode::kRows), x = int(rng() % VeinCode::kCols);
        const VeinCode::Row bit = VeinCode::Row(1) << x;
        if ((c.code[p][y] ^ palm.code[p][y]) & bit) continue;
        c.code[p][y] ^= bit;
        ++flipped;
    }
    return c;
}

// The same template under many IDs: every search finds the ID first in byte order, with one
// score, on any number of threads. More copies than the second cut of a shortlisted search
// keeps, so that cut must keep the first IDs too. The unmoved probe's best alignment shares
// all 3072 bits and differs in 154: there the rounding of normalise() puts the distance a hair
// below 154 / 3072, and a bound that gave up what lies above that dropped every later copy.
TEST(SearchAnswers, tiesGoToTheFirstIdWhateverTheThreadCount) {
    TemplateStore store;
    const VeinCode palm = random_palm(42);
    for (int i = 0; i < 1100; ++i) store.add("s" + std::to_string(i), random_palm(20000 + unsigned(i)), false);
    std::vector<std::string> copies;
    for (int k = 0; k < 150; ++k) {
        copies.push_back(std::to_string(5 + 1000 * k));
        store.add(copies.back(), palm, false);
    }
    // A deletion moves the last entry into the gap: the store's order is not the order of adding.
    store.remove("s17");
    store.remove(copies[3]);
    store.add(copies[3], palm, false);
    const std::string first = *std::min_element(copies.begin(), copies.end());
    ASSERT_EQ(first, "100005");

    const std::pair<const char*, VeinCode> probes[] = {
        {"unmoved probe", with_flips(palm, 154, 5)}, {"moved probe", seen_again(palm, 6, 0.1)}};
    for (const auto& [what, probe] : probes) {
        const int expected = score_from_distance(match_codes(palm, probe).distance);
        for (const int shortlist : {1000, 0}) {
            for (const int threads : {1, 2, 3, 8}) {
                store.set_search_threads(threads);
                const SearchResult r = store.identify(probe, shortlist);
                EXPECT_EQ(r.id, first) << what << ", shortlist " << shortlist << ", " << threads << " threads";
                EXPECT_EQ(r.score, expected) << what << ", shortlist " << shortlist << ", " << threads << " threads";
            }
        }
    }
}

// A palm whose valid cells form a disc with holes, as real codes do: overlaps then differ from
// one alignment to the next, and some fall short of the share normalise() pulls towards 0.5.
VeinCode masked_palm(unsigned seed) {
    std::mt19937_64 rng(seed);
    VeinCode c = random_palm(seed);
    const double radius = 11.0 + double(rng() % 6), cx = 15.5 + double(rng() % 5) - 2, cy = 15.5;
    for (int p = 0; p < VeinCode::kPlanes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y) {
            VeinCode::Row valid = 0;
            for (int x = 0; x < VeinCode::kCols; ++x)
                if (std::hypot(x - cx, y - cy) < radius && rng() % 10 != 0) valid |= VeinCode::Row(1) << x;
            c.valid[p][y] = valid;
        }
    return c;
}

struct Entry {
    std::string id;
    VeinCode code;
};

// The answer by definition: every entry matched as a 1:1 comparison matches, the lowest
// distance winning, ties to the ID first in byte order.
SearchResult one_by_one(const std::vector<Entry>& entries, const VeinCode& probe) {
    double best = 2.0;
    std::string id;
    for (const Entry& e : entries) {
        const double d = match_codes(e.code, probe).distance;
        if (d < best || (d == best && e.id < id)) {
            best = d;
            id = e.id;
        }
    }
    return {XVIRPALM_OK, score_from_distance(best), id};
}

// The whole-store search starts from a shortlisted search's best distance as its bound and
// passes by alignments that cannot come down to it; none of that may change the answer. On
// 3000 palms: a newcomer, a palm seen again, a palm with several near mates just apart, and one
// stored under three IDs.
TEST(SearchAnswers, wholeStoreSearchAnswersAsMatchingEveryPalmOneByOne) {
    std::vector<Entry> entries;
    for (int i = 0; i < 2960; ++i) entries.push_back({"p" + std::to_string(i), masked_palm(900000 + unsigned(i))});
    // Near mates and copies valid all over, where a distance is its raw share to the last bit and
    // a bound that gave up ties or near ties would show.
    const VeinCode returning = masked_palm(7), contested = random_palm(8), twice = random_palm(9);
    entries.push_back({"returning", seen_again(returning, 1, 0.08, 1, 2)});
    for (int k = 0; k < 30; ++k)
        entries.push_back({"near" + std::to_string(k), seen_again(contested, 100 + unsigned(k), 0.28 + 0.001 * k, k % 3 - 1, k % 5 - 2)});
    for (const char* id : {"t3", "t1", "t2"}) entries.push_back({id, twice});
    TemplateStore store;
    store.set_search_threads(2);  // threads share the bound
    for (const Entry& e : entries) store.add(e.id, e.code, false);
    // Deletions move entries: the store's order is not the order of adding.
    store.remove("p5");
    store.remove("p2000");
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.id == "p5" || e.id == "p2000"; }),
                  entries.end());

    const std::pair<const char*, VeinCode> probes[] = {
        {"newcomer", masked_palm(10)},
        {"palm seen again", seen_again(returning, 2, 0.05)},
        {"near mates", seen_again(contested, 3, 0.02, 0, 0)},
        {"stored three times", with_flips(twice, 154, 4)},
    };
    for (const auto& [what, probe] : probes) {
        const SearchResult expected = one_by_one(entries, probe);
        const SearchResult r = store.identify(probe, 0);
        EXPECT_EQ(r.id, expected.id) << what;
        EXPECT_EQ(r.score, expected.score) << what;
    }
}

}  // namespace
}  // namespace xvirpalm
