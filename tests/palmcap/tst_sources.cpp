// What the scanner shows: replayed files, a chosen person, an empty scanner, changes through
// the control file, and the frame rate.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include <opencv2/imgproc.hpp>

#include "sim_library.h"
#include "xvpalm/image_file.h"

using namespace palmcap_test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kW = 480;
constexpr int kH = 640;

class Sources : public ScannerTest {
protected:
    int capture_person() {
        int rc = 0;
        capture(rc);
        EXPECT_EQ(rc, kW * kH);
        return sim().shown_person();
    }
};

// ---- replay -------------------------------------------------------------------------------------

class Replay : public Sources {
protected:
    void SetUp() override {
        Sources::SetUp();
        folder_ = temp_dir_ + "/frames";
        std::filesystem::create_directory(folder_);
        // Written out of order, in several formats and sizes, among things that are no images.
        write("b.png", cv::Mat(30, 40, CV_8U, cv::Scalar(100)));
        write("a.bmp", cv::Mat(48, 64, CV_8U, cv::Scalar(50)));
        write("c.PGM", cv::Mat(50, 100, CV_8U, cv::Scalar(150)));
        write("d.jpeg", cv::Mat(1280, 960, CV_8UC3, cv::Scalar(0, 0, 255)));  // red, large
        std::ofstream(folder_ + "/notes.txt") << "not an image\n";
        std::filesystem::create_directory(folder_ + "/e.png");
    }
    void write(const std::string& name, const cv::Mat& image) {
        ASSERT_TRUE(xvpalm::write_image(folder_ + "/" + name, image));
    }
    cv::Mat next_frame(int w = kW, int h = kH) {
        int rc = 0;
        frame_ = capture(rc);
        EXPECT_EQ(rc, w * h);
        return cv::Mat(h, w, CV_8U, frame_.data());
    }
    std::string folder_;
    std::vector<std::uint8_t> frame_;
};

TEST_F(Replay, FilesInNameOrderLooped) {
    ASSERT_EQ(sim().set_source(("replay:" + folder_).c_str()), 0);
    open_scanner();
    // a, b, c, d, then a again. The red JPEG turns into its grey level (0.299 * 255).
    const int expected[] = {50, 100, 150, 76, 50, 100};
    for (int level : expected) {
        const cv::Mat f = next_frame();
        EXPECT_NEAR(f.at<std::uint8_t>(kH / 2, kW / 2), level, 3);
    }
    EXPECT_EQ(sim().shown_person(), 0);
    EXPECT_EQ(source_text(), "replay:" + folder_);
}

TEST_F(Replay, ImageIsScaledToFitKeepingItsAspectAndCentredOnBlack) {
    ASSERT_EQ(sim().set_source(("replay:" + folder_).c_str()), 0);
    open_scanner();
    // a.bmp, 64x48: scaled 7.5 times to 480x360, rows 140..499.
    cv::Mat f = next_frame();
    EXPECT_EQ(f.at<std::uint8_t>(139, 240), 0);
    EXPECT_EQ(f.at<std::uint8_t>(140, 240), 50);
    EXPECT_EQ(f.at<std::uint8_t>(499, 0), 50);
    EXPECT_EQ(f.at<std::uint8_t>(499, 479), 50);
    EXPECT_EQ(f.at<std::uint8_t>(500, 240), 0);
    next_frame();  // b.png
    // c.PGM, 100x50: 480x240, rows 200..439.
    f = next_frame();
    EXPECT_EQ(f.at<std::uint8_t>(199, 240), 0);
    EXPECT_EQ(f.at<std::uint8_t>(200, 240), 150);
    EXPECT_EQ(f.at<std::uint8_t>(439, 240), 150);
    EXPECT_EQ(f.at<std::uint8_t>(440, 240), 0);
    // d.jpeg has the frame's own aspect (3:4): it fills the frame.
    f = next_frame();
    EXPECT_NEAR(f.at<std::uint8_t>(0, 0), 76, 3);
    EXPECT_NEAR(f.at<std::uint8_t>(kH - 1, kW - 1), 76, 3);
}

TEST_F(Replay, FitsOddAndLandscapeFrameSizes) {
    ASSERT_EQ(sim().set_source(("replay:" + folder_).c_str()), 0);
    open_scanner();
    ASSERT_EQ(sim().set_size(481, 640), 0);
    cv::Mat f = next_frame(481, 640);  // a: 7.52 times, 481x361
    EXPECT_EQ(f.at<std::uint8_t>(320, 0), 50);
    EXPECT_EQ(f.at<std::uint8_t>(320, 480), 50);
    ASSERT_EQ(sim().set_size(640, 480), 0);
    f = next_frame(640, 480);  // b.png, 40x30: exactly 16 times
    EXPECT_EQ(f.at<std::uint8_t>(0, 0), 100);
    EXPECT_EQ(f.at<std::uint8_t>(479, 639), 100);
}

TEST_F(Replay, FolderWithoutImagesIsRefusedAndTheSourceKept) {
    const std::string empty = temp_dir_ + "/empty";
    std::filesystem::create_directory(empty);
    std::ofstream(empty + "/readme.md") << "x";
    ASSERT_EQ(sim().set_source("subject:3"), 0);
    EXPECT_EQ(sim().set_source(("replay:" + empty).c_str()), XVPALMCAP_E_NO_IMAGES);
    EXPECT_EQ(sim().set_source("replay:/no/such/folder"), XVPALMCAP_E_NO_IMAGES);
    const std::string broken = temp_dir_ + "/broken";
    std::filesystem::create_directory(broken);
    std::ofstream(broken + "/a.png") << "this is no PNG";
    std::ofstream(broken + "/b.jpg") << "nor this a JPEG";
    EXPECT_EQ(sim().set_source(("replay:" + broken).c_str()), XVPALMCAP_E_NO_IMAGES);
    EXPECT_EQ(sim().set_source("replay:"), XVPALMCAP_E_MALFORMED);
    EXPECT_EQ(sim().set_source("subject:0"), XVPALMCAP_E_MALFORMED);
    EXPECT_EQ(sim().set_source(nullptr), XVPALMCAP_E_NULL_ARGUMENT);
    EXPECT_EQ(source_text(), "subject:3");
}

TEST_F(Replay, UndecodableFileIsPassedOver) {
    std::ofstream(folder_ + "/0.png") << "this is no PNG";
    ASSERT_EQ(sim().set_source(("replay:" + folder_).c_str()), 0);
    open_scanner();
    // 0.png comes first; its turn shows the next readable file instead.
    EXPECT_EQ(next_frame().at<std::uint8_t>(kH / 2, kW / 2), 50);
    EXPECT_EQ(next_frame().at<std::uint8_t>(kH / 2, kW / 2), 50);
    EXPECT_EQ(next_frame().at<std::uint8_t>(kH / 2, kW / 2), 100);
}

// Chosen in the environment, a folder that cannot be replayed used to become the demo (or an
// empty scanner when nothing in it decoded), which an operator took for the folder. Now the
// scanner is there but does not open, standard error says why, and a good source chosen through
// the control file opens at the next try.
TEST_F(Replay, FolderFromTheEnvironmentThatCannotBeReplayedFailsTheOpenSayingWhy) {
    const std::string broken = temp_dir_ + "/broken";
    std::filesystem::create_directory(broken);
    std::ofstream(broken + "/a.png") << "this is no PNG";
    std::ofstream(broken + "/b.bmp") << "nor this a BMP";
    struct Case {
        std::string folder;
        std::string says;
    };
    for (const Case& c : {Case{temp_dir_ + "/missing", "no image files"},
                          Case{broken, "none of its 2 image files decodes; " + broken + "/a.png"}}) {
        testing::internal::CaptureStderr();
        restart({{"XVPALM_SIM_SOURCE", "replay:" + c.folder}});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("XVPALM_SIM_SOURCE=\"replay:" + c.folder + "\""), std::string::npos) << err;
        EXPECT_EQ(err.find("using demo"), std::string::npos) << err;
        EXPECT_EQ(source_text(), "replay:" + c.folder);

        ASSERT_EQ(sim().Init(), 0);
        EXPECT_EQ(sim().GetCount(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(sim().Open(0), nullptr) << c.folder;
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cannot open the scanner: replay folder " + c.folder + ": " + c.says),
                  std::string::npos) << err;
        EXPECT_EQ(sim().Open(0), nullptr) << "a second try stays closed";

        write_control(control_path_, "replay:" + folder_);
        handle_ = sim().Open(0);
        ASSERT_NE(handle_, nullptr) << c.folder;
        EXPECT_EQ(next_frame().at<std::uint8_t>(kH / 2, kW / 2), 50);
    }
}

// Files broken after the folder was chosen: the next open fails instead of replaying nothing.
TEST_F(Replay, FolderWhoseFilesStoppedDecodingBeforeTheOpenFailsIt) {
    const std::string folder = temp_dir_ + "/one";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(xvpalm::write_image(folder + "/a.png", cv::Mat(30, 40, CV_8U, cv::Scalar(100))));
    ASSERT_EQ(sim().set_source(("replay:" + folder).c_str()), 0);
    std::ofstream(folder + "/a.png", std::ios::trunc) << "no longer a PNG";
    ASSERT_EQ(sim().Init(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sim().Open(0), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot open the scanner: replay folder " + folder + ": " + folder + "/a.png"),
              std::string::npos) << err;
}

// Entries named like images that are no regular files are left out of the loop, as ever, but
// no longer silently.
TEST_F(Replay, EntriesThatAreNoRegularFilesAreLeftOutWithAWarningEach) {
    ASSERT_EQ(::mkfifo((folder_ + "/f.png").c_str(), 0600), 0);  // nobody ever writes to it
    std::filesystem::create_symlink("/dev/zero", folder_ + "/g.png");
    testing::internal::CaptureStderr();
    ASSERT_EQ(sim().set_source(("replay:" + folder_).c_str()), 0);
    open_scanner();
    const int expected[] = {50, 100, 150, 76, 50, 100};
    for (int level : expected) EXPECT_NEAR(next_frame().at<std::uint8_t>(kH / 2, kW / 2), level, 3);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string passed = "libxvpalmcap: passing over replay file " + folder_;
    EXPECT_EQ(err, passed + "/e.png: is a folder, not a regular file\n" +
                   passed + "/f.png: is a FIFO, not a regular file\n" +
                   passed + "/g.png: is a character device, not a regular file\n");
}

// A PNG header and nothing more, claiming 100000 x 100000 pixels (40 GB of grey).
void write_absurd_png(const std::string& path) {
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
    };
    std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << be32(13) << "IHDR"
                                          << be32(100000) << be32(100000) << std::string("\x08\0\0\0\0", 5)
                                          << be32(0);
}

struct Replacement {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* warning;
};
void PrintTo(const Replacement& r, std::ostream* os) { *os << r.name; }

class ReplayedFileReplaced : public Replay, public testing::WithParamInterface<Replacement> {};

// b.png is swapped for something else after the folder was listed, before its turn. A FIFO
// without a writer blocked the capture inside the image reader for good (and every call after
// it); now its turn shows the next file, with one warning naming it.
TEST_P(ReplayedFileReplaced, IsPassedOverWithOneWarningAndTheCaptureGoesOn) {
    ASSERT_EQ(sim().set_source(("replay:" + folder_).c_str()), 0);
    open_scanner();
    EXPECT_EQ(next_frame().at<std::uint8_t>(kH / 2, kW / 2), 50);  // a.bmp: listed and playing
    const std::string b = folder_ + "/b.png";
    ASSERT_TRUE(std::filesystem::remove(b));
    GetParam().make(b);

    // Captures run here; should they still block after a generous while, the reader waits for
    // a writer to the FIFO, and the watchdog gives it one, which closes at once, so the test
    // fails instead of hanging.
    std::promise<void> captured;
    auto watchdog = std::async(std::launch::async, [b, done = captured.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return false;
        const int writer = ::open(b.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        return true;
    });
    testing::internal::CaptureStderr();
    std::vector<int> levels;
    for (int k = 0; k < 5; ++k) levels.push_back(next_frame().at<std::uint8_t>(kH / 2, kW / 2));
    captured.set_value();
    EXPECT_FALSE(watchdog.get()) << "the capture blocked on " << b;
    const std::string err = testing::internal::GetCapturedStderr();
    // b's turn shows c, and so does c's own; then d, a, and b's turn again.
    const int expected[] = {150, 150, 76, 50, 150};
    ASSERT_EQ(levels.size(), std::size(expected));
    for (std::size_t k = 0; k < levels.size(); ++k) EXPECT_NEAR(levels[k], expected[k], 3) << k;
    EXPECT_EQ(err, "libxvpalmcap: passing over replay file " + b + ": " + GetParam().warning + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Replay, ReplayedFileReplaced,
    testing::Values(
        Replacement{"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                    "is a FIFO, not a regular file"},
        Replacement{"folder", [](const std::string& p) { std::filesystem::create_directory(p); },
                    "is a folder, not a regular file"},
        Replacement{"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
                    "is a character device, not a regular file"},
        Replacement{"absurd_size", write_absurd_png,
                    "is 100000 x 100000 pixels, more than the 64 Mi pixels an image may have"}),
    [](const testing::TestParamInfo<Replacement>& info) { return std::string(info.param.name); });

TEST_F(Sources, RealNearInfraredFramesReplayFitted) {
    const std::string dir = XVPALM_NIR_DATA_DIR;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no real frames at " << dir;
    ASSERT_EQ(sim().set_source(("replay:" + dir).c_str()), 0);
    open_scanner();
    int rc = 0;
    std::vector<std::uint8_t> frame = capture(rc);
    ASSERT_EQ(rc, kW * kH);
    const cv::Mat f(kH, kW, CV_8U, frame.data());
    // The first file, 640x480, shrunk to 480x360 between black bands.
    const cv::Mat original = xvpalm::read_grey_image(dir + "/1100_1.bmp");
    ASSERT_FALSE(original.empty());
    cv::Mat expected;
    cv::resize(original, expected, cv::Size(480, 360), 0, 0, cv::INTER_AREA);
    cv::Mat diff;
    cv::absdiff(f(cv::Rect(0, 140, 480, 360)), expected, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0);
    EXPECT_EQ(cv::countNonZero(f(cv::Rect(0, 0, 480, 140))), 0);
    EXPECT_EQ(cv::countNonZero(f(cv::Rect(0, 500, 480, 140))), 0);
    xvpalm::write_image("/tmp/palmcap-replayed-real-frame.png", f);
}

// ---- synthetic sources ----------------------------------------------------------------------------

TEST_F(Sources, SubjectFromTheEnvironmentAndThenByControlCall) {
    restart({{"XVPALM_SIM_SOURCE", "subject:5"}});
    open_scanner();
    EXPECT_EQ(capture_person(), 5);
    EXPECT_EQ(source_text(), "subject:5");
    ASSERT_EQ(sim().set_source("subject:6"), 0);
    EXPECT_EQ(capture_person(), 6);
    ASSERT_EQ(sim().set_source("none"), 0);
    int rc = 0;
    std::vector<std::uint8_t> frame = capture(rc);
    EXPECT_EQ(sim().shown_person(), 0);
    const cv::Mat f(kH, kW, CV_8U, frame.data());
    EXPECT_LT(cv::mean(f)[0], 30.0);
}

TEST_F(Sources, SettingTheSameSubjectAgainPresentsANewPose) {
    restart({{"XVPALM_SIM_SOURCE", "subject:2"}});
    open_scanner();
    int rc = 0;
    std::vector<std::uint8_t> a = capture(rc);
    ASSERT_EQ(sim().set_source("subject:2"), 0);
    std::vector<std::uint8_t> b = capture(rc);
    cv::Mat diff;
    cv::absdiff(cv::Mat(kH, kW, CV_8U, a.data()), cv::Mat(kH, kW, CV_8U, b.data()), diff);
    EXPECT_GT(cv::mean(diff)[0], 8.0);
}

// The source's own word wins over XVPALM_SIM_DIFFICULTY, which wins over the default
// (realistic). After a restart the scanner counts presentations from the start again, so the
// same difficulty gives the same pose.
TEST_F(Sources, DifficultyComesFromTheSourceWordThenTheEnvironment) {
    auto first_frame = [&](const std::map<std::string, std::string>& env) {
        restart(env);
        open_scanner();
        int rc = 0;
        std::vector<std::uint8_t> frame = capture(rc);
        EXPECT_EQ(rc, kW * kH);
        return frame;
    };
    auto differ = [](std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b) {
        cv::Mat diff;
        cv::absdiff(cv::Mat(kH, kW, CV_8U, a.data()), cv::Mat(kH, kW, CV_8U, b.data()), diff);
        return cv::mean(diff)[0];
    };
    auto easy = first_frame({{"XVPALM_SIM_SOURCE", "subject:5"}, {"XVPALM_SIM_DIFFICULTY", "easy"}});
    auto word = first_frame({{"XVPALM_SIM_SOURCE", "subject:5,easy"}, {"XVPALM_SIM_DIFFICULTY", "hard"}});
    EXPECT_EQ(source_text(), "subject:5,easy");
    auto by_default = first_frame({{"XVPALM_SIM_SOURCE", "subject:5"}});
    EXPECT_EQ(source_text(), "subject:5");
    auto realistic = first_frame({{"XVPALM_SIM_SOURCE", "subject:5"}, {"XVPALM_SIM_DIFFICULTY", "realistic"}});
    // The same pose, up to the hover of a capture that comes a frame time later.
    EXPECT_LT(differ(easy, word), 3.0);
    EXPECT_LT(differ(by_default, realistic), 3.0);
    EXPECT_GT(differ(easy, realistic), 8.0);
}

TEST_F(Sources, DemoStartsWithAnEmptyScanner) {
    open_scanner();
    EXPECT_EQ(source_text(), "demo");
    EXPECT_EQ(capture_person(), 0);
}

TEST_F(Sources, UnreadableSettingsWarnOnceEachAndFallBack) {
    testing::internal::CaptureStderr();
    restart({{"XVPALM_SIM_SIZE", "480x"}, {"XVPALM_SIM_SOURCE", "subject:zero"},
             {"XVPALM_SIM_FPS", "fast"}});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 3) << err;
    EXPECT_NE(err.find("XVPALM_SIM_SIZE=\"480x\""), std::string::npos) << err;
    EXPECT_NE(err.find("using 480x640"), std::string::npos) << err;
    EXPECT_NE(err.find("XVPALM_SIM_SOURCE"), std::string::npos) << err;
    EXPECT_NE(err.find("XVPALM_SIM_FPS"), std::string::npos) << err;
    EXPECT_EQ(source_text(), "demo");
    open_scanner();
    EXPECT_EQ(sim().GetParameter(handle_, 1), 480);
}

// ---- the control file -------------------------------------------------------------------------------

TEST_F(Sources, ControlFileSwitchesTheSourceAtTheNextCapture) {
    open_scanner();
    EXPECT_EQ(capture_person(), 0);
    write_control(control_path_, "subject:4");
    EXPECT_EQ(capture_person(), 4);
    EXPECT_EQ(source_text(), "subject:4");
    write_control(control_path_, "none");
    EXPECT_EQ(capture_person(), 0);
    write_control(control_path_, "subject:9\r\nignored second line");
    EXPECT_EQ(capture_person(), 9);
}

TEST_F(Sources, UnreadableControlLineKeepsTheSourceWithAWarning) {
    restart({{"XVPALM_SIM_SOURCE", "subject:3"}});
    open_scanner();
    testing::internal::CaptureStderr();
    write_control(control_path_, "show me 5");
    EXPECT_EQ(capture_person(), 3);
    EXPECT_EQ(capture_person(), 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("show me 5"), std::string::npos) << err;
}

// A file's first line may be kilobytes of anything: the warning stays one short printable line.
TEST_F(Sources, BinaryControlLineIsWarnedShortAndEscaped) {
    restart({{"XVPALM_SIM_SOURCE", "subject:3"}});
    open_scanner();
    std::string junk = "\x1b]0;owned\x07\x1b[2J";
    for (int i = 0; junk.size() < 6000; ++i) junk += static_cast<char>(0x80 + i % 0x80);
    testing::internal::CaptureStderr();
    write_control(control_path_, junk);
    EXPECT_EQ(capture_person(), 3);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_LT(err.size(), 600u) << err;
    for (const char c : err.substr(0, err.size() - 1))
        ASSERT_TRUE(c >= 0x20 && c < 0x7f) << "unprintable byte " << int(static_cast<unsigned char>(c));
    EXPECT_NE(err.find("\"\\x1b]0;owned\\x07\\x1b[2J\\x80"), std::string::npos) << err;
    EXPECT_NE(err.find("(4096 bytes)"), std::string::npos) << err;
}

TEST_F(Sources, ControlFileWrittenBeforeStartDoesNotOverrideTheEnvironment) {
    write_control(control_path_, "subject:8");
    restart({{"XVPALM_SIM_SOURCE", "subject:1"}});
    open_scanner();
    EXPECT_EQ(capture_person(), 1);
    write_control(control_path_, "subject:8");
    EXPECT_EQ(capture_person(), 8);
}

TEST_F(Sources, ControlFileThatIsASymlinkIsIgnored) {
    const std::string target = temp_dir_ + "/elsewhere";
    std::ofstream(target) << "subject:7\n";
    restart({{"XVPALM_SIM_SOURCE", "subject:1"}});
    open_scanner();
    testing::internal::CaptureStderr();
    ASSERT_EQ(::symlink(target.c_str(), control_path_.c_str()), 0);
    EXPECT_EQ(capture_person(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ignoring control file"), std::string::npos) << err;
}

TEST_F(Sources, ControlFileOwnedBySomebodyElseIsIgnored) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can plant a file owned by another user";
    restart({{"XVPALM_SIM_SOURCE", "subject:1"}});
    open_scanner();
    testing::internal::CaptureStderr();
    const std::string planted = control_path_ + ".planted";
    std::ofstream(planted) << "subject:7\n";
    ASSERT_EQ(::chown(planted.c_str(), 4321, 4321), 0);
    ASSERT_EQ(std::rename(planted.c_str(), control_path_.c_str()), 0);
    EXPECT_EQ(capture_person(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("owned by uid 4321"), std::string::npos) << err;
}

// ---- pacing ---------------------------------------------------------------------------------------------

double seconds_for_frames(int frames, const std::function<int()>& capture_one) {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) EXPECT_GT(capture_one(), 0);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Small frames, so that rendering stays far below a frame time even in sanitizer builds.
TEST_F(Sources, PacedAtThirtyFramesPerSecondUnpacedAtZero) {
    restart({{"XVPALM_SIM_SOURCE", "subject:1"}, {"XVPALM_SIM_SIZE", "48x64"}});
    open_scanner();
    auto one = [&] {
        int rc = 0;
        capture(rc);
        return rc;
    };
    one();  // builds the person's hand once, so it is not counted against the unpaced rate
    const double unpaced = seconds_for_frames(16, one);
    ASSERT_EQ(sim().set_fps(30), 0);
    const double paced = seconds_for_frames(16, one);
    // 16 frames at 30/s: the first at once, then 15 frame times of 33 ms.
    EXPECT_GE(paced, 15.0 / 30.0 - 0.01);
    EXPECT_LT(paced, 3.0);
    // Unpaced frames come as fast as they are made; under a sanitizer or an emulator that can be
    // near 30 frames/s, so the bound is a rate no slower machine reaches: 10 frames/s.
    EXPECT_LT(unpaced, 15.0 / 10.0);
    EXPECT_EQ(sim().set_fps(-1), XVPALMCAP_E_BAD_ARGUMENT);
    EXPECT_EQ(sim().set_fps(1001), XVPALMCAP_E_BAD_ARGUMENT);
}

TEST_F(Sources, RateFromTheEnvironment) {
    restart({{"XVPALM_SIM_FPS", "10"}, {"XVPALM_SIM_SOURCE", "none"}, {"XVPALM_SIM_SIZE", "48x64"}});
    open_scanner();
    const double t = seconds_for_frames(6, [&] {
        int rc = 0;
        capture(rc);
        return rc;
    });
    EXPECT_GE(t, 5.0 / 10.0 - 0.01);
    EXPECT_LT(t, 3.0);
}

}  // namespace
