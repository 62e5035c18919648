// tools/xvpalm-sim drives a running scanner through the control file the library watches.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sim_library.h"
#include "sim_tool.h"
#include "xvpalm/image_file.h"

using namespace palmcap_test;

namespace {

class Tool : public ScannerTest {
protected:
    int shown() {
        int rc = 0;
        capture(rc);
        EXPECT_GT(rc, 0);
        return sim().shown_person();
    }
    std::string source() {
        char text[4096] = {};
        sim().get_source(text, sizeof text);
        return text;
    }
};

TEST_F(Tool, ShowHideDemoAndReplayReachTheRunningScanner) {
    open_scanner();
    EXPECT_EQ(run_tool("show 6").exit_code, 0);
    EXPECT_EQ(shown(), 6);
    EXPECT_EQ(run_tool("hide").exit_code, 0);
    EXPECT_EQ(shown(), 0);
    EXPECT_EQ(source(), "none");
    EXPECT_EQ(run_tool("demo").exit_code, 0);
    shown();
    EXPECT_EQ(source(), "demo");

    const std::string frames = temp_dir_ + "/frames";
    std::filesystem::create_directory(frames);
    ASSERT_TRUE(xvpalm::write_image(frames + "/one.png", cv::Mat(64, 48, CV_8U, cv::Scalar(123))));
    // A relative folder is made absolute: the scanner runs in another working directory.
    const ToolRun replay = run_tool("replay '" + frames + "/../frames'");
    EXPECT_EQ(replay.exit_code, 0) << replay.output;
    shown();
    EXPECT_EQ(source(), "replay:" + frames);
}

TEST_F(Tool, ShowingTheSamePersonAgainIsANewPresentation) {
    open_scanner();
    ASSERT_EQ(run_tool("show 2").exit_code, 0);
    int rc = 0;
    std::vector<std::uint8_t> a = capture(rc);
    ASSERT_EQ(run_tool("show 2").exit_code, 0);
    std::vector<std::uint8_t> b = capture(rc);
    EXPECT_EQ(sim().shown_person(), 2);
    EXPECT_NE(a, b);
}

TEST_F(Tool, StatusReportsTheFileAndWhatItAsks) {
    ToolRun r = run_tool("status");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find(control_path_), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("not written yet"), std::string::npos) << r.output;
    ASSERT_EQ(run_tool("show 11").exit_code, 0);
    r = run_tool("status");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("subject:11"), std::string::npos) << r.output;
}

TEST_F(Tool, BadUsageChangesNothing) {
    ASSERT_EQ(run_tool("show 3").exit_code, 0);
    struct Case {
        const char* args;
        int exit_code;
    };
    for (const Case& c : {Case{"", 2}, Case{"show", 2}, Case{"show 0", 2}, Case{"show three", 2},
                          Case{"show 1 2", 2}, Case{"hide now", 2}, Case{"dance", 2},
                          Case{"replay /no/such/folder", 1}}) {
        const ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
        EXPECT_FALSE(r.output.empty()) << c.args;
    }
    std::ifstream file(control_path_);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "subject:3");
    const ToolRun help = run_tool("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("Usage: xvpalm-sim"), std::string::npos);
}

// Without XDG_RUNTIME_DIR the tool and the scanner meet in a folder of the user's own, which
// the tool makes for the user alone.
TEST_F(Tool, WithoutRuntimeDirTheFileIsInAPrivateFolderOfTheUsersOwn) {
    const std::string home = temp_dir_ + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    for (const char* name : {"XVPALM_SIM_CONTROL", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"}) unsetenv(name);
    setenv("HOME", home.c_str(), 1);
    sim().reset();
    open_scanner();
    const std::string path = home + "/.cache/xvpalm/xvpalm-sim.control";
    const ToolRun show = run_tool("show 4");
    EXPECT_EQ(show.exit_code, 0) << show.output;
    EXPECT_NE(show.output.find(path), std::string::npos) << show.output;
    EXPECT_EQ(shown(), 4);
    struct stat st {};
    ASSERT_EQ(::lstat((home + "/.cache/xvpalm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(run_tool("status").output.find(path), std::string::npos);

    // A folder others could write to is not used.
    ASSERT_EQ(::chmod((home + "/.cache/xvpalm").c_str(), 0777), 0);
    const ToolRun refused = run_tool("show 5");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("can be written by others"), std::string::npos) << refused.output;
    EXPECT_EQ(shown(), 4);
}

TEST_F(Tool, RefusesToReplaceAFileOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant a file owned by another user";
    std::ofstream(control_path_) << "subject:7\n";
    ASSERT_EQ(::chown(control_path_.c_str(), 4321, 4321), 0);
    const ToolRun r = run_tool("show 3");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("owned by uid 4321"), std::string::npos) << r.output;
    EXPECT_EQ(run_tool("status").exit_code, 1);
}

}  // namespace
