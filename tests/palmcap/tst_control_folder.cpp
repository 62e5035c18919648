// The user's own folder that holds the control file without XDG_RUNTIME_DIR: made for the user
// alone, and refused when somebody else could put a file of theirs in it; and the control file
// itself, refused when somebody else could write a line into it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "control_file.h"

using namespace xvpalm::sim;

namespace {

class ControlFolder : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "control-folder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    std::string root_;
};

TEST_F(ControlFolder, MissingFoldersAreMadeForTheUserAlone) {
    const std::string folder = root_ + "/home/.cache/xvpalm";
    EXPECT_EQ(make_private_folder(folder), "");
    EXPECT_EQ(mode_of(root_ + "/home"), 0700u);
    EXPECT_EQ(mode_of(root_ + "/home/.cache"), 0700u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(make_private_folder(folder), "") << "a second time, as it is";
    // A folder of the user's own that only the user can write to is taken as it is.
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(make_private_folder(folder), "");
}

TEST_F(ControlFolder, FolderOthersCouldWriteToOrThatIsNoFolderIsRefused) {
    const std::string shared = root_ + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    EXPECT_NE(make_private_folder(shared).find("can be written by others"), std::string::npos);

    const std::string elsewhere = root_ + "/elsewhere";
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    const std::string link = root_ + "/link";
    ASSERT_EQ(::symlink(elsewhere.c_str(), link.c_str()), 0);
    EXPECT_NE(make_private_folder(link).find("not a folder"), std::string::npos);

    const std::string file = root_ + "/file";
    std::ofstream(file) << "x";
    EXPECT_NE(make_private_folder(file).find("not a folder"), std::string::npos);
    EXPECT_NE(make_private_folder(file + "/below").find("cannot make"), std::string::npos);
}

TEST_F(ControlFolder, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a folder owned by another user";
    const std::string taken = root_ + "/taken";
    ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
    ASSERT_EQ(::chown(taken.c_str(), 4321, 4321), 0);
    EXPECT_NE(make_private_folder(taken).find("owned by uid 4321"), std::string::npos);
}

// Root writes whatever the mode says, so these hold for it as well: the mode is refused, not
// whoever could write.
TEST_F(ControlFolder, ControlFileOthersCouldWriteToIsRefusedWithItsMode) {
    struct Case {
        mode_t mode;
        bool trusted;
    };
    const Case cases[] = {{0600, true}, {0644, true}, {0400, true}, {0620, false},
                          {0602, false}, {0660, false}, {0666, false}};
    const std::string path = root_ + "/xvpalm-sim.control";
    for (const Case& c : cases) {
        std::ofstream(path) << "subject:7\nrest\n";
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const ControlFileState state = read_control_file(path);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(c.mode));
        EXPECT_TRUE(state.exists) << mode;
        EXPECT_EQ(state.trusted, c.trusted) << mode;
        EXPECT_EQ(state.first_line, c.trusted ? "subject:7" : "") << mode;
        EXPECT_EQ(state.problem, c.trusted ? "" : std::string("can be written by others (mode ") + mode + "); chmod 600 it")
            << mode;
    }
    // Writing it again makes it the user's alone.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(write_control_file(path, "subject:2"), "");
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(read_control_file(path).first_line, "subject:2");
}

TEST_F(ControlFolder, ControlFileOthersCouldWriteToIsNotAppliedUntilMadePrivate) {
    const std::string path = root_ + "/xvpalm-sim.control";
    ASSERT_EQ(write_control_file(path, "demo"), "");
    ControlFileWatch watch(path);
    std::vector<std::string> warnings;
    const auto warn = [&](const std::string& w) { warnings.push_back(w); };

    // Another user's line, in the user's file that the group can write to.
    const std::string planted = path + ".planted";
    std::ofstream(planted) << "subject:7\n";
    ASSERT_EQ(::chmod(planted.c_str(), 0664), 0);
    ASSERT_EQ(std::rename(planted.c_str(), path.c_str()), 0);
    EXPECT_EQ(watch.poll(warn), std::nullopt);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "ignoring control file " + path + ": can be written by others (mode 0664); chmod 600 it");
    EXPECT_EQ(watch.poll(warn), std::nullopt) << "told once, not at every look";
    EXPECT_EQ(warnings.size(), 1u);

    // Put right as the warning says, it counts: the line is the user's to vouch for now.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(watch.poll(warn), std::optional<std::string>("subject:7"));
    EXPECT_EQ(watch.poll(warn), std::nullopt);
    EXPECT_EQ(warnings.size(), 1u);
}

}  // namespace
