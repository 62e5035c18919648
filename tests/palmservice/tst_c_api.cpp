// The built libxvirpalmserver.so through its C interface, loaded by full path as the program
// loads it by name. ctest runs every test in a process of its own: the library has one context.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/parallel/parallel_backend.hpp>
#include <opencv2/imgproc.hpp>

#include "engine_library.h"

#ifdef XVIRPALM_HAVE_RENDER
#include "synthetic_people.h"
#include "xvpalm/image_file.h"
#endif

namespace {

xvpalm::support::EngineLibrary& api() {
    static auto library = xvpalm::support::EngineLibrary::load(XVIRPALM_LIBRARY);
    return library;
}

class CApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(api().complete()) << XVIRPALM_LIBRARY << ": " << api().problem();
    }
    void start(int width = 480, int height = 640) {
        void* handle = nullptr;
        ASSERT_EQ(api().Init(&handle, width, height, true), 0);
        ASSERT_NE(handle, nullptr);
    }
    struct Buffers {
        std::vector<unsigned char> reg = std::vector<unsigned char>(XVIRPALM_REG_TEMPLATE_CAPACITY);
        std::vector<unsigned char> cmp = std::vector<unsigned char>(XVIRPALM_CMP_TEMPLATE_CAPACITY);
        int reg_size = XVIRPALM_REG_TEMPLATE_CAPACITY, cmp_size = XVIRPALM_CMP_TEMPLATE_CAPACITY;
        int quality = -1;
        int rect[8] = {};
    };
    int extract(std::vector<std::uint8_t>& frame, int type, Buffers& b) {
        b.reg_size = XVIRPALM_REG_TEMPLATE_CAPACITY;
        b.cmp_size = XVIRPALM_CMP_TEMPLATE_CAPACITY;
        return api().ExtractTemplate(nullptr, frame.data(), type, b.reg.data(), &b.reg_size, b.cmp.data(),
                             &b.cmp_size, &b.quality, b.rect);
    }
};

TEST_F(CApi, versionFillsDateNumbersAndBoundedText) {
    int date = 0, major = -1, minor = -1;
    char text[64];
    ASSERT_EQ(api().Version(&date, &major, &minor, text, 64), 0);
    EXPECT_GE(date, 20240101);
    EXPECT_LE(date, 21000101);
    EXPECT_GE(major, 1);
    EXPECT_GE(minor, 0);
    EXPECT_LT(std::strlen(text), 64u);
    char small[8];
    std::memset(small, 'x', sizeof small);
    ASSERT_EQ(api().Version(&date, &major, &minor, small, 8), 0);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(api().Version(nullptr, &major, &minor, text, 64), XVIRPALM_ERR_BAD_ARGUMENT);
}

TEST_F(CApi, callsBeforeInitAndAfterFinalAreNotStarted) {
    std::vector<std::uint8_t> frame(480 * 640, 0);
    Buffers b;
    std::vector<unsigned char> zero(XVIRPALM_REG_TEMPLATE_CAPACITY, 0);
    char id[64];
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(extract(frame, 1, b), XVIRPALM_ERR_NOT_STARTED);
        EXPECT_EQ(api().Verify(nullptr, zero.data(), zero.data()), XVIRPALM_ERR_NOT_STARTED);
        EXPECT_EQ(api().DBCount(nullptr), XVIRPALM_ERR_NOT_STARTED);
        EXPECT_EQ(api().DBClear(nullptr), XVIRPALM_ERR_NOT_STARTED);
        EXPECT_EQ(api().DBIdentify(nullptr, zero.data(), id, 576, 1000), XVIRPALM_ERR_NOT_STARTED);
        EXPECT_EQ(api().Final(), XVIRPALM_ERR_NOT_STARTED);
        start();
        EXPECT_EQ(api().DBCount(nullptr), 0);
        EXPECT_EQ(api().Final(), 0);
    }
}

TEST_F(CApi, initRefusesAbsurdSizesAndLeavesTheHandleNull) {
    for (auto [w, h] : {std::pair{0, 640}, {480, 0}, {-480, 640}, {100000, 640}, {480, 1 << 30}}) {
        void* handle = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(api().Init(&handle, w, h, true), XVIRPALM_ERR_BAD_ARGUMENT) << w << "x" << h;
        EXPECT_EQ(handle, nullptr);
    }
    EXPECT_EQ(api().Init(nullptr, 480, 640, true), XVIRPALM_ERR_BAD_ARGUMENT);
    start(640, 480);
    start(480, 640);  // Init while started: a restart with the new size
}

TEST_F(CApi, storeNeverAllocatedIsReported) {
    void* handle = nullptr;
    ASSERT_EQ(api().Init(&handle, 480, 640, false), 0);
    EXPECT_EQ(api().DBCount(nullptr), XVIRPALM_ERR_NO_STORE);
    start();
    EXPECT_EQ(api().DBCount(nullptr), 0);
}

TEST_F(CApi, argumentChecks) {
    start();
    std::vector<std::uint8_t> frame(480 * 640, 0);
    Buffers b;
    EXPECT_EQ(api().ExtractTemplate(nullptr, nullptr, 1, b.reg.data(), &b.reg_size, b.cmp.data(), &b.cmp_size, &b.quality, b.rect), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(extract(frame, 0, b), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(extract(frame, 3, b), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().ExtractTemplate(nullptr, frame.data(), 1, nullptr, &b.reg_size, b.cmp.data(), &b.cmp_size, &b.quality, b.rect), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().ExtractTemplate(nullptr, frame.data(), 2, b.reg.data(), &b.reg_size, b.cmp.data(), nullptr, &b.quality, b.rect), XVIRPALM_ERR_BAD_ARGUMENT);
    int tiny = 16;
    EXPECT_EQ(api().ExtractTemplate(nullptr, frame.data(), 1, b.reg.data(), &tiny, b.cmp.data(), &b.cmp_size, &b.quality, b.rect), XVIRPALM_ERR_BUFFER_TOO_SMALL);
    EXPECT_GT(tiny, 16) << "the size word tells the size needed";
    EXPECT_LT(tiny, 4096);
    void* stranger = &tiny;
    EXPECT_EQ(api().ExtractTemplate(stranger, frame.data(), 1, b.reg.data(), &b.reg_size, b.cmp.data(), &b.cmp_size, &b.quality, b.rect), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(extract(frame, 1, b), XVIRPALM_ERR_NO_PALM);

    std::vector<unsigned char> zero(XVIRPALM_REG_TEMPLATE_CAPACITY, 0);
    const std::string long_id(64, '1');
    EXPECT_EQ(api().DBAdd(nullptr, nullptr, zero.data(), 1), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().DBAdd(nullptr, "", zero.data(), 1), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().DBAdd(nullptr, long_id.c_str(), zero.data(), 1), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().DBAdd(nullptr, "1", zero.data(), 1), XVIRPALM_ERR_INVALID_TEMPLATE);
    EXPECT_EQ(api().DBDel(nullptr, nullptr), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().DBDel(nullptr, "1"), XVIRPALM_ERR_UNKNOWN_ID);
    EXPECT_EQ(api().DBClear(nullptr), 0);
    EXPECT_EQ(api().DBClear(nullptr), 0);
    unsigned char* three[3] = {zero.data(), zero.data(), zero.data()};
    int merged_size = XVIRPALM_REG_TEMPLATE_CAPACITY;
    EXPECT_EQ(api().MergeTemplates(nullptr, three, 3, b.reg.data(), &merged_size), XVIRPALM_ERR_INVALID_TEMPLATE);
    EXPECT_EQ(api().MergeTemplates(nullptr, three, 1, b.reg.data(), &merged_size), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().MergeTemplates(nullptr, nullptr, 3, b.reg.data(), &merged_size), XVIRPALM_ERR_BAD_ARGUMENT);
    char id[64] = "junk";
    EXPECT_EQ(api().DBIdentify(nullptr, zero.data(), id, 576, 1000), XVIRPALM_ERR_INVALID_TEMPLATE);
    EXPECT_STREQ(id, "");
    EXPECT_EQ(api().SetParam(nullptr, 99, 1), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_MIN_QUALITY, 101), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_MIN_QUALITY, 30), 0);
    EXPECT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_DEFAULT_SHORTLIST, 0), XVIRPALM_ERR_BAD_ARGUMENT);
}

TEST_F(CApi, garbageTemplatesAreRefused) {
    start();
    std::vector<unsigned char> zero(XVIRPALM_REG_TEMPLATE_CAPACITY, 0), noise(XVIRPALM_REG_TEMPLATE_CAPACITY);
    std::srand(5);
    for (auto& c : noise) c = static_cast<unsigned char>(std::rand());
    EXPECT_EQ(api().Verify(nullptr, zero.data(), zero.data()), XVIRPALM_ERR_INVALID_TEMPLATE);
    EXPECT_EQ(api().Verify(nullptr, noise.data(), zero.data()), XVIRPALM_ERR_INVALID_TEMPLATE);
    EXPECT_EQ(api().Verify(nullptr, nullptr, zero.data()), XVIRPALM_ERR_BAD_ARGUMENT);
}

TEST_F(CApi, faultPlanForcesResultsAndCountsCalls) {
    start();
    std::vector<unsigned char> zero(XVIRPALM_REG_TEMPLATE_CAPACITY, 0);
    const int before = api().call_count("XvPalmServiceVerify");
    ASSERT_EQ(api().set_faults("XvPalmServiceVerify=575*1; XvPalmServiceDBClear=-42"), 0);
    EXPECT_EQ(api().Verify(nullptr, zero.data(), zero.data()), 575);
    EXPECT_EQ(api().Verify(nullptr, zero.data(), zero.data()), XVIRPALM_ERR_INVALID_TEMPLATE);
    EXPECT_EQ(api().DBClear(nullptr), -42);
    EXPECT_EQ(api().DBClear(nullptr), -42);
    EXPECT_EQ(api().set_faults("XvPalmServiceDBClear="), XVIRPALM_ERR_BAD_ARGUMENT);
    EXPECT_EQ(api().DBClear(nullptr), -42) << "a malformed plan keeps the old one";
    api().clear_faults();
    EXPECT_EQ(api().DBClear(nullptr), 0);
    EXPECT_EQ(api().call_count("XvPalmServiceVerify"), before + 2);
    EXPECT_EQ(api().call_count("NoSuchFunction"), XVIRPALM_ERR_BAD_ARGUMENT);
    ASSERT_EQ(api().set_faults("XvPalmServiceFinal=-7*1"), 0);
    EXPECT_EQ(api().Final(), -7);
    EXPECT_EQ(api().Final(), 0) << "the faulted call did no work: the engine was still started";
}

TEST(CApiEnvironment, faultPlanFromTheEnvironment) {
    setenv("XVPALM_ENGINE_FAULTS", "XvPalmServiceInit=-123*1", 1);
    ASSERT_TRUE(api().complete()) << api().problem();
    void* handle = nullptr;
    EXPECT_EQ(api().Init(&handle, 480, 640, true), -123);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(api().Init(&handle, 480, 640, true), 0);
}

// An unusable folder is said once, on stderr, as every other bad setting is; the engine works on.
TEST(CApiEnvironment, debugFolderThatCannotBeMadeIsSaidOnce) {
    const std::string file = std::filesystem::temp_directory_path() /
                             ("xvirpalm-not-a-folder-" + std::to_string(::getpid()));
    { std::FILE* f = std::fopen(file.c_str(), "w"); ASSERT_NE(f, nullptr); std::fclose(f); }
    const std::string folder = file + "/stages";
    setenv("XVPALM_ENGINE_DEBUG_DIR", folder.c_str(), 1);
    ASSERT_TRUE(api().complete()) << api().problem();
    testing::internal::CaptureStderr();
    int date = 0, major = 0, minor = 0;
    char text[64] = {};
    const int rc = api().Version(&date, &major, &minor, text, sizeof text);
    void* handle = nullptr;
    const int started = api().Init(&handle, 480, 640, true);
    const std::string err = testing::internal::GetCapturedStderr();
    std::remove(file.c_str());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("XVPALM_ENGINE_DEBUG_DIR=\"" + folder + "\" cannot be made"), std::string::npos)
        << err;
}

TEST(CApiVariant, variantLacksOnlyEnrollDBIdentify) {
    const auto variant = xvpalm::support::EngineLibrary::load(XVIRPALM_VARIANT_LIBRARY);
    ASSERT_NE(variant.handle, nullptr) << variant.error;
    EXPECT_EQ(variant.missing, std::vector<std::string>{"XvPalmServiceEnrollDBIdentify"});
    EXPECT_TRUE(variant.missing_control.empty()) << variant.problem();
}

TEST_F(CApi, realFramesGiveAnOutlineAt640x480) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(XVPALM_NIR_DATA_DIR, ec))
        if (e.path().extension() == ".bmp") files.push_back(e.path().string());
    if (files.empty()) GTEST_SKIP() << "no real frames in " << XVPALM_NIR_DATA_DIR;
    start(640, 480);
    for (const auto& file : files) {
        // 8-bit BMP: the pixel array starts where the header says, rows bottom-up.
        FILE* f = std::fopen(file.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> bytes(1 << 20);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        const std::uint32_t offset = bytes[10] | bytes[11] << 8 | bytes[12] << 16 | std::uint32_t(bytes[13]) << 24;
        ASSERT_GE(bytes.size(), offset + 640u * 480u);
        std::vector<std::uint8_t> frame(640 * 480);
        for (int y = 0; y < 480; ++y)
            std::memcpy(&frame[std::size_t(y) * 640], &bytes[offset + std::size_t(479 - y) * 640], 640);
        Buffers b;
        ASSERT_EQ(extract(frame, 1, b), 0) << file;
        EXPECT_GT(b.reg_size, 0);
        EXPECT_GE(b.quality, 0);
        EXPECT_LE(b.quality, 100);
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(b.rect[2 * k], 0) << file;
            EXPECT_LT(b.rect[2 * k], 640) << file;
            EXPECT_GE(b.rect[2 * k + 1], 0) << file;
            EXPECT_LT(b.rect[2 * k + 1], 480) << file;
        }
    }
}

#ifdef XVIRPALM_HAVE_RENDER
using xvirpalm::testing::presentation;

// Enrols a synthetic person as the program does: three registrations, merged, stored.
std::vector<unsigned char> enrol(std::uint32_t person, const char* id, int replace = 1, int* stored = nullptr) {
    std::vector<std::vector<unsigned char>> slots(3, std::vector<unsigned char>(XVIRPALM_REG_TEMPLATE_CAPACITY));
    std::vector<unsigned char> cmp(XVIRPALM_CMP_TEMPLATE_CAPACITY), merged(XVIRPALM_REG_TEMPLATE_CAPACITY);
    for (std::uint32_t k = 0; k < 3; ++k) {
        auto frame = presentation(person, k);
        int reg_size = XVIRPALM_REG_TEMPLATE_CAPACITY, cmp_size = XVIRPALM_CMP_TEMPLATE_CAPACITY, quality = 0, rect[8];
        EXPECT_EQ(api().ExtractTemplate(nullptr, frame.data(), 1, slots[k].data(), &reg_size, cmp.data(), &cmp_size, &quality, rect), 0)
            << "person " << person << " presentation " << k;
    }
    unsigned char* three[3] = {slots[0].data(), slots[1].data(), slots[2].data()};
    int merged_size = XVIRPALM_REG_TEMPLATE_CAPACITY;
    EXPECT_EQ(api().MergeTemplates(nullptr, three, 3, merged.data(), &merged_size), 0) << "person " << person;
    const int rc = api().DBAdd(nullptr, id, merged.data(), replace);
    if (stored != nullptr) *stored = rc;
    else EXPECT_EQ(rc, 0);
    return merged;
}

std::vector<unsigned char> probe_of(std::uint32_t person, std::uint32_t k = 4) {
    std::vector<unsigned char> reg(XVIRPALM_REG_TEMPLATE_CAPACITY), cmp(XVIRPALM_CMP_TEMPLATE_CAPACITY);
    auto frame = presentation(person, k);
    int reg_size = XVIRPALM_REG_TEMPLATE_CAPACITY, cmp_size = XVIRPALM_CMP_TEMPLATE_CAPACITY, quality = 0, rect[8];
    EXPECT_EQ(api().ExtractTemplate(nullptr, frame.data(), 2, reg.data(), &reg_size, cmp.data(), &cmp_size, &quality, rect), 0);
    EXPECT_EQ(reg_size, 0) << "type 2 writes only the comparison template";
    return cmp;
}

TEST_F(CApi, enrolVerifyIdentifyDeleteAsTheProgramDoes) {
    start();
    char id[64];
    const auto probe = probe_of(31);
    EXPECT_EQ(api().DBIdentify(nullptr, probe.data(), id, 576, 1000), XVIRPALM_ERR_EMPTY_STORE);
    const auto merged = enrol(31, "31");
    enrol(32, "32");
    const std::string long_id(63, '7');
    enrol(33, long_id.c_str());
    EXPECT_EQ(api().DBCount(nullptr), 3);

    EXPECT_GE(api().Verify(nullptr, merged.data(), const_cast<unsigned char*>(probe.data())), 576);
    EXPECT_EQ(api().Verify(nullptr, merged.data(), const_cast<unsigned char*>(merged.data())), 1000);
    const int by_id = api().VerifyByID(nullptr, probe.data(), "31");
    EXPECT_GE(by_id, 576);
    EXPECT_LT(api().VerifyByID(nullptr, probe.data(), "32"), 576);
    EXPECT_EQ(api().VerifyByID(nullptr, probe.data(), "99"), XVIRPALM_ERR_UNKNOWN_ID);

    std::memset(id, 'x', sizeof id);
    EXPECT_EQ(api().DBIdentify(nullptr, probe.data(), id, 576, 1000), by_id);
    EXPECT_STREQ(id, "31");
    const auto long_probe = probe_of(33);
    ASSERT_GE(api().DBIdentify(nullptr, long_probe.data(), id, 576, 1000), 576);
    EXPECT_EQ(std::string(id), long_id);
    const auto stranger = probe_of(34);
    std::memset(id, 'x', sizeof id);
    EXPECT_LT(api().DBIdentify(nullptr, stranger.data(), id, 576, 1000), 576);
    EXPECT_STREQ(id, "") << "no match leaves the ID empty";

    // Enrolment check: the merged palm is found under its ID; a comparison template is refused.
    EXPECT_GE(api().EnrollDBIdentify(nullptr, merged.data(), id, 576, 1000), 576);
    EXPECT_STREQ(id, "31");
    EXPECT_EQ(api().EnrollDBIdentify(nullptr, probe.data(), id, 576, 1000), XVIRPALM_ERR_TEMPLATE_KIND);
    EXPECT_EQ(api().DBAdd(nullptr, "40", const_cast<unsigned char*>(probe.data()), 1), XVIRPALM_ERR_TEMPLATE_KIND);

    int stored = 0;
    enrol(35, "32", 0, &stored);
    EXPECT_EQ(stored, XVIRPALM_ERR_DUPLICATE_ID);
    enrol(35, "32", 1, &stored);
    EXPECT_EQ(stored, 0);
    EXPECT_GE(api().VerifyByID(nullptr, probe_of(35).data(), "32"), 576) << "replace stores the new palm";
    EXPECT_EQ(api().DBCount(nullptr), 3);

    EXPECT_EQ(api().DBDel(nullptr, "31"), 0);
    EXPECT_EQ(api().DBDel(nullptr, "31"), XVIRPALM_ERR_UNKNOWN_ID);
    EXPECT_LT(api().DBIdentify(nullptr, probe.data(), id, 576, 1000), 576);
    EXPECT_EQ(api().DBClear(nullptr), 0);
    EXPECT_EQ(api().DBCount(nullptr), 0);

    // The store outlives Final: enrolled palms live as long as the process.
    enrol(31, "31");
    ASSERT_EQ(api().Final(), 0);
    start();
    EXPECT_EQ(api().DBCount(nullptr), 1);
}

TEST_F(CApi, mergeRefusesDifferentPalmsAndComparisonTemplates) {
    start();
    std::vector<std::vector<unsigned char>> slots(3, std::vector<unsigned char>(XVIRPALM_REG_TEMPLATE_CAPACITY));
    const std::pair<std::uint32_t, std::uint32_t> sources[3] = {{41, 0}, {42, 0}, {43, 0}};
    for (int i = 0; i < 3; ++i) {
        auto frame = presentation(sources[i].first, sources[i].second);
        Buffers b;
        ASSERT_EQ(extract(frame, 1, b), 0);
        slots[std::size_t(i)] = b.reg;
    }
    unsigned char* three[3] = {slots[0].data(), slots[1].data(), slots[2].data()};
    std::vector<unsigned char> merged(XVIRPALM_REG_TEMPLATE_CAPACITY);
    int size = XVIRPALM_REG_TEMPLATE_CAPACITY;
    EXPECT_EQ(api().MergeTemplates(nullptr, three, 3, merged.data(), &size), XVIRPALM_ERR_DIFFERENT_PALMS);
    auto cmp = probe_of(41);
    three[2] = cmp.data();
    size = XVIRPALM_REG_TEMPLATE_CAPACITY;
    EXPECT_EQ(api().MergeTemplates(nullptr, three, 3, merged.data(), &size), XVIRPALM_ERR_TEMPLATE_KIND);
    three[2] = slots[1].data();
    size = 100;
    EXPECT_EQ(api().MergeTemplates(nullptr, three, 3, merged.data(), &size), XVIRPALM_ERR_BUFFER_TOO_SMALL);
}

TEST_F(CApi, minimumQualityParameterRefusesPoorerFrames) {
    start();
    auto pose = xvirpalm::testing::pose_of(51, 0);
    pose.gain *= 0.6;  // dimmer: quality below the top
    auto frame = xvirpalm::testing::render(51, pose);
    Buffers b;
    ASSERT_EQ(extract(frame, 2, b), 0);
    const int quality = b.quality;
    ASSERT_GT(quality, 0);
    ASSERT_LT(quality, 100);
    ASSERT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_MIN_QUALITY, quality + 1), 0);
    EXPECT_EQ(extract(frame, 2, b), XVIRPALM_ERR_LOW_QUALITY);
    EXPECT_EQ(b.quality, quality) << "the refused frame still reports its quality";
    ASSERT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_MIN_QUALITY, quality), 0);
    EXPECT_EQ(extract(frame, 2, b), 0);
}

namespace fs = std::filesystem;

// The entries of a folder by name, sorted; the runs' folders of a debug folder are its entries.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t count_starting(const std::vector<std::string>& names, const std::string& prefix) {
    return std::size_t(std::count_if(names.begin(), names.end(),
                                     [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }));
}

fs::path fresh_folder(const std::string& what) {
    const fs::path folder = fs::temp_directory_path() / ("xvirpalm-" + what + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    return folder;
}

TEST_F(CApi, stageImagesLandInARunFolderOfTheirOwn) {
    start();
    const fs::path folder = fresh_folder("stages");
    ASSERT_EQ(api().set_debug_dir(folder.c_str()), 0);
    auto frame = presentation(50, 0);
    Buffers b;
    ASSERT_EQ(extract(frame, 1, b), 0);
    const std::vector<unsigned char> dumped(b.reg.begin(), b.reg.begin() + b.reg_size);
    const auto runs = names_in(folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].rfind("run-", 0), 0u) << runs[0];
    EXPECT_EQ(fs::status(folder / runs[0]).permissions() & fs::perms::all, fs::perms::owner_all)
        << "palm images are for their owner's eyes";
    const auto names = names_in(folder / runs[0]);
    // A second run, in the same second, of the same process, and a third by parameter 1.
    ASSERT_EQ(api().set_debug_dir(folder.c_str()), 0);
    ASSERT_EQ(extract(frame, 1, b), 0);
    ASSERT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_STAGE_DUMP, 0), 0);
    ASSERT_EQ(extract(frame, 1, b), 0);
    const std::vector<unsigned char> plain(b.reg.begin(), b.reg.begin() + b.reg_size);
    ASSERT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_STAGE_DUMP, 1), 0);
    ASSERT_EQ(api().SetParam(nullptr, XVIRPALM_PARAM_STAGE_DUMP, 1), 0) << "on while on: the same run";
    ASSERT_EQ(extract(frame, 1, b), 0);
    ASSERT_EQ(api().set_debug_dir(""), 0);
    const auto all_runs = names_in(folder);
    std::vector<std::vector<std::string>> contents;
    for (const auto& run : all_runs) contents.push_back(names_in(folder / run));
    fs::remove_all(folder);

    EXPECT_EQ(plain, dumped) << "writing the stage images changes no template";
    for (const char* stage : {"hand", "input", "roi", "enhanced", "code", "mask"}) {
        EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return n.rfind("000001-", 0) == 0 && n.find(std::string("-") + stage + ".png") != std::string::npos;
        })) << stage;
    }
    ASSERT_EQ(all_runs.size(), 3u) << "each run its own folder";
    for (const auto& run : contents) EXPECT_EQ(run, names) << "each run numbers its extractions from 1";
}

// A run writes the images of so many extractions, however many threads extract, then says once
// that it stopped and where the images are.
TEST_F(CApi, stageImagesStopAfterTheSetNumberOfExtractions) {
    const fs::path folder = fresh_folder("stage-cap");
    setenv("XVPALM_ENGINE_DEBUG_DIR", folder.c_str(), 1);
    setenv("XVPALM_ENGINE_DEBUG_MAX", "5", 1);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t k = 0; k < 4; ++k) frames.push_back(presentation(51, k));
    testing::internal::CaptureStderr();
    start();
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            auto frame = frames[std::size_t(t)];
            Buffers b;
            for (int k = 0; k < 4; ++k)
                if (extract(frame, 2, b) != 0) ++failed;
        });
    for (auto& t : threads) t.join();
    const std::string err = testing::internal::GetCapturedStderr();
    const auto runs = names_in(folder);
    ASSERT_EQ(runs.size(), 1u);
    const auto names = names_in(folder / runs[0]);
    fs::remove_all(folder);
    EXPECT_EQ(failed.load(), 0);
    const std::size_t per_extraction = count_starting(names, "000001-");
    ASSERT_GT(per_extraction, 0u);
    for (const char* extraction : {"000002-", "000003-", "000004-", "000005-"})
        EXPECT_EQ(count_starting(names, extraction), per_extraction) << extraction;
    EXPECT_EQ(names.size(), 5 * per_extraction);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("stop after 5 extractions"), std::string::npos) << err;
    EXPECT_NE(err.find((folder / runs[0]).string()), std::string::npos) << err;
}

// Disk full or the folder gone: the first image that cannot be written is named with the reason,
// once, and the run writes nothing more; the extractions go on.
TEST_F(CApi, unwritableStageImageIsSaidOnceWithTheReason) {
    start();
    auto frame = presentation(52, 0);
    struct Case {
        const char* what;
        void (*spoil)(const fs::path& run, const fs::path& next);
        int error;
    };
    const Case cases[] = {
        {"disk full", [](const fs::path&, const fs::path& next) { fs::create_symlink("/dev/full", next); }, ENOSPC},
        {"folder replaced by a file",
         [](const fs::path& run, const fs::path&) {
             fs::remove_all(run);
             std::FILE* f = std::fopen(run.c_str(), "w");
             if (f != nullptr) std::fclose(f);
         },
         ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.error == ENOSPC && !fs::exists("/dev/full")) continue;
        const fs::path folder = fresh_folder("stage-fail");
        ASSERT_EQ(api().set_debug_dir(folder.c_str()), 0);
        Buffers b;
        ASSERT_EQ(extract(frame, 1, b), 0);
        const auto runs = names_in(folder);
        ASSERT_EQ(runs.size(), 1u);
        const fs::path run = folder / runs[0];
        const auto first = names_in(run);
        ASSERT_FALSE(first.empty());
        const fs::path next = run / ("000002" + first[0].substr(6));  // the next extraction's first image
        c.spoil(run, next);
        testing::internal::CaptureStderr();
        int failed = 0;
        for (int k = 0; k < 4; ++k)
            if (extract(frame, 1, b) != 0) ++failed;
        const std::string err = testing::internal::GetCapturedStderr();
        const auto after = names_in(run);
        ASSERT_EQ(api().set_debug_dir(""), 0);
        fs::remove_all(folder);
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("\"" + next.string() + "\""), std::string::npos) << err;
        EXPECT_NE(err.find(std::strerror(c.error)), std::string::npos) << err;
        EXPECT_EQ(err.find("libpng"), std::string::npos) << err;
        if (c.error == ENOSPC) {
            EXPECT_EQ(after, first) << "nothing written after the failure";
        }
    }
}

// Counts the loops OpenCV hands to its thread pool, and runs them on the calling thread.
class CountingPool : public cv::parallel::ParallelForAPI {
public:
    std::atomic<int> loops{0};
    void parallel_for(int tasks, FN_parallel_for_body_cb_t body, void* data) override {
        ++loops;
        body(0, tasks, data);
    }
    int getThreadNum() const override { return 0; }
    int getNumThreads() const override { return 4; }
    int setNumThreads(int) override { return 4; }
    const char* getName() const override { return "counting"; }
};

// With OpenCV's pool in play, every filter of an extraction woke all of the pool's threads,
// which then spun on after it: in the live view that cost more than the extractions themselves.
// An extraction keeps OpenCV's loops on the calling thread.
TEST_F(CApi, extractionLeavesOpenCvsThreadPoolIdle) {
    const auto pool = std::make_shared<CountingPool>();
    cv::parallel::setParallelForBackend(pool);
    cv::setNumThreads(4);  // the TSan build turns the pool off for the whole test process
    cv::Mat blurred;
    cv::GaussianBlur(cv::Mat(640, 480, CV_8U, cv::Scalar(9)), blurred, cv::Size(5, 5), 0);
    ASSERT_GT(pool->loops.load(), 0) << "a filter outside an extraction uses the pool";

    start();
    auto frame = presentation(70, 0);
    Buffers b;
    pool->loops = 0;
    ASSERT_EQ(extract(frame, 1, b), 0);
    EXPECT_EQ(pool->loops.load(), 0);
}

TEST_F(CApi, roiTemplateArgumentsAreChecked) {
    ASSERT_NE(api().extract_roi_template, nullptr);
    std::vector<unsigned char> roi(100 * 100, 128), out(XVIRPALM_REG_TEMPLATE_CAPACITY);
    int size = int(out.size()), quality = -1;
    struct Case { const unsigned char* roi; int w, h, type; unsigned char* out; int* size; };
    const Case bad[] = {
        {nullptr, 100, 100, 1, out.data(), &size}, {roi.data(), 100, 100, 3, out.data(), &size},
        {roi.data(), 15, 100, 1, out.data(), &size}, {roi.data(), 100, 4097, 2, out.data(), &size},
        {roi.data(), 100, 100, 1, nullptr, &size}, {roi.data(), 100, 100, 1, out.data(), nullptr}};
    for (const auto& c : bad)
        EXPECT_EQ(api().extract_roi_template(c.roi, c.w, c.h, c.type, c.out, c.size, &quality),
                  XVIRPALM_ERR_BAD_ARGUMENT) << c.w << "x" << c.h << " type " << c.type;
    size = 100;
    EXPECT_EQ(api().extract_roi_template(roi.data(), 100, 100, 1, out.data(), &size, nullptr),
              XVIRPALM_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, int(XVIRPALM_TEMPLATE_HEADER_SIZE + 768));
    size = int(out.size());
    EXPECT_EQ(api().extract_roi_template(roi.data(), 100, 100, 1, out.data(), &size, &quality),
              XVIRPALM_ERR_BLURRED);  // a flat grey square holds no veins
    EXPECT_EQ(size, 0);
}

#ifdef XVIRPALM_HAVE_RENDER
// Regions cut out elsewhere (here: the engine's own region images from the stage folder, as a
// data set would ship them) enrol, verify and identify like frames.
TEST_F(CApi, roiTemplatesEnrolVerifyAndIdentify) {
    ASSERT_NE(api().extract_roi_template, nullptr);
    start();
    const auto folder = std::filesystem::temp_directory_path() / ("xvirpalm-roi-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    ASSERT_EQ(api().set_debug_dir(folder.c_str()), 0);
    for (std::uint32_t person : {60u, 61u})
        for (std::uint32_t k = 0; k < 4; ++k) {
            auto frame = presentation(person, k);
            Buffers b;
            ASSERT_EQ(extract(frame, 1, b), 0);
        }
    ASSERT_EQ(api().set_debug_dir(""), 0);
    std::vector<std::string> rois;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.path().filename().string().find("-roi.png") != std::string::npos) rois.push_back(e.path().string());
    std::sort(rois.begin(), rois.end());  // frame order: person 60's four, then person 61's
    ASSERT_EQ(rois.size(), 8u);
    auto template_of = [](const std::string& path, int type, int side) {
        cv::Mat roi = xvpalm::read_grey_image(path), big;
        cv::resize(roi, big, cv::Size(side, side), 0, 0, cv::INTER_CUBIC);
        std::vector<unsigned char> out(XVIRPALM_REG_TEMPLATE_CAPACITY);
        int size = int(out.size()), quality = -1;
        EXPECT_EQ(api().extract_roi_template(big.data, side, side, type, out.data(), &size, &quality), 0) << path;
        EXPECT_GT(quality, 0);
        out.resize(std::size_t(std::max(size, 0)));
        return out;
    };
    auto enrol = [&](std::size_t first) {
        std::vector<std::vector<unsigned char>> regs;
        std::vector<unsigned char*> parts;
        for (std::size_t k = 0; k < 3; ++k) regs.push_back(template_of(rois[first + k], 1, 150));
        for (auto& r : regs) parts.push_back(r.data());
        std::vector<unsigned char> merged(XVIRPALM_REG_TEMPLATE_CAPACITY);
        int merged_size = int(merged.size());
        EXPECT_EQ(api().MergeTemplates(nullptr, parts.data(), 3, merged.data(), &merged_size), 0);
        return merged;
    };
    auto palm60 = enrol(0), palm61 = enrol(4);
    auto probe60 = template_of(rois[3], 2, 200), probe61 = template_of(rois[7], 2, 200);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(api().DBClear(nullptr), 0);
    ASSERT_EQ(api().DBAdd(nullptr, "palm-60", palm60.data(), 1), 0);
    ASSERT_EQ(api().DBAdd(nullptr, "palm-61", palm61.data(), 1), 0);
    EXPECT_GE(api().Verify(nullptr, palm60.data(), probe60.data()), XVIRPALM_SCORE_THRESHOLD);
    EXPECT_LT(api().Verify(nullptr, palm60.data(), probe61.data()), XVIRPALM_SCORE_THRESHOLD);
    EXPECT_EQ(api().DBAdd(nullptr, "probe", probe60.data(), 1), XVIRPALM_ERR_TEMPLATE_KIND);
    char id[64];
    EXPECT_GE(api().DBIdentify(nullptr, probe60.data(), id, XVIRPALM_SCORE_THRESHOLD, 0), XVIRPALM_SCORE_THRESHOLD);
    EXPECT_STREQ(id, "palm-60");
    EXPECT_GE(api().DBIdentify(nullptr, probe61.data(), id, XVIRPALM_SCORE_THRESHOLD, 0), XVIRPALM_SCORE_THRESHOLD);
    EXPECT_STREQ(id, "palm-61");
}
#endif

TEST_F(CApi, concurrentIdentifyAndAddUnderLoad) {
    start();
    constexpr int kPeople = 12;
    std::vector<std::vector<unsigned char>> probes;
    for (int p = 0; p < kPeople; ++p) {
        enrol(60 + p, std::to_string(60 + p).c_str());
        probes.push_back(probe_of(60 + p));
    }
    const auto extra = enrol(90, "90");
    std::atomic<int> wrong{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 60; ++k) {
                const int p = (k + t) % kPeople;
                char id[64];
                const int score = api().DBIdentify(nullptr, probes[std::size_t(p)].data(), id, 576, 1000);
                if (score < 576 || std::to_string(60 + p) != id) ++wrong;
            }
        });
    }
    std::thread writer([&] {
        for (int k = 0; !stop; ++k) {
            const std::string id = "extra" + std::to_string(k % 20);
            if (api().DBAdd(nullptr, id.c_str(), const_cast<unsigned char*>(extra.data()), 1) != 0) ++wrong;
            if (k % 2 == 0 && api().DBDel(nullptr, id.c_str()) != 0) ++wrong;
        }
    });
    for (auto& t : threads) t.join();
    stop = true;
    writer.join();
    EXPECT_EQ(wrong.load(), 0);
}
#endif

}  // namespace
