// Capture from one thread while another makes parameter calls, as the program's sensor thread
// and dispatcher do.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "sim_library.h"

using namespace palmcap_test;
using Clock = std::chrono::steady_clock;

namespace {

class Concurrency : public ScannerTest {};

// A gate the capture hook parks on until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool parked = false;
    bool open = false;

    static void hook(void* user) {
        auto* g = static_cast<Gate*>(user);
        std::unique_lock<std::mutex> lock(g->mutex);
        g->parked = true;
        g->cv.notify_all();
        g->cv.wait(lock, [g] { return g->open; });
    }
    bool wait_parked() {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return parked; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
};

// A capture on another thread that parks in the capture hook until `gate` opens.
std::future<int> capture_behind(Gate& gate, void* dev) {
    sim().set_capture_hook(&Gate::hook, &gate);
    return std::async(std::launch::async, [dev] {
        std::vector<std::uint8_t> buf(1048576);
        return sim().Capture(dev, buf.data(), 1048576);
    });
}

TEST_F(Concurrency, ParameterCallsAreAnsweredWhileCaptureWaitsForItsFrame) {
    void* dev = open_scanner();
    ASSERT_EQ(sim().set_fps(4), 0);  // 250 ms between frames
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::thread capturer([&] {
        std::vector<std::uint8_t> buf(1048576);
        for (int i = 0; i < 5; ++i)
            if (sim().Capture(dev, buf.data(), 1048576) == 480 * 640) ++frames;
        done = true;
    });
    double slowest_ms = 0;
    int calls = 0;
    while (!done) {
        const auto start = Clock::now();
        const int width = sim().GetParameter(dev, 1);
        const int notice = sim().SetParameter(dev, 2010, 3);
        slowest_ms = std::max(slowest_ms, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        EXPECT_EQ(width, 480);
        EXPECT_EQ(notice, 0);
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    capturer.join();
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(sim().notice_count(), calls);
    // A lock held through the frame wait would hold a call up for most of 250 ms.
    EXPECT_LT(slowest_ms, 100.0);
    EXPECT_GT(calls, 50);
}

TEST_F(Concurrency, CaptureParkedInTheHookHoldsNoLock) {
    void* dev = open_scanner();
    Gate gate;
    auto result = capture_behind(gate, dev);
    ASSERT_TRUE(gate.wait_parked());
    EXPECT_EQ(sim().GetParameter(dev, 2), 640);
    char serial[128] = {};
    int length = 128;
    EXPECT_EQ(sim().GetParameterEx(dev, 1103, serial, &length), 0);
    EXPECT_EQ(sim().call_count("palmSensorCapture"), 0);  // the hook comes first
    gate.release();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 480 * 640);
    EXPECT_EQ(sim().call_count("palmSensorCapture"), 1);
    sim().set_capture_hook(nullptr, nullptr);
    int rc = 0;
    capture(rc);
    EXPECT_EQ(rc, 480 * 640);
}

// A capture waiting for its frame time ends as soon as its handle is closed, by a close or by
// freeing the library, not a frame time later.
TEST_F(Concurrency, CloseEndsTheWaitOfACaptureAtOnce) {
    for (const bool by_free : {false, true}) {
        SCOPED_TRACE(by_free ? "palmSensorFree" : "palmSensorClose");
        restart({{"XVPALM_SIM_SIZE", "64x48"}});
        void* dev = open_scanner();
        ASSERT_EQ(sim().set_fps(0.01), 0);  // a hundred seconds between frames
        int rc = 0;
        capture(rc);  // due at once; the next frame is a hundred seconds away
        ASSERT_EQ(rc, 64 * 48);
        Gate gate;
        auto result = capture_behind(gate, dev);
        ASSERT_TRUE(gate.wait_parked());
        gate.release();
        // Most likely in its wait by now; a close before the wait gives the same answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(by_free ? sim().Free() : sim().Close(dev), 0);
        handle_ = nullptr;
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(result.get(), XVPALMCAP_E_CLOSED);
        sim().set_capture_hook(nullptr, nullptr);
    }
}

TEST_F(Concurrency, SizeChangesDuringCaptureGiveWholeFramesOfOneSizeOrTheOther) {
    restart({{"XVPALM_SIM_SIZE", "64x48"}, {"XVPALM_SIM_SOURCE", "subject:3"}});
    void* dev = open_scanner();
    std::atomic<bool> stop{false};
    std::thread resizer([&] {
        for (int i = 0; !stop; ++i) {
            sim().set_size(i % 2 ? 32 : 64, i % 2 ? 24 : 48);
            const int w = sim().GetParameter(dev, 1);
            EXPECT_TRUE(w == 32 || w == 64) << w;
        }
    });
    std::vector<std::uint8_t> buf(64 * 48 + 256);
    int small = 0, large = 0;
    // At least 300 captures, and on until both sizes have come (the resizer may start late).
    for (int i = 0; i < 300 || ((small == 0 || large == 0) && i < 100000); ++i) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        const int rc = sim().Capture(dev, buf.data(), 64 * 48);
        ASSERT_TRUE(rc == 32 * 24 || rc == 64 * 48) << rc;
        (rc == 32 * 24 ? small : large)++;
        ASSERT_TRUE(std::all_of(buf.begin() + rc, buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
    }
    stop = true;
    resizer.join();
    EXPECT_GT(small, 0) << "no capture saw the small size";
    EXPECT_GT(large, 0) << "no capture saw the large size";
}

}  // namespace
