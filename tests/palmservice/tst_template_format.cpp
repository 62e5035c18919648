#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crc32.h"
#include "template_format.h"

namespace xvirpalm {
namespace {

VeinCode random_code(unsigned seed) {
    std::mt19937_64 rng(seed);
    VeinCode c;
    for (int p = 0; p < VeinCode::kPlanes; ++p)
        for (int y = 0; y < VeinCode::kRows; ++y) {
            c.code[p][y] = rng() & VeinCode::kRowMask;
            c.valid[p][y] = (rng() | rng()) & VeinCode::kRowMask;
        }
    return c;
}

std::vector<std::uint8_t> written(const Template& t) {
    std::vector<std::uint8_t> bytes(template_size());
    EXPECT_EQ(write_template(t, bytes.data(), bytes.size()), template_size());
    return bytes;
}

void reseal(std::vector<std::uint8_t>& bytes) {
    std::memset(bytes.data() + 28, 0, 4);
    const std::uint32_t crc = crc32(bytes.data(), bytes.size());
    for (int i = 0; i < 4; ++i) bytes[28 + i] = std::uint8_t(crc >> (8 * i));
}

TEST(TemplateFormat, roundTripKeepsEverything) {
    Template t;
    t.kind = TemplateKind::registration;
    t.merged = true;
    t.quality = 77;
    t.code = random_code(1);
    const auto bytes = written(t);
    Template back;
    ASSERT_EQ(read_template(bytes.data(), bytes.size(), back), XVIRPALM_OK);
    EXPECT_EQ(back.kind, t.kind);
    EXPECT_TRUE(back.merged);
    EXPECT_EQ(back.quality, 77);
    EXPECT_TRUE(back.code == t.code);
}

TEST(TemplateFormat, isCompact) {
    EXPECT_LT(template_size(), 4096u);
    EXPECT_LE(template_size(), 27120u);  // the program's comparison buffer
}

TEST(TemplateFormat, refusesTooSmallBuffer) {
    Template t;
    std::vector<std::uint8_t> bytes(template_size() - 1);
    EXPECT_EQ(write_template(t, bytes.data(), bytes.size()), 0u);
}

TEST(TemplateFormat, refusesGarbageAndMismatches) {
    Template t;
    t.code = random_code(2);
    const auto good = written(t);
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        std::size_t available;
        XvIRPalmError expected;
    };
    const std::size_t n = template_size();
    const std::vector<Case> cases = {
        {"never filled", [](auto& b) { std::fill(b.begin(), b.end(), 0); }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"flipped payload byte", [](auto& b) { b[100] ^= 0x10; }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"flipped last byte", [n](auto& b) { b[n - 1] ^= 0x01; }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"flipped quality", [](auto& b) { b[24] ^= 0x01; }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"flipped settings hash", [](auto& b) { b[17] ^= 0x01; }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"bad magic", [](auto& b) { b[0] = 'Y'; }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"unknown kind", [](auto& b) { b[6] = 3; reseal(b); }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"other settings", [](auto& b) { b[16] ^= 0xFF; reseal(b); }, n, XVIRPALM_ERR_SETTINGS_MISMATCH},
        {"other version", [](auto& b) { b[4] = 2; reseal(b); }, n, XVIRPALM_ERR_SETTINGS_MISMATCH},
        {"other region size", [](auto& b) { b[8] ^= 0x01; reseal(b); }, n, XVIRPALM_ERR_SETTINGS_MISMATCH},
        {"other grid", [](auto& b) { b[10] += 1; reseal(b); }, n, XVIRPALM_ERR_SETTINGS_MISMATCH},
        {"other wavelength", [](auto& b) { b[14] ^= 0x01; reseal(b); }, n, XVIRPALM_ERR_SETTINGS_MISMATCH},
        {"valid cells miscounted", [](auto& b) { b[26] ^= 0x01; reseal(b); }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"payload size off by one", [](auto& b) { b[20] -= 1; reseal(b); }, n, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"truncated", [](auto&) {}, n - 1, XVIRPALM_ERR_INVALID_TEMPLATE},
        {"header only", [](auto&) {}, 32, XVIRPALM_ERR_INVALID_TEMPLATE},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        c.spoil(bytes);
        Template out;
        EXPECT_EQ(read_template(bytes.data(), c.available, out), c.expected) << c.what;
    }
}

// Every value of the parameters header either shapes templates, and so is in the settings
// they carry, or is named here as one that does not: a new setting cannot be left out of the
// hash by oversight, and a template cut with other detection settings is refused.
TEST(TemplateFormat, settingsHashCoversEverySettingThatShapesTemplates) {
    const std::set<std::string> not_shaping_templates = {
        // which frames are taken at all
        "kMinFrameSide", "kMaxFrameSide", "kMaxFramePixels", "kMinRoiInputSide", "kMaxRoiInputSide",
        // refusals: a palm is coded the same way or not at all
        "kMinHandContrast", "kMinHandAreaShare", "kMinPalmBrightness", "kMinPalmRadiusShare",
        "kBorderTouch", "kMaxOpenArcDeg", "kMaxRoiOffHandShare", "kMaxSaturatedShare", "kMinValidShareLeft",
        "kFineBandSigmas", "kVeinBandSigmas", "kMinFineShare", "kFineShareForFullQuality",
        "kMinRegionContrast", "kDefaultMinQuality", "kMergeMaxDistance",
        // the outline drawn for the user, not the square coded
        "kRoiMinShrink",
        // derived from settings in the hash
        "kGridCols", "kGridRows", "kGaborScaleCount",
        // matching and search, done afresh on every comparison
        "kMaxShift", "kExtraShiftAlongHand", "kRotationSteps", "kRotationStepDeg", "kScaleStep", "kFarScale",
        "kTurnCost", "kScaleCost",
        "kCodeTransforms", "kTransformCount", "kIdentityTransform", "kMinOverlapShare",
        "kCoherenceReference", "kFreedomRange", "kFreedomPivot",
        "kThresholdDistance", "kZeroScoreDistance", "kDefaultShortlist", "kMaxShortlist",
        "kShortCodeStride", "kShortCodeShift", "kRefinedShare", "kMinRefined", "kMaxSearchThreads",
        "kDefaultSearchThreadsCap", "kMinEntriesPerSearchThread",
    };
    std::ifstream header(XVIRPALM_PARAMS_HEADER);
    ASSERT_TRUE(header) << XVIRPALM_PARAMS_HEADER;
    std::stringstream text;
    text << header.rdbuf();
    const std::string source = text.str();
    const std::string hashed = " " + settings_text();
    const std::regex declaration(R"(inline\s+constexpr\s+[\w:]+\s+(k\w+))");
    std::set<std::string> declared;
    for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
        const std::string name = (*it)[1];
        declared.insert(name);
        const bool in_hash = hashed.find(" " + name + "=") != std::string::npos;
        EXPECT_NE(in_hash, not_shaping_templates.count(name) == 1)
            << name << (in_hash ? " is hashed and listed as not shaping templates"
                                : " is neither hashed nor listed as not shaping templates");
    }
    EXPECT_GT(declared.size(), 50u) << "the header's declarations were not found";
    for (const auto& name : not_shaping_templates)
        EXPECT_EQ(declared.count(name), 1u) << name << " is no longer in the parameters header";
}

TEST(Crc32, matchesTheStandardCheckValue) {
    const char* text = "123456789";
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
}

// Where the CPU folds by carry-less multiplication (64 bytes and more), every length, every
// starting register and every tail gives the table's CRC.
TEST(Crc32, foldedCrcIsTheTablesOnEveryLength) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> bytes(1100);
    for (auto& b : bytes) b = std::uint8_t(rng());
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        const std::uint32_t start = rng();
        ASSERT_EQ(crc32(bytes.data(), n, start), crc32_by_table(bytes.data(), n, start)) << n << " bytes";
    }
}

}  // namespace
}  // namespace xvirpalm
