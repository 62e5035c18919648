// A camera name opens only a camera: anything that is not a character device of the video4linux
// class is refused from its stat, with the reason, and never opened. Opening a device can act on
// it (a read-write open of /dev/kmsg), so "refused when the open failed" is not good enough.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "source_check.h"
#include "source_setting.h"
#include "xvpalm/video_input.h"
#include "xvpalmcap_sim.h"

using namespace xvpalm::sim;
using xvpalm::VideoFailure;
using xvpalm::VideoInput;

namespace {

class CameraDevice : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "camera-device-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A device node of our own, mode 0: the check must not need to open it, and watching this
    // node sees only our opens, not every other process's /dev/null. Empty where nodes cannot be
    // made (not root, or a container without the right to).
    std::string make_node(const std::string& name, unsigned maj, unsigned min) {
        const std::string path = root_ + "/" + name;
        if (::mknod(path.c_str(), S_IFCHR, makedev(maj, min)) == 0) return path;
        EXPECT_EQ(errno, EPERM) << path << ": " << std::strerror(errno);
        return {};
    }
    static SourceCheck check_camera(const std::string& name) {
        const auto setting = parse_source_setting("camera:" + name);
        EXPECT_TRUE(setting) << name;
        return setting ? check_source(*setting) : SourceCheck{};
    }
    std::string root_;
};

TEST_F(CameraDevice, AnythingButAVideoDeviceIsRefusedWithItsReason) {
    const std::string file = root_ + "/video0";
    std::ofstream(file) << "not a device";
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);  // unreadable: still told from its stat
    const std::string null_link = root_ + "/by-id-null";
    ASSERT_EQ(::symlink("/dev/null", null_link.c_str()), 0);
    const std::string dangling = root_ + "/by-id-gone";
    ASSERT_EQ(::symlink((root_ + "/gone").c_str(), dangling.c_str()), 0);

    struct Case {
        std::string name;    // after "camera:"
        std::string device;  // what it names
        std::string reason;
    };
    std::vector<Case> cases = {
        {file, file, "not a character device"},
        {root_, root_, "not a character device"},
        {"/dev/null", "/dev/null", "not a video device"},
        {"/dev/zero", "/dev/zero", "not a video device"},
        {null_link, null_link, "not a video device"},  // followed, as the by-id links are
        {root_ + "/missing", root_ + "/missing", "no such device"},
        {dangling, dangling, "no such device"},
        {"9999", "/dev/video9999", "no such device"},
    };
    // Read-only to all but root: a name that were opened first would be refused for permission.
    struct stat st {};
    if (::stat("/dev/kmsg", &st) == 0) cases.push_back({"/dev/kmsg", "/dev/kmsg", "not a video device"});
    if (const std::string node = make_node("random-node", 1, 8); !node.empty())
        cases.push_back({node, node, "not a video device"});
    for (const Case& c : cases) {
        const SourceCheck check = check_camera(c.name);
        EXPECT_EQ(check.code, XVPALMCAP_E_NO_CAMERA) << c.name;
        EXPECT_EQ(check.problem, "names no camera (" + c.device + ": " + c.reason + ")") << c.name;

        VideoFailure failure;
        EXPECT_EQ(VideoInput::open_camera(c.device, 0, 0, failure), nullptr) << c.name;
        EXPECT_EQ(failure.kind, VideoFailure::Kind::NotFound) << c.name;
        EXPECT_EQ(failure.message, c.device + ": " + c.reason) << c.name;
    }
}

TEST_F(CameraDevice, RefusedNamesAreNeverOpened) {
    const std::string file = root_ + "/file";
    std::ofstream(file) << "x";
    const std::string folder = root_ + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    std::vector<std::string> names = {file, folder};
    // The devices that would do harm or mean nothing, as nodes of our own (see make_node).
    if (const std::string kmsg = make_node("kmsg", 1, 11); !kmsg.empty()) {
        names.push_back(kmsg);
        names.push_back(make_node("null", 1, 3));
        names.push_back(make_node("zero", 1, 5));
        const std::string link = root_ + "/link-to-kmsg";
        ASSERT_EQ(::symlink(kmsg.c_str(), link.c_str()), 0);
        names.push_back(link);
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0) << std::strerror(errno);
    for (const std::string& name : names)
        ASSERT_GE(::inotify_add_watch(watch, name.c_str(), IN_OPEN), 0) << name << ": " << std::strerror(errno);

    for (const std::string& name : names) {
        EXPECT_FALSE(check_camera(name).ok()) << name;
        VideoFailure failure;
        EXPECT_EQ(VideoInput::open_camera(name, 0, 0, failure), nullptr) << name;
        // An open's event is queued before open() returns: nothing to wait for.
        alignas(inotify_event) char events[4096];
        EXPECT_LT(::read(watch, events, sizeof events), 0) << name << " was opened";
        EXPECT_EQ(errno, EAGAIN) << name;
    }
    ::close(watch);
}

TEST_F(CameraDevice, NodeOfTheVideoClassPassesWhateverItsMinor) {
    // No such camera need be plugged in: the check says yes from the node alone, and the V4L2
    // query that follows is what finds whether anybody is there. 300 is past the 8 bits that
    // the oldest encoding of a device number held.
    for (const unsigned minor : {0u, 250u, 300u}) {
        const std::string node = make_node("video" + std::to_string(minor), 81, minor);
        if (node.empty()) GTEST_SKIP() << "device nodes cannot be made here (root only)";
        EXPECT_EQ(xvpalm::check_camera_device(node).kind, VideoFailure::Kind::None) << node;
    }
}

}  // namespace
