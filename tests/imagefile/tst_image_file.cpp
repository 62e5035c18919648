/*
 * Checks that image reading and writing, and the scanner's video support, pull in their codec
 * libraries on first use, and that failures come back as values with a reason. Whether a library
 * is loaded is asked of the dynamic linker, so that state belongs to the whole process and
 * outlives a single test. The checks for absence therefore hold only while nothing earlier in the
 * same process has used the codecs or video. Tests that touch files share a fixture giving each a
 * fresh temporary folder.
 */
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xvpalm/image_codec_functions.h"
#include "xvpalm/image_file.h"
#include "xvpalm/own_module.h"
#include "scanner_library.h"

namespace {

// Whether a library whose file name contains `name` is mapped into this process.
bool mapped(const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    // The callback has to be a plain function pointer, so the lambda captures nothing and reaches
    // the search through the data pointer.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            // A substring match accepts a folder before the name and a version suffix after it.
            if (info->dlpi_name && std::strstr(info->dlpi_name, s->name)) s->found = true;
            // Returning 0 keeps the walk going; a non-zero value would end it.
            return 0;
        },
        &search);
    return search.found;
}

// Either library counts, so a check for absence fails if just one came in; checks for presence ask
// for each by name instead.
bool codecs_loaded() { return mapped("libxvpalm_imagecodecs.so") || mapped("libopencv_imgcodecs.so"); }
bool video_support_loaded() { return mapped("libxvpalm_mediaio.so") || mapped("libopencv_videoio.so"); }

class ImageFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/xvpalm-imagefile-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable array, not a string
        // literal.
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(ImageFile, CodecsLoadOnFirstUseAndRoundTripLosslessFormats) {
    // Has to come before the first write or read below, which loads the codecs.
    EXPECT_FALSE(codecs_loaded()) << "linked, not loaded on demand";
    // A width of 53 is no multiple of 4, so BMP rows are padded to 56 bytes, and unequal sides
    // expose swapped dimensions.
    cv::Mat image(37, 53, CV_8U);
    cv::randu(image, 0, 256);
    for (const char* extension : {".png", ".bmp", ".pgm"}) {
        const std::string path = dir_ + "/frame" + extension;
        ASSERT_TRUE(xvpalm::write_image(path, image)) << extension;
        const cv::Mat back = xvpalm::read_grey_image(path);
        ASSERT_EQ(back.type(), CV_8U) << extension;
        // The norm below needs equal sizes and types, so a mismatch ends the test here.
        ASSERT_EQ(back.size(), image.size()) << extension;
        EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0) << extension;
    }
    EXPECT_TRUE(mapped("libxvpalm_imagecodecs.so"));
    EXPECT_TRUE(mapped("libopencv_imgcodecs.so"));
    EXPECT_EQ(xvpalm::image_codecs_error(), "");
}

// A view into a larger image has rows further apart than its width: each row is written from
// where it starts.
TEST_F(ImageFile, ViewsIntoLargerImagesAreWrittenRowByRow) {
    cv::Mat whole(20, 30, CV_8U);
    cv::randu(whole, 0, 256);
    // Rows are 11 bytes wide but start 30 bytes apart; written as one run, the second row would
    // begin with the parent's pixels.
    const cv::Mat view = whole(cv::Rect(3, 5, 11, 7));
    ASSERT_FALSE(view.isContinuous());
    ASSERT_TRUE(xvpalm::write_image(dir_ + "/view.png", view));
    EXPECT_EQ(cv::norm(xvpalm::read_grey_image(dir_ + "/view.png"), view, cv::NORM_INF), 0.0);
}

TEST_F(ImageFile, ColourFilesAreReadAsGrey) {
    const cv::Mat colour(8, 8, CV_8UC3, cv::Scalar(200, 100, 50));
    ASSERT_TRUE(xvpalm::write_image(dir_ + "/colour.png", colour));
    const cv::Mat grey = xvpalm::read_grey_image(dir_ + "/colour.png");
    ASSERT_EQ(grey.type(), CV_8U);
    // OpenCV stores blue first: 22.8 + 58.7 + 14.95 = 96.45. With red and blue swapped it would be
    // 124.2, well outside the tolerance of 1.
    EXPECT_NEAR(grey.at<std::uint8_t>(3, 3), 0.114 * 200 + 0.587 * 100 + 0.299 * 50, 1.0);
}

TEST_F(ImageFile, FailuresAreEmptyOrFalseNotExceptions) {
    EXPECT_TRUE(xvpalm::read_grey_image(dir_ + "/missing.png").empty());
    const std::string junk = dir_ + "/junk.png";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read.
    std::ofstream(junk) << "not a png";
    EXPECT_TRUE(xvpalm::read_grey_image(junk).empty());
    const cv::Mat image(4, 4, CV_8U, cv::Scalar(9));
    EXPECT_FALSE(xvpalm::write_image(dir_ + "/frame.unknown-format", image));  // OpenCV throws here
    EXPECT_FALSE(xvpalm::write_image(dir_ + "/no-such-folder/frame.png", image));
    EXPECT_FALSE(xvpalm::write_image(dir_ + "/empty.png", cv::Mat()));
}

// The loader's own refusals, which a caller sees as an unreadable image with this reason.
TEST(OwnModule, MissingModuleOrAnotherInterfaceVersionIsRefusedWithTheReason) {
    const xvpalm::OwnModule missing("libxvpalm_no_such_module.so", "xvpalm_no_such_module_abi_version", 1);
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error().find("libxvpalm_no_such_module.so"), std::string::npos) << missing.error();
    EXPECT_EQ(missing.symbol("xvpalm_image_read_grey"), nullptr);

    // The same module that the codec tests load, asked for one version higher, so the refusal
    // comes from the version comparison and not from a failed search.
    const xvpalm::OwnModule newer("libxvpalm_imagecodecs.so", "xvpalm_imagecodecs_abi_version",
                                  XVPALM_IMAGECODECS_ABI_VERSION + 1);
    EXPECT_FALSE(newer.loaded());
    EXPECT_NE(newer.error().find("interface version"), std::string::npos) << newer.error();
    EXPECT_EQ(newer.symbol("xvpalm_image_read_grey"), nullptr);
}

// Loading either library must not bring in the codecs, videoio and the libraries they pull in.
TEST(Libraries, LoadWithoutTheCodecs) {
    std::vector<std::string> libraries;
#ifdef XVPALMCAP_LIBRARY
    libraries.push_back(XVPALMCAP_LIBRARY);
#endif
#ifdef XVIRPALM_LIBRARY
    libraries.push_back(XVIRPALM_LIBRARY);
#endif
    if (libraries.empty()) GTEST_SKIP() << "neither library is built";
    for (const std::string& path : libraries) {
        // RTLD_NOW resolves all functions at once, so an unresolved one fails here and not at a
        // later call. The handle stays open, so the checks cover the libraries loaded so far.
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        EXPECT_FALSE(codecs_loaded()) << path << " loads the codecs module or " << XVPALM_OPENCV_IMGCODECS_SONAME;
        EXPECT_FALSE(video_support_loaded()) << path << " loads videoio";
    }
}

// The scanner loads video support for a file it is to play, not to find that there is none.
TEST_F(ImageFile, VideoSupportLoadsWhenTheScannerIsToPlayAFile) {
#ifdef XVPALMCAP_LIBRARY
    const auto scanner = xvpalm::support::ScannerLibrary::load(XVPALMCAP_LIBRARY);
    ASSERT_TRUE(scanner.complete()) << scanner.problem();
    const auto set_source = scanner.set_source;
    EXPECT_EQ(set_source(("video:" + dir_ + "/missing.avi").c_str()), XVPALMCAP_E_NO_VIDEO);
    // Asked before the junk file is tried, because that attempt loads the module and it stays
    // mapped even though decoding fails.
    EXPECT_FALSE(video_support_loaded());
    const std::string junk = dir_ + "/junk.avi";
    std::ofstream(junk) << "no video";
    EXPECT_EQ(set_source(("video:" + junk).c_str()), XVPALMCAP_E_UNDECODABLE);
    EXPECT_TRUE(mapped("libxvpalm_mediaio.so"));
    EXPECT_TRUE(mapped("libopencv_videoio.so"));
#else
    GTEST_SKIP() << "the simulated scanner is not built";
#endif
}

}  // namespace
