// The shortlisted search against the exhaustive one on 400 rendered palms (people 50000..50399:
// neither the other tests' 1..999 nor the calibration's 100000 and up), with shortlists of an
// eighth and a twentieth of the store: the coarse pass and the second cut must both keep the
// mate, far harder than the program's 1000 of a store of 8,000. (The exhaustive searches are
// most of the suite's time under the sanitizers and qemu, hence no larger store.)
#ifdef XVIRPALM_HAVE_RENDER
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "match_codes.h"
#include "pipeline.h"
#include "synthetic_people.h"
#include "template_store.h"

namespace xvirpalm {
namespace {

using namespace xvirpalm::testing;

constexpr std::uint32_t kFirstPerson = 50000;
constexpr int kPeople = 400, kProbes = 40;
constexpr int kClearMatch = 650;  // a mate this far above the threshold

// Codes of presentation k of every person, extracted on all cores.
std::vector<Extraction> extract_all(int people, std::uint32_t k) {
    std::vector<Extraction> out(static_cast<std::size_t>(people));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back([&] {
            for (int i; (i = next++) < people;) {
                auto frame = presentation(kFirstPerson + std::uint32_t(i), k);
                out[std::size_t(i)] = extract_code({frame.data(), kWidth, kHeight}, 0);
            }
        });
    for (auto& w : workers) w.join();
    return out;
}

TEST(SearchAccuracy, shortlistFindsWhatTheExhaustiveSearchFinds) {
    const auto enrolled = extract_all(kPeople, 0);
    const auto probes = extract_all(kProbes, 1);
    TemplateStore store;
    store.set_search_threads(3);
    for (int i = 0; i < kPeople; ++i)
        if (enrolled[std::size_t(i)].status == XVIRPALM_OK)
            store.add(std::to_string(i), enrolled[std::size_t(i)].code, false);
    ASSERT_GE(store.count(), kPeople * 99 / 100);
    int searched = 0, right = 0, missed_narrow = 0;
    for (int i = 0; i < kProbes; ++i) {
        const Extraction& probe = probes[std::size_t(i)];
        if (probe.status != XVIRPALM_OK || !store.find(std::to_string(i))) continue;
        ++searched;
        const SearchResult exhaustive = store.identify(probe.code, 0);
        // The first leaves 32 candidates to the full matcher after the second cut. The coarse
        // ranking, unturned and unscaled, may leave out a mate that only just matches (a
        // presentation turned or scaled against its enrolment) from the narrower one: a clear
        // match it must find.
        for (const int shortlist : {kPeople / 8, kPeople / 20}) {
            const SearchResult shortlisted = store.identify(probe.code, shortlist);
            const bool must = shortlist == kPeople / 8 || exhaustive.score >= kClearMatch;
            if (!must && shortlisted.id != exhaustive.id) {
                ++missed_narrow;
                EXPECT_LE(shortlisted.score, exhaustive.score) << "probe of person " << i;
                continue;
            }
            EXPECT_EQ(shortlisted.id, exhaustive.id) << "probe of person " << i << ", shortlist " << shortlist;
            EXPECT_EQ(shortlisted.score, exhaustive.score) << "probe of person " << i << ", shortlist " << shortlist;
        }
        right += exhaustive.id == std::to_string(i);
    }
    EXPECT_GE(searched, kProbes * 95 / 100);
    EXPECT_LE(missed_narrow, searched / 20) << "the narrow shortlist misses weak mates too often";
    EXPECT_EQ(right, searched) << "rank-1 of the exhaustive search";
}

}  // namespace
}  // namespace xvirpalm
#endif
