#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "search_workers.h"

namespace xvirpalm {
namespace {

// Searches on several threads at once share the workers: every part of every call runs exactly
// once, and each call returns only when its own parts are done.
TEST(SearchWorkers, concurrentCallersEachGetEveryPartRunOnce) {
    SearchWorkers workers;
    constexpr int kCallers = 4, kCalls = 200, kParts = 5;
    std::vector<std::atomic<int>> runs(kCallers * kParts);
    std::atomic<int> unfinished_seen{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&, c] {
            for (int k = 0; k < kCalls; ++k) {
                std::atomic<int> done{0};
                workers.run(kParts, [&](int part) {
                    ++runs[std::size_t(c * kParts + part)];
                    ++done;
                });
                unfinished_seen += done.load() != kParts;
            }
        });
    for (auto& t : callers) t.join();
    for (const auto& r : runs) EXPECT_EQ(r.load(), kCalls);
    EXPECT_EQ(unfinished_seen.load(), 0);
}

// The caller's own part waits for the worker's, so the worker must take it up: straight after
// the previous call (the worker still looking for parts) and after a pause long enough for it to
// have gone to sleep.
TEST(SearchWorkers, aWorkerTakesTheNextPartWhetherItWaitsAwakeOrAsleep) {
    SearchWorkers workers;
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 1)
            std::this_thread::sleep_for(std::chrono::microseconds(3 * SearchWorkers::kSpinMicroseconds));
        std::atomic<bool> second_ran{false};
        workers.run(2, [&](int part) {
            if (part == 1) second_ran = true;
            else
                while (!second_ran) std::this_thread::yield();
        });
        EXPECT_TRUE(second_ran.load());
    }
}

TEST(SearchWorkers, failureOfAnyPartReachesTheCallerAfterEveryPartRan) {
    SearchWorkers workers;
    std::atomic<int> ran{0};
    EXPECT_THROW(workers.run(4, [&](int part) {
        ++ran;
        if (part == 3) throw std::runtime_error("part 3");
    }), std::runtime_error);
    EXPECT_EQ(ran.load(), 4);
    // The workers are still there for the next search.
    ran = 0;
    workers.run(4, [&](int) { ++ran; });
    EXPECT_EQ(ran.load(), 4);
}

}  // namespace
}  // namespace xvirpalm
