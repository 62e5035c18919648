// The driver functions as the program calls them: order rules, handles, texts, parameters and
// frame sizes, against the built library.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "sim_library.h"

using namespace palmcap_test;

namespace {

constexpr int kCapacity = 1048576;

class DriverCalls : public ScannerTest {};

TEST_F(DriverCalls, VersionTextFitsOrIsRefused) {
    char text[64];
    std::memset(text, 0, sizeof text);
    ASSERT_EQ(sim().GetVersion(text, 64), 0);
    EXPECT_STREQ(text, "XvPalmCap-Sim 1.3.0");

    // Exactly enough room, one byte short, nothing, null.
    const int need = static_cast<int>(std::strlen(text)) + 1;
    char exact[64];
    std::memset(exact, 'x', sizeof exact);
    EXPECT_EQ(sim().GetVersion(exact, need), 0);
    EXPECT_EQ(exact[need - 1], '\0');
    EXPECT_EQ(exact[need], 'x');
    char small[64];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(sim().GetVersion(small, need - 1), XVPALMCAP_E_BUFFER_TOO_SMALL);
    EXPECT_TRUE(std::all_of(small, small + sizeof small, [](char c) { return c == 'x'; }));
    EXPECT_EQ(sim().GetVersion(small, 0), XVPALMCAP_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(sim().GetVersion(nullptr, 64), XVPALMCAP_E_NULL_ARGUMENT);
}

TEST_F(DriverCalls, InitComesBeforeCountAndOpen) {
    EXPECT_EQ(sim().GetCount(), XVPALMCAP_E_NOT_INITIALISED);
    EXPECT_EQ(sim().Open(0), nullptr);
    EXPECT_EQ(sim().Free(), XVPALMCAP_E_NOT_INITIALISED);
    ASSERT_EQ(sim().Init(), 0);
    EXPECT_EQ(sim().GetCount(), 1);
    EXPECT_EQ(sim().Open(1), nullptr);
    EXPECT_EQ(sim().Open(-1), nullptr);
    void* h = sim().Open(0);
    ASSERT_NE(h, nullptr);
    // One scanner, one user.
    EXPECT_EQ(sim().Open(0), nullptr);
    EXPECT_EQ(sim().Close(h), 0);
    EXPECT_EQ(sim().Free(), 0);
    EXPECT_EQ(sim().GetCount(), XVPALMCAP_E_NOT_INITIALISED);
}

TEST_F(DriverCalls, StaleAndForeignHandlesAreRefused) {
    void* h = open_scanner();
    int local = 0;
    EXPECT_EQ(sim().Close(nullptr), XVPALMCAP_E_BAD_HANDLE);
    EXPECT_EQ(sim().Close(&local), XVPALMCAP_E_BAD_HANDLE);
    EXPECT_EQ(sim().GetParameter(&local, 1), XVPALMCAP_E_BAD_HANDLE);
    ASSERT_EQ(sim().Close(h), 0);
    EXPECT_EQ(sim().Close(h), XVPALMCAP_E_CLOSED);
    std::vector<std::uint8_t> buf(kCapacity);
    EXPECT_EQ(sim().Capture(h, buf.data(), kCapacity), XVPALMCAP_E_CLOSED);
    EXPECT_EQ(sim().GetParameter(h, 1), XVPALMCAP_E_CLOSED);
    EXPECT_EQ(sim().SetParameter(h, 2010, 3), XVPALMCAP_E_CLOSED);
    // A new open gives a new handle; the old one stays stale.
    void* again = sim().Open(0);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, h);
    EXPECT_EQ(sim().GetParameter(h, 1), XVPALMCAP_E_CLOSED);
    EXPECT_EQ(sim().GetParameter(again, 1), 480);
    handle_ = again;
}

TEST_F(DriverCalls, FreeAndInitCloseWhatWasLeftOpen) {
    void* h = open_scanner();
    ASSERT_EQ(sim().Free(), 0);
    EXPECT_EQ(sim().GetParameter(h, 1), XVPALMCAP_E_CLOSED);
    // After a close that failed, the program starts again with init: the scanner opens again.
    void* h2 = open_scanner();
    ASSERT_EQ(sim().Init(), 0);
    EXPECT_EQ(sim().Close(h2), XVPALMCAP_E_CLOSED);
    EXPECT_NE(open_scanner(), nullptr);
}

TEST_F(DriverCalls, CaptureNeedsAnOpenScannerAndABuffer) {
    std::vector<std::uint8_t> buf(kCapacity);
    EXPECT_EQ(sim().Capture(nullptr, buf.data(), kCapacity), XVPALMCAP_E_BAD_HANDLE);
    void* h = open_scanner();
    EXPECT_EQ(sim().Capture(h, nullptr, kCapacity), XVPALMCAP_E_NULL_ARGUMENT);
    EXPECT_EQ(sim().Capture(h, buf.data(), kCapacity), 480 * 640);
    EXPECT_EQ(sim().frame_count(), 1);
}

struct SizeCase {
    int width;
    int height;
};

void PrintTo(const SizeCase& s, std::ostream* os) { *os << s.width << 'x' << s.height; }

class FrameSizes : public ScannerTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(FrameSizes, FrameOfTheReportedSizeOrRefusedWithoutOverrun) {
    const auto [w, h] = GetParam();
    restart({{"XVPALM_SIM_SIZE", std::to_string(w) + "x" + std::to_string(h)},
             {"XVPALM_SIM_SOURCE", "subject:2"}});
    void* dev = open_scanner();
    EXPECT_EQ(sim().GetParameter(dev, 1), w);
    EXPECT_EQ(sim().GetParameter(dev, 2), h);
    const std::size_t bytes = std::size_t(w) * h;
    // The program's buffer is 1 MiB; a guard band behind it must stay untouched.
    std::vector<std::uint8_t> buf(kCapacity + 4096, 0xEE);
    const int rc = sim().Capture(dev, buf.data(), kCapacity);
    if (bytes > std::size_t(kCapacity)) {
        EXPECT_EQ(rc, XVPALMCAP_E_BUFFER_TOO_SMALL);
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
    } else {
        EXPECT_EQ(rc, static_cast<int>(bytes));
        EXPECT_TRUE(std::all_of(buf.begin() + bytes, buf.end(), [](std::uint8_t b) { return b == 0xEE; }));
        if (bytes > 0) {
            EXPECT_FALSE(std::all_of(buf.begin(), buf.begin() + bytes, [](std::uint8_t b) { return b == 0xEE; }));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameSizes,
                         testing::Values(SizeCase{480, 640}, SizeCase{481, 640}, SizeCase{0, 0},
                                         SizeCase{0, 640}, SizeCase{1024, 1024}, SizeCase{1100, 1000},
                                         SizeCase{1, 1}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(DriverCalls, CapacityIsHonouredExactly) {
    void* dev = open_scanner();
    std::vector<std::uint8_t> buf(480 * 640 + 16, 0xEE);
    EXPECT_EQ(sim().Capture(dev, buf.data(), 480 * 640 - 1), XVPALMCAP_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(sim().Capture(dev, buf.data(), -1), XVPALMCAP_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(sim().Capture(dev, buf.data(), 480 * 640), 480 * 640);
    EXPECT_EQ(buf[480 * 640], 0xEE);
}

TEST_F(DriverCalls, SizeChangeTakesEffectAtTheNextCapture) {
    void* dev = open_scanner();
    ASSERT_EQ(sim().set_size(640, 480), 0);
    EXPECT_EQ(sim().GetParameter(dev, 1), 640);
    int rc = 0;
    capture(rc);
    EXPECT_EQ(rc, 640 * 480);
    EXPECT_EQ(sim().set_size(-1, 5), XVPALMCAP_E_BAD_ARGUMENT);
    EXPECT_EQ(sim().set_size(16385, 5), XVPALMCAP_E_BAD_ARGUMENT);
    EXPECT_EQ(sim().GetParameter(dev, 2), 480);
}

TEST_F(DriverCalls, NumericParameters) {
    void* dev = open_scanner();
    EXPECT_EQ(sim().GetParameter(dev, 1), 480);
    EXPECT_EQ(sim().GetParameter(dev, 2), 640);
    EXPECT_EQ(sim().GetParameter(dev, 10010), 0x0103);
    EXPECT_EQ(sim().GetParameter(dev, 1103), XVPALMCAP_E_NOT_SUPPORTED);
    EXPECT_EQ(sim().GetParameter(dev, 2010), XVPALMCAP_E_NOT_SUPPORTED);
    for (int code : {0, 3, -1, 10011, 999999})
        EXPECT_EQ(sim().GetParameter(dev, code), XVPALMCAP_E_UNKNOWN_PARAMETER) << code;
}

TEST_F(DriverCalls, SerialNumberText) {
    void* dev = open_scanner();
    char text[128];
    std::memset(text, 0, sizeof text);
    int length = 128;
    ASSERT_EQ(sim().GetParameterEx(dev, 1103, text, &length), 0);
    EXPECT_STREQ(text, "XVSIM-2026-000001");
    EXPECT_EQ(length, 17);

    char small[17];
    std::memset(small, 'x', sizeof small);
    length = 17;  // no room for the NUL
    EXPECT_EQ(sim().GetParameterEx(dev, 1103, small, &length), XVPALMCAP_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 18);  // what would have fitted
    EXPECT_TRUE(std::all_of(small, small + sizeof small, [](char c) { return c == 'x'; }));

    length = 128;
    EXPECT_EQ(sim().GetParameterEx(dev, 1103, nullptr, &length), XVPALMCAP_E_NULL_ARGUMENT);
    EXPECT_EQ(sim().GetParameterEx(dev, 1103, text, nullptr), XVPALMCAP_E_NULL_ARGUMENT);
    EXPECT_EQ(sim().GetParameterEx(dev, 1, text, &length), XVPALMCAP_E_NOT_SUPPORTED);
    EXPECT_EQ(sim().GetParameterEx(dev, 4242, text, &length), XVPALMCAP_E_UNKNOWN_PARAMETER);
}

TEST_F(DriverCalls, SerialNumberCanBeWrittenAndResetRestoresIt) {
    void* dev = open_scanner();
    char serial[] = "BENCH-\xe6\xb5\x8b\xe8\xaf\x95-7";  // UTF-8 is kept as bytes
    ASSERT_EQ(sim().SetParameterEx(dev, 1103, serial, static_cast<int>(sizeof serial - 1)), 0);
    char text[128] = {};
    int length = 128;
    ASSERT_EQ(sim().GetParameterEx(dev, 1103, text, &length), 0);
    EXPECT_STREQ(text, serial);

    char control[] = "AB\x01";
    char empty[] = "";
    std::string long_text(64, 'S');
    EXPECT_EQ(sim().SetParameterEx(dev, 1103, control, 3), XVPALMCAP_E_BAD_VALUE);
    EXPECT_EQ(sim().SetParameterEx(dev, 1103, empty, 1), XVPALMCAP_E_BAD_VALUE);
    EXPECT_EQ(sim().SetParameterEx(dev, 1103, long_text.data(), 64), XVPALMCAP_E_BAD_VALUE);
    EXPECT_EQ(sim().SetParameterEx(dev, 1103, nullptr, 5), XVPALMCAP_E_NULL_ARGUMENT);
    EXPECT_EQ(sim().SetParameterEx(dev, 1, serial, 4), XVPALMCAP_E_NOT_SUPPORTED);
    EXPECT_EQ(sim().SetParameterEx(dev, 77, serial, 4), XVPALMCAP_E_UNKNOWN_PARAMETER);

    sim().reset();
    length = 128;
    ASSERT_EQ(sim().GetParameterEx(dev, 1103, text, &length), 0);
    EXPECT_STREQ(text, "XVSIM-2026-000001");
}

TEST_F(DriverCalls, TemplateNoticesAreCountedOthersRefused) {
    void* dev = open_scanner();
    EXPECT_EQ(sim().SetParameter(dev, 2010, 3), 0);
    EXPECT_EQ(sim().SetParameter(dev, 2010, 3), 0);
    EXPECT_EQ(sim().SetParameter(dev, 2010, 4), XVPALMCAP_E_BAD_VALUE);
    EXPECT_EQ(sim().SetParameter(dev, 1, 3), XVPALMCAP_E_NOT_SUPPORTED);
    EXPECT_EQ(sim().SetParameter(dev, 10010, 0x0200), XVPALMCAP_E_NOT_SUPPORTED);
    EXPECT_EQ(sim().SetParameter(dev, 55, 3), XVPALMCAP_E_UNKNOWN_PARAMETER);
    EXPECT_EQ(sim().notice_count(), 2);
    EXPECT_EQ(sim().GetParameter(dev, 1), 480);
}

TEST_F(DriverCalls, EveryCallIsCountedFailedOnesToo) {
    EXPECT_EQ(sim().GetCount(), XVPALMCAP_E_NOT_INITIALISED);
    void* dev = open_scanner();
    sim().GetParameter(dev, 1);
    sim().GetParameter(dev, 99);
    EXPECT_EQ(sim().call_count("palmSensorGetCount"), 1);
    EXPECT_EQ(sim().call_count("palmSensorInit"), 1);
    EXPECT_EQ(sim().call_count("palmSensorOpen"), 1);
    EXPECT_EQ(sim().call_count("palmSensorGetParameter"), 2);
    EXPECT_EQ(sim().call_count("palmSensorCapture"), 0);
    EXPECT_EQ(sim().call_count("palmSensorStart"), XVPALMCAP_E_BAD_ARGUMENT);
    EXPECT_EQ(sim().call_count(nullptr), XVPALMCAP_E_BAD_ARGUMENT);
    sim().reset();
    EXPECT_EQ(sim().call_count("palmSensorGetParameter"), 0);
    EXPECT_EQ(sim().notice_count(), 0);
}

TEST(VariantWithoutSetParameterEx, LacksOnlyThatFunction) {
    const auto variant = xvpalm::support::ScannerLibrary::load(XVPALMCAP_VARIANT_LIBRARY);
    ASSERT_NE(variant.handle, nullptr) << variant.error;
    EXPECT_EQ(variant.missing, std::vector<std::string>{"palmSensorSetParameterEx"});
    EXPECT_TRUE(variant.missing_control.empty()) << variant.problem();
    // It is a working scanner otherwise.
    ASSERT_EQ(variant.Init(), 0);
    void* dev = variant.Open(0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(variant.GetParameter(dev, 10010), 0x0103);
    EXPECT_EQ(variant.Close(dev), 0);
    EXPECT_EQ(variant.Free(), 0);
}

}  // namespace
