// The user's own folder that holds the control file without XDG_RUNTIME_DIR: made for the user
// alone, and refused when somebody else could put a file of theirs in it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace
