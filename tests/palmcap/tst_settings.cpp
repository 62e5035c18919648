// Reading the simulator's settings: the forms of source, size and rate, and the fallback with
// one warning line for each unreadable variable.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "settings.h"
#include "source_setting.h"
#include "text.h"

using namespace xvpalm::sim;

namespace {

TEST(SourceSettingText, ParsesEveryFormAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<std::string> canonical;
    };
    const Case cases[] = {
        {"demo", "demo"}, {" none ", "none"}, {"subject:7", "subject:7"},
        {"subject: 12", "subject:12"}, {"subject:4294967295", "subject:4294967295"},
        {"replay:/data/frames", "replay:/data/frames"}, {"replay: /a b/c ", "replay:/a b/c"},
        {"subject:0", std::nullopt}, {"subject:", std::nullopt}, {"subject:-1", std::nullopt},
        {"subject:4294967296", std::nullopt}, {"subject:3x", std::nullopt},
        {"replay:", std::nullopt}, {"Demo", std::nullopt}, {"", std::nullopt},
        {"show 3", std::nullopt},
        {"video:/clips/hand.avi", "video:/clips/hand.avi"}, {"video: clip one.mp4 ", "video:clip one.mp4"},
        {"video:", std::nullopt}, {"camera:0", "camera:0"}, {"camera: 12", "camera:12"},
        {"camera:007", "camera:7"}, {"camera:/dev/video2", "camera:/dev/video2"},
        {"camera:/dev/v4l/by-id/usb-cam-video-index0", "camera:/dev/v4l/by-id/usb-cam-video-index0"},
        {"camera:", std::nullopt}, {"camera:-1", std::nullopt}, {"camera:10000", std::nullopt},
        {"camera:video0", std::nullopt}, {"camera:0x", std::nullopt},
        // A synthetic source may name its difficulty; a path keeps its commas.
        {"demo,hard", "demo,hard"}, {"subject:5 , easy", "subject:5,easy"},
        {"subject:5,realistic", "subject:5,realistic"}, {"replay:/a,hard", "replay:/a,hard"},
        {"subject:5,hrad", std::nullopt}, {"demo,", std::nullopt}, {"none,hard", std::nullopt},
        {"subject:,hard", std::nullopt}, {"demo,easy,hard", std::nullopt},
        {"video:/clips/a,hard.avi", "video:/clips/a,hard.avi"}, {"camera:0,hard", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto setting = parse_source_setting(c.text);
        ASSERT_EQ(setting.has_value(), c.canonical.has_value()) << c.text;
        if (setting) {
            EXPECT_EQ(setting->text(), *c.canonical) << c.text;
        }
    }
    EXPECT_EQ(parse_source_setting("subject:5,easy")->difficulty, xvpalm::render::Difficulty::easy);
    EXPECT_FALSE(parse_source_setting("subject:5")->difficulty.has_value());
    EXPECT_EQ(parse_source_setting("replay:/a,hard")->folder, "/a,hard");
}

TEST(SourceSettingText, CameraByNumberOrPathNamesItsDevice) {
    EXPECT_EQ(parse_source_setting("camera:3")->camera_device(), "/dev/video3");
    EXPECT_EQ(parse_source_setting("camera:/dev/video3")->camera_device(), "/dev/video3");
}

TEST(FrameSizeText, AcceptsAnySizeUpToTheLimit) {
    EXPECT_EQ(parse_frame_size("480x640")->width, 480);
    EXPECT_EQ(parse_frame_size("481X640")->width, 481);
    EXPECT_EQ(parse_frame_size("0x0")->height, 0);
    EXPECT_EQ(parse_frame_size(" 1100 x 1000 ")->height, 1000);
    EXPECT_EQ(parse_frame_size("16384x1")->width, 16384);
    for (const char* bad : {"", "480", "480x", "x640", "480*640", "-1x5", "16385x1", "4.5x3", "480x640x1"})
        EXPECT_FALSE(parse_frame_size(bad).has_value()) << bad;
}

TEST(FpsText, AcceptsZeroToAThousand) {
    EXPECT_EQ(*parse_fps("30"), 30.0);
    EXPECT_EQ(*parse_fps("0"), 0.0);
    EXPECT_EQ(*parse_fps(" 12.5 "), 12.5);
    for (const char* bad : {"", "fast", "-1", "1001", "nan", "inf", "30fps"})
        EXPECT_FALSE(parse_fps(bad).has_value()) << bad;
}

TEST(WarningExcerpt, QuotesEscapesWhatIsNotPrintableAndCutsLongText) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"show me 5", "\"show me 5\""},
        {"", "\"\""},
        {std::string("a\0b", 3), "\"a\\x00b\""},
        {"\x1b]0;title\x07\x1b[31m", "\"\\x1b]0;title\\x07\\x1b[31m\""},
        {"say \"hi\" \\ bye\t", "\"say \\x22hi\\x22 \\x5c bye\\x09\""},
        {"\xe6\x89\x8b\xff\x7f", "\"\\xe6\\x89\\x8b\\xff\\x7f\""},
        {std::string(80, 'a'), "\"" + std::string(80, 'a') + "\""},
        {std::string(4096, 'a'), "\"" + std::string(80, 'a') + "\"... (4096 bytes)"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted_excerpt(c.text), c.shown) << c.shown;
}

struct Env {
    std::map<std::string, std::string> values;
    std::vector<std::string> warnings;

    // `problem`: what the scanner would say about any source that names a file, folder or device.
    Settings read(const std::string& problem = "") {
        return read_settings(
            [this](const char* name) -> const char* {
                const auto it = values.find(name);
                return it == values.end() ? nullptr : it->second.c_str();
            },
            [problem](const SourceSetting&) { return problem; },
            [this](const std::string& line) { warnings.push_back(line); });
    }
};

TEST(SettingsFromEnvironment, DefaultsWhenNothingIsSet) {
    Env env;
    env.values["XDG_RUNTIME_DIR"] = "/run/user/1234";
    const Settings s = env.read();
    EXPECT_EQ(s.source.kind, SourceSetting::Kind::Demo);
    EXPECT_EQ(s.size.width, 480);
    EXPECT_EQ(s.size.height, 640);
    EXPECT_FALSE(s.size_given);  // a video or camera then plays at its own size
    EXPECT_EQ(s.fps, 30.0);
    EXPECT_TRUE(s.faults.empty());
    EXPECT_EQ(s.control_path, "/run/user/1234/xvpalm-sim.control");
    EXPECT_EQ(s.difficulty, xvpalm::render::Difficulty::realistic);
    EXPECT_TRUE(env.warnings.empty());
}

// Not a fixed name in /tmp, which another user could make first and so lock the owner out.
TEST(SettingsFromEnvironment, ControlFileWithoutRuntimeDirIsInAFolderOfTheUsersOwn) {
    Env env;
    env.values["HOME"] = "/home/u";
    EXPECT_EQ(env.read().control_path, "/home/u/.cache/xvpalm/xvpalm-sim.control");
    env.values["XDG_CACHE_HOME"] = "relative/cache";  // not absolute: ignored, as XDG says
    EXPECT_EQ(env.read().control_path, "/home/u/.cache/xvpalm/xvpalm-sim.control");
    env.values["XDG_CACHE_HOME"] = "/var/cache/u";
    EXPECT_EQ(env.read().control_path, "/var/cache/u/xvpalm/xvpalm-sim.control");
    env.values["XVPALM_SIM_CONTROL"] = "/x/y.control";
    EXPECT_EQ(env.read().control_path, "/x/y.control");
    // Without HOME, the home folder the user database gives.
    Env bare;
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(bare.read().control_path, std::string(user->pw_dir) + "/.cache/xvpalm/xvpalm-sim.control");
}

TEST(SettingsFromEnvironment, ReadableValuesAreTaken) {
    Env env;
    env.values = {{"XVPALM_SIM_SOURCE", "subject:9"}, {"XVPALM_SIM_SIZE", "1100x1000"},
                  {"XVPALM_SIM_FPS", "0"}, {"XVPALM_SIM_FAULTS", "palmSensorInit=-3*1"},
                  {"XVPALM_SIM_DIFFICULTY", " hard "}};
    const Settings s = env.read();
    EXPECT_EQ(s.source.text(), "subject:9");
    EXPECT_EQ(s.difficulty, xvpalm::render::Difficulty::hard);
    EXPECT_EQ(s.size.width, 1100);
    EXPECT_TRUE(s.size_given);
    EXPECT_EQ(s.fps, 0.0);
    EXPECT_EQ(s.faults.size(), 1u);
    EXPECT_TRUE(env.warnings.empty());
}

TEST(SettingsFromEnvironment, EachUnreadableValueGivesOneLineNamingItAndTheDefault) {
    struct Case {
        const char* variable;
        const char* value;
        const char* default_text;
    };
    for (const Case& c : {Case{"XVPALM_SIM_SOURCE", "subject:zero", "demo"},
                          Case{"XVPALM_SIM_SIZE", "big", "480x640"},
                          Case{"XVPALM_SIM_FPS", "-5", "30"},
                          Case{"XVPALM_SIM_FAULTS", "palmSensorInit=", "no faults"},
                          Case{"XVPALM_SIM_DIFFICULTY", "Easy", "realistic"}}) {
        Env env;
        env.values[c.variable] = c.value;
        const Settings s = env.read();
        ASSERT_EQ(env.warnings.size(), 1u) << c.variable;
        const std::string& line = env.warnings[0];
        EXPECT_NE(line.find(c.variable), std::string::npos) << line;
        EXPECT_NE(line.find(c.value), std::string::npos) << line;
        EXPECT_NE(line.find(std::string("using ") + c.default_text), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(s.source.kind, SourceSetting::Kind::Demo);
        EXPECT_EQ(s.size.width, 480);
        EXPECT_EQ(s.fps, 30.0);
        EXPECT_TRUE(s.faults.empty());
        EXPECT_EQ(s.difficulty, xvpalm::render::Difficulty::realistic);
    }
}

// A stand-in demo would show synthetic people to somebody who asked for a camera or a video:
// the source is kept, so that the scanner refuses to open on it, and the line says why.
TEST(SettingsFromEnvironment, SourceThatCannotBeShownIsKeptSayingWhy) {
    for (const char* source : {"replay:/nowhere", "video:/nowhere.avi", "camera:9"}) {
        Env env;
        env.values["XVPALM_SIM_SOURCE"] = source;
        const Settings s = env.read("names nothing there");
        EXPECT_EQ(s.source.text(), source);
        ASSERT_EQ(env.warnings.size(), 1u) << source;
        const std::string& line = env.warnings[0];
        EXPECT_NE(line.find(std::string("XVPALM_SIM_SOURCE=\"") + source + "\" names nothing there"),
                  std::string::npos) << line;
        EXPECT_NE(line.find("the scanner does not open"), std::string::npos) << line;
        EXPECT_EQ(line.find("using demo"), std::string::npos) << line;
    }
}

}  // namespace
