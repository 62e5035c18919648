// Videos and cameras as what the scanner sees: frame by frame and looped, at the video's own
// size or fitted into the size set, refused with their codes when missing or undecodable, a
// video that stops decoding while it plays, and switches through the control file and the tool.
// A process of its own links videoio to write the videos: the other library tests stay free of
// it, which matters under an emulator.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "sim_library.h"
#include "sim_tool.h"
#include "test_video.h"
#include "xvpalm/image_file.h"

using namespace palmcap_test;

namespace {

constexpr int kW = 160;  // the test video's own size
constexpr int kH = 120;
constexpr int kFrames = 5;

// Written beside the file, then renamed over it: a reader that has the old file open keeps it.
void replace_file(const std::string& path, const std::function<void(const std::string&)>& write) {
    const std::string temp = path + ".new.avi";
    write(temp);
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

class Video : public ScannerTest {
protected:
    void SetUp() override {
        ScannerTest::SetUp();
        video_ = temp_dir_ + "/levels.avi";
        ASSERT_TRUE(write_level_video(video_, kFrames, kW, kH));
    }
    // The next frame, `w` x `h`, or an empty picture when the capture failed.
    cv::Mat next_frame(int w, int h) {
        int rc = 0;
        frame_ = capture(rc);
        EXPECT_EQ(rc, w * h);
        if (rc != w * h) return {};
        return cv::Mat(h, w, CV_8U, frame_.data()).clone();
    }
    std::string video_;
    std::vector<std::uint8_t> frame_;
};

TEST_F(Video, PlaysFrameByFrameAtItsOwnSizeAndLoops) {
    restart({{"XVPALM_SIM_SOURCE", "video:" + video_}});
    open_scanner();
    EXPECT_EQ(sim().GetParameter(handle_, 1), kW);
    EXPECT_EQ(sim().GetParameter(handle_, 2), kH);
    for (int k = 0; k < 2 * kFrames + 2; ++k) {
        const cv::Mat f = next_frame(kW, kH);
        ASSERT_FALSE(f.empty()) << k;
        EXPECT_NEAR(centre_level(f), frame_level(k % kFrames), 3) << "capture " << k;
    }
    EXPECT_EQ(sim().frame_count(), 2 * kFrames + 2);
    EXPECT_EQ(sim().shown_person(), 0);
    EXPECT_EQ(source_text(), "video:" + video_);
}

TEST_F(Video, SizeSettingFitsFramesWithoutDistortion) {
    struct Case {
        const char* size;
        int width, height;
        cv::Rect picture;  // where the 4:3 video lands; black around it
    };
    const Case cases[] = {
        {"480x640", 480, 640, {0, 140, 480, 360}},  // three times, bands above and below
        {"640x240", 640, 240, {160, 0, 320, 240}},  // twice, bands left and right
        {"80x60", 80, 60, {0, 0, 80, 60}},           // halved, fills the frame
    };
    for (const Case& c : cases) {
        restart({{"XVPALM_SIM_SOURCE", "video:" + video_}, {"XVPALM_SIM_SIZE", c.size}});
        open_scanner();
        EXPECT_EQ(sim().GetParameter(handle_, 1), c.width) << c.size;
        EXPECT_EQ(sim().GetParameter(handle_, 2), c.height) << c.size;
        const cv::Mat f = next_frame(c.width, c.height);
        ASSERT_FALSE(f.empty()) << c.size;
        cv::Mat outside = f.clone();
        outside(c.picture).setTo(0);
        EXPECT_EQ(cv::countNonZero(outside), 0) << c.size;
        double low = 0, high = 0;
        cv::minMaxLoc(f(c.picture), &low, &high);
        EXPECT_NEAR(low, frame_level(0), 4) << c.size;
        EXPECT_NEAR(high, frame_level(0), 4) << c.size;
    }
}

TEST_F(Video, MissingOrUndecodableFileIsRefusedWithItsCodeAndTheSourceKept) {
    const std::string junk = temp_dir_ + "/junk.avi";
    std::ofstream(junk) << "RIFF, but no video in it";
    const std::string empty = temp_dir_ + "/empty.mp4";
    std::ofstream(empty).flush();
    struct Case {
        std::string file;
        int code;
    };
    ASSERT_EQ(sim().set_source("subject:3"), 0);
    for (const Case& c : {Case{temp_dir_ + "/missing.avi", XVPALMCAP_E_NO_VIDEO},
                          Case{temp_dir_, XVPALMCAP_E_NO_VIDEO}, Case{junk, XVPALMCAP_E_UNDECODABLE},
                          Case{empty, XVPALMCAP_E_UNDECODABLE}}) {
        EXPECT_EQ(sim().set_source(("video:" + c.file).c_str()), c.code) << c.file;
        EXPECT_EQ(source_text(), "subject:3") << c.file;
    }
    EXPECT_EQ(sim().set_source("video:"), XVPALMCAP_E_MALFORMED);
}

// Named in the environment, a missing or undecodable video used to become the demo, whose
// synthetic people an operator took for the video's. Now the scanner is there but does not
// open, saying why, until a video that plays is chosen.
TEST_F(Video, FileFromTheEnvironmentThatCannotBePlayedFailsTheOpenUntilAGoodOneIsChosen) {
    const std::string junk = temp_dir_ + "/junk.avi";
    std::ofstream(junk) << "RIFF, but no video in it";
    struct Case {
        std::string file;
        std::string says;
    };
    for (const Case& c : {Case{"/nonexistent/palm.mp4", "/nonexistent/palm.mp4: No such file"},
                          Case{junk, junk + ": no video decoder opens it"}}) {
        testing::internal::CaptureStderr();
        restart({{"XVPALM_SIM_SOURCE", "video:" + c.file}});
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("XVPALM_SIM_SOURCE=\"video:" + c.file + "\" cannot be played (" + c.says),
                  std::string::npos) << err;
        EXPECT_EQ(err.find("using demo"), std::string::npos) << err;
        EXPECT_EQ(source_text(), "video:" + c.file);

        ASSERT_EQ(sim().Init(), 0);
        EXPECT_EQ(sim().GetCount(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(sim().Open(0), nullptr) << c.file;
        err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("cannot open the scanner: " + c.says), std::string::npos) << err;
        EXPECT_EQ(sim().frame_count(), 0);

        // What xvpalm-sim does: the next open plays the good video.
        write_control(control_path_, "video:" + video_);
        handle_ = sim().Open(0);
        ASSERT_NE(handle_, nullptr) << c.file;
        EXPECT_NEAR(centre_level(next_frame(kW, kH)), frame_level(0), 3);
    }
}

// The way a stream is lost: capture fails with the cause's code while everything else goes on,
// and closing and opening again starts over once the cause is gone.
TEST_F(Video, FileThatStopsDecodingFailsCapturesUntilTheScannerIsOpenedAgain) {
    ASSERT_EQ(sim().set_source(("video:" + video_).c_str()), 0);
    open_scanner();
    for (int k = 0; k < kFrames; ++k) ASSERT_FALSE(next_frame(kW, kH).empty());
    replace_file(video_, [](const std::string& path) { std::ofstream(path) << "garbage"; });
    testing::internal::CaptureStderr();
    int rc = 0;
    capture(rc);  // the end: the file is opened again to start over, and no longer decodes
    EXPECT_EQ(rc, XVPALMCAP_E_UNDECODABLE);
    capture(rc);
    EXPECT_EQ(rc, XVPALMCAP_E_UNDECODABLE);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("until the scanner is opened again"), std::string::npos) << err;
    EXPECT_EQ(sim().GetParameter(handle_, 1), kW);
    EXPECT_EQ(sim().frame_count(), kFrames);

    ASSERT_EQ(sim().Close(handle_), 0);
    testing::internal::CaptureStderr();
    handle_ = sim().Open(0);
    EXPECT_EQ(handle_, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open the scanner: " + video_),
              std::string::npos);
    replace_file(video_, [](const std::string& path) { ASSERT_TRUE(write_level_video(path, kFrames, kW, kH)); });
    handle_ = sim().Open(0);
    ASSERT_NE(handle_, nullptr);
    const cv::Mat f = next_frame(kW, kH);
    ASSERT_FALSE(f.empty());
    EXPECT_NEAR(centre_level(f), frame_level(0), 3);
}

// Another thread switches the source while a capture waits for its frame time with the old
// one in hand: the capture gives the new source's frame, not a "closed" scanner.
TEST_F(Video, SourceSwitchedUnderAWaitingCaptureGivesTheNewSourcesFrame) {
    const std::string other = temp_dir_ + "/other.avi";
    ASSERT_TRUE(write_level_video(other, 2, kW, kH, 3));
    ASSERT_EQ(sim().set_source(("video:" + video_).c_str()), 0);
    open_scanner();
    ASSERT_EQ(sim().set_fps(1), 0);
    ASSERT_FALSE(next_frame(kW, kH).empty());  // the first frame comes at once, the next in 1 s
    const int calls = sim().call_count("palmSensorCapture");
    int rc = 0;
    std::vector<std::uint8_t> frame;
    std::thread waiting([&] { frame = capture(rc); });
    while (sim().call_count("palmSensorCapture") == calls) std::this_thread::yield();
    // Nothing tells when the capture has taken its source and begun to wait; this leaves it a
    // tenth of its second. Switched earlier, it would simply take the new source itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(sim().set_source(("video:" + other).c_str()), 0);
    waiting.join();
    ASSERT_EQ(rc, kW * kH);
    EXPECT_NEAR(centre_level(cv::Mat(kH, kW, CV_8U, frame.data())), frame_level(3), 3);
}

TEST_F(Video, FrameTooBigForTheCallersBufferIsRefusedSayingHowToFitIt) {
    ASSERT_EQ(sim().set_source(("video:" + video_).c_str()), 0);
    open_scanner();
    testing::internal::CaptureStderr();
    int rc = 0;
    capture(rc, kW * kH - 1);
    EXPECT_EQ(rc, XVPALMCAP_E_BUFFER_TOO_SMALL);
    capture(rc, kW * kH - 1);
    EXPECT_EQ(rc, XVPALMCAP_E_BUFFER_TOO_SMALL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("XVPALM_SIM_SIZE"), std::string::npos) << err;
    capture(rc);
    EXPECT_EQ(rc, kW * kH);
}

TEST_F(Video, ControlFileSwitchesToAVideoWithinTheOpenSessionsFrameSize) {
    restart({{"XVPALM_SIM_SOURCE", "subject:4"}});
    open_scanner();
    EXPECT_FALSE(next_frame(480, 640).empty());
    EXPECT_EQ(sim().shown_person(), 4);

    // The program sized its buffers at open: the video is fitted into 480 x 640 until then.
    write_control(control_path_, "video:" + video_);
    cv::Mat f = next_frame(480, 640);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(sim().shown_person(), 0);
    EXPECT_NEAR(centre_level(f), frame_level(0), 3);
    EXPECT_EQ(cv::countNonZero(f(cv::Rect(0, 0, 480, 140))), 0);

    testing::internal::CaptureStderr();
    write_control(control_path_, "camera:9999");
    f = next_frame(480, 640);
    EXPECT_NEAR(centre_level(f), frame_level(1), 3);  // the video plays on
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\"camera:9999\" names no camera (/dev/video9999:"), std::string::npos) << err;
    EXPECT_EQ(source_text(), "video:" + video_);

    write_control(control_path_, "subject:4");
    EXPECT_FALSE(next_frame(480, 640).empty());
    EXPECT_EQ(sim().shown_person(), 4);

    // Told while the scanner is closed, it opens on the video, at the video's own size.
    ASSERT_EQ(sim().Close(handle_), 0);
    write_control(control_path_, "video:" + video_);
    handle_ = sim().Open(0);
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(sim().GetParameter(handle_, 1), kW);
    EXPECT_EQ(sim().GetParameter(handle_, 2), kH);
    EXPECT_NEAR(centre_level(next_frame(kW, kH)), frame_level(0), 3);
}

// tools/xvpalm-sim checks a video or camera the way the scanner would, so a mistake is told at
// once and the running scanner keeps what it shows.
TEST_F(Video, ToolChecksVideoAndCameraBeforeTellingTheScanner) {
    open_scanner();
    // A relative path is made absolute: the scanner runs in another working directory.
    const ToolRun video = run_tool("video '" + std::filesystem::relative(video_).string() + "'");
    EXPECT_EQ(video.exit_code, 0) << video.output;
    next_frame(480, 640);
    EXPECT_EQ(source_text(), "video:" + video_);

    const std::string junk = temp_dir_ + "/junk.avi";
    std::ofstream(junk) << "no video";
    struct Case {
        std::string args;
        int exit_code;
        std::string says;
    };
    for (const Case& c : {Case{"video '" + temp_dir_ + "/missing.avi'", 1, "missing.avi: No such file"},
                          Case{"video '" + junk + "'", 1, "no video decoder opens it"},
                          Case{"camera 9999", 1, "names no camera (/dev/video9999:"},
                          Case{"camera /dev/null", 1, "names no camera (/dev/null: not a video device)"},
                          Case{"camera front", 2, "not a camera number"}, Case{"video", 2, "takes 1 argument"}}) {
        const ToolRun r = run_tool(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
    }
    next_frame(480, 640);
    EXPECT_EQ(source_text(), "video:" + video_);
}

// The library copied to a folder of its own, where neither the video module nor the image codecs
// lie beside it, as on a machine where they were not installed. Both used to leave the scanner
// empty (a replay whose every file "did not decode") or the demo in place, with no word of the
// missing module; now the open fails and says what is missing.
TEST_F(Video, MissingVideoModuleOrImageCodecsFailTheOpenNamingThem) {
    const std::string folder = temp_dir_ + "/alone";
    std::filesystem::create_directory(folder);
    const std::string copy = folder + "/libxvpalmcap.so";
    std::filesystem::copy_file(XVPALMCAP_LIBRARY, copy);
    const std::string frames = temp_dir_ + "/frames";
    std::filesystem::create_directory(frames);
    ASSERT_TRUE(xvpalm::write_image(frames + "/a.png", cv::Mat(30, 40, CV_8U, cv::Scalar(100))));

    setenv("XVPALM_SIM_SOURCE", ("video:" + video_).c_str(), 1);
    auto alone = xvpalm::support::ScannerLibrary::load(copy.c_str());
    ASSERT_TRUE(alone.complete()) << alone.problem();
    struct Case {
        std::string source;
        int switch_code;
        std::string says;
    };
    for (const Case& c : {Case{"video:" + video_, XVPALMCAP_E_NO_VIDEOIO, "libxvpalm_mediaio.so"},
                          Case{"replay:" + frames, XVPALMCAP_E_NO_IMAGES, "image codecs cannot be loaded"}}) {
        EXPECT_EQ(alone.set_source(c.source.c_str()), c.switch_code) << c.source;
        setenv("XVPALM_SIM_SOURCE", c.source.c_str(), 1);
        testing::internal::CaptureStderr();
        alone.reset();
        ASSERT_EQ(alone.Init(), 0);
        EXPECT_EQ(alone.GetCount(), 1);
        EXPECT_EQ(alone.Open(0), nullptr) << c.source;
        const std::string err = testing::internal::GetCapturedStderr();
        const std::size_t open_line = err.find("cannot open the scanner: ");
        ASSERT_NE(open_line, std::string::npos) << err;
        EXPECT_NE(err.find(c.says, open_line), std::string::npos) << err;

        ASSERT_EQ(alone.set_source("subject:2"), 0);
        void* handle = alone.Open(0);
        ASSERT_NE(handle, nullptr) << c.source;
        EXPECT_EQ(alone.Close(handle), 0);
        EXPECT_EQ(alone.Free(), 0);
    }
}

class Camera : public ScannerTest {};

TEST_F(Camera, MissingOrNotAV4l2CaptureDeviceIsRefusedWithItsCodeAndTheSourceKept) {
    const std::string file = temp_dir_ + "/video0";
    std::ofstream(file) << "not a device";
    ASSERT_EQ(sim().set_source("subject:3"), 0);
    for (const std::string& camera :
         std::vector<std::string>{"9999", "/dev/video9999", "/dev/null", "/dev/zero", file, temp_dir_}) {
        EXPECT_EQ(sim().set_source(("camera:" + camera).c_str()), XVPALMCAP_E_NO_CAMERA) << camera;
        EXPECT_EQ(source_text(), "subject:3") << camera;
    }
    EXPECT_EQ(sim().set_source("camera:video0"), XVPALMCAP_E_MALFORMED);
}

// Named in the environment, a camera that is not there used to become the demo: the program
// found a scanner, opened it and showed synthetic people. Now there is no scanner to find until
// the camera is there or another source is chosen; standard error says which camera is missing.
TEST_F(Camera, MissingCameraFromTheEnvironmentIsNoScannerUntilAnotherSourceIsChosen) {
    testing::internal::CaptureStderr();
    restart({{"XVPALM_SIM_SOURCE", "camera:9999"}});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("XVPALM_SIM_SOURCE=\"camera:9999\" names no camera (/dev/video9999:"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("using demo"), std::string::npos) << err;
    EXPECT_EQ(source_text(), "camera:9999");

    ASSERT_EQ(sim().Init(), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sim().GetCount(), 0);
    EXPECT_EQ(sim().GetCount(), 0);
    EXPECT_EQ(sim().Open(0), nullptr);  // a caller that opens all the same gets no scanner either
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no scanner: \"camera:9999\" names no camera (/dev/video9999:"), std::string::npos) << err;
    EXPECT_EQ(err.find("no scanner", err.find("no scanner") + 1), std::string::npos) << "said once: " << err;

    // The program counts before it opens: a source chosen meanwhile is the one counted.
    write_control(control_path_, "subject:3");
    EXPECT_EQ(sim().GetCount(), 1);
    handle_ = sim().Open(0);
    ASSERT_NE(handle_, nullptr);
    int rc = 0;
    capture(rc);
    EXPECT_EQ(rc, 480 * 640);
    EXPECT_EQ(sim().shown_person(), 3);
}

}  // namespace
