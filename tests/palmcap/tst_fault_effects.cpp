// What a fault plan does to the calls the program makes, and how plans are set and refused.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "sim_library.h"

using namespace palmcap_test;
using Clock = std::chrono::steady_clock;

namespace {

class FaultEffects : public ScannerTest {};

double milliseconds_of(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST_F(FaultEffects, ReturnValueReplacesTheWorkForCountedCalls) {
    ASSERT_EQ(sim().set_faults("palmSensorInit=-3*2"), 0);
    EXPECT_EQ(sim().Init(), -3);
    EXPECT_EQ(sim().Init(), -3);
    // The faulted calls did no work: still not initialised until the real one.
    EXPECT_EQ(sim().GetCount(), XVPALMCAP_E_NOT_INITIALISED);
    EXPECT_EQ(sim().Init(), 0);
    EXPECT_EQ(sim().GetCount(), 1);
    EXPECT_EQ(sim().call_count("palmSensorInit"), 3);
}

TEST_F(FaultEffects, CountZeroAndNullOpen) {
    ASSERT_EQ(sim().set_faults("palmSensorGetCount=0; palmSensorOpen=null*1"), 0);
    ASSERT_EQ(sim().Init(), 0);
    EXPECT_EQ(sim().GetCount(), 0);
    EXPECT_EQ(sim().GetCount(), 0);
    EXPECT_EQ(sim().Open(0), nullptr);
    handle_ = sim().Open(0);
    EXPECT_NE(handle_, nullptr);
}

TEST_F(FaultEffects, ParameterCodeSelectsWhichValueLies) {
    void* dev = open_scanner();
    ASSERT_EQ(sim().set_faults("palmSensorGetParameter@1=2000; palmSensorGetParameter@10010=0*1"), 0);
    EXPECT_EQ(sim().GetParameter(dev, 1), 2000);
    EXPECT_EQ(sim().GetParameter(dev, 2), 640);
    EXPECT_EQ(sim().GetParameter(dev, 10010), 0);
    EXPECT_EQ(sim().GetParameter(dev, 10010), 0x0103);
    // The frame itself keeps its real size.
    int rc = 0;
    capture(rc);
    EXPECT_EQ(rc, 480 * 640);
}

TEST_F(FaultEffects, CaptureFaultWritesNothing) {
    open_scanner();
    ASSERT_EQ(sim().set_faults("palmSensorCapture=-21*1; palmSensorCapture=0*1"), 0);
    int rc = 1;
    auto first = capture(rc);
    EXPECT_EQ(rc, -21);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](std::uint8_t b) { return b == 0; }));
    capture(rc);
    EXPECT_EQ(rc, 0);
    capture(rc);
    EXPECT_EQ(rc, 480 * 640);
    EXPECT_EQ(sim().frame_count(), 1);
}

TEST_F(FaultEffects, BlockDelaysTheCallThenItWorks) {
    void* dev = open_scanner();
    ASSERT_EQ(sim().set_faults("palmSensorCapture=block:300*1; palmSensorGetParameter@2=block:200*1"), 0);
    int rc = 0;
    const double blocked = milliseconds_of([&] { capture(rc); });
    EXPECT_EQ(rc, 480 * 640);
    EXPECT_GE(blocked, 295.0);
    const double next = milliseconds_of([&] { capture(rc); });
    EXPECT_LT(next, 250.0);
    int height = 0;
    EXPECT_GE(milliseconds_of([&] { height = sim().GetParameter(dev, 2); }), 195.0);
    EXPECT_EQ(height, 640);
}

TEST_F(FaultEffects, NoNulFillsTheWholeBufferWithText) {
    void* dev = open_scanner();
    ASSERT_EQ(sim().set_faults("palmSensorGetVersion=nonul*1; palmSensorGetParameterEx=nonul*1"), 0);
    char version[64];
    std::memset(version, 0, sizeof version);
    EXPECT_EQ(sim().GetVersion(version, 64), 0);
    EXPECT_TRUE(std::none_of(version, version + 64, [](char c) { return c == '\0'; }));
    EXPECT_EQ(std::string(version, 13), "XvPalmCap-Sim");

    char serial[128 + 8];
    std::memset(serial, 0, sizeof serial);
    int length = 128;
    EXPECT_EQ(sim().GetParameterEx(dev, 1103, serial, &length), 0);
    EXPECT_TRUE(std::none_of(serial, serial + 128, [](char c) { return c == '\0'; }));
    EXPECT_TRUE(std::all_of(serial + 128, serial + sizeof serial, [](char c) { return c == '\0'; }));
    EXPECT_EQ(length, 128);
    // Spent: the next query is well formed again.
    std::memset(version, 0, sizeof version);
    EXPECT_EQ(sim().GetVersion(version, 64), 0);
    EXPECT_STREQ(version, "XvPalmCap-Sim 1.3.0");
}

TEST_F(FaultEffects, MalformedPlanIsRefusedAndTheOldOneKept) {
    ASSERT_EQ(sim().set_faults("palmSensorInit=-3"), 0);
    EXPECT_EQ(sim().set_faults("palmSensorInit=-4;"), XVPALMCAP_E_MALFORMED);
    EXPECT_EQ(sim().set_faults("palmSensorCapture=null"), XVPALMCAP_E_MALFORMED);
    EXPECT_EQ(sim().set_faults(nullptr), XVPALMCAP_E_NULL_ARGUMENT);
    EXPECT_EQ(sim().Init(), -3);
    EXPECT_EQ(sim().set_faults("off"), 0);
    EXPECT_EQ(sim().Init(), 0);
}

TEST_F(FaultEffects, ClearTurnsEveryFaultOff) {
    ASSERT_EQ(sim().set_faults("palmSensorInit=-3; palmSensorGetVersion=-8; palmSensorOpen=null"), 0);
    sim().clear_faults();
    char v[64] = {};
    EXPECT_EQ(sim().GetVersion(v, 64), 0);
    EXPECT_NE(open_scanner(), nullptr);
}

TEST_F(FaultEffects, PlanFromTheEnvironmentAppliesFromTheStart) {
    restart({{"XVPALM_SIM_FAULTS", "palmSensorGetVersion=-17*1;palmSensorClose=-9"}});
    char v[64] = {};
    EXPECT_EQ(sim().GetVersion(v, 64), -17);
    EXPECT_EQ(sim().GetVersion(v, 64), 0);
    void* dev = open_scanner();
    EXPECT_EQ(sim().Close(dev), -9);
    sim().clear_faults();
}

TEST_F(FaultEffects, MalformedPlanFromTheEnvironmentWarnsAndMeansNoFaults) {
    testing::internal::CaptureStderr();
    restart({{"XVPALM_SIM_FAULTS", "palmSensorInit=-3;bogus"}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("XVPALM_SIM_FAULTS"), std::string::npos) << err;
    EXPECT_NE(err.find("no faults"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(sim().Init(), 0);
}

}  // namespace
