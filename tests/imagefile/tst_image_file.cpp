#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <utility>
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
    EXPECT_FALSE(codecs_loaded()) << "linked, not loaded on demand";
    cv::Mat image(37, 53, CV_8U);
    cv::randu(image, 0, 256);
    for (const char* extension : {".png", ".bmp", ".pgm", ".tif"}) {
        const std::string path = dir_ + "/frame" + extension;
        ASSERT_TRUE(xvpalm::write_image(path, image)) << extension;
        const cv::Mat back = xvpalm::read_grey_image(path);
        ASSERT_EQ(back.type(), CV_8U) << extension;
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

// Its size stands after whatever segments the encoder writes first.
TEST_F(ImageFile, JpegFilesAreReadAtTheirSize) {
    cv::Mat image(61, 43, CV_8U);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x) image.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(2 * x + y);
    ASSERT_TRUE(xvpalm::write_image(dir_ + "/frame.jpg", image));
    std::string why;
    const cv::Mat back = xvpalm::read_grey_image(dir_ + "/frame.jpg", why);
    ASSERT_EQ(back.size(), image.size()) << why;
    EXPECT_LE(cv::norm(back, image, cv::NORM_INF), 8.0);
}

TEST_F(ImageFile, ColourFilesAreReadAsGrey) {
    const cv::Mat colour(8, 8, CV_8UC3, cv::Scalar(200, 100, 50));
    for (const char* name : {"/colour.png", "/colour.ppm"}) {
        ASSERT_TRUE(xvpalm::write_image(dir_ + name, colour)) << name;
        const cv::Mat grey = xvpalm::read_grey_image(dir_ + name);
        ASSERT_EQ(grey.type(), CV_8U) << name;
        EXPECT_NEAR(grey.at<std::uint8_t>(3, 3), 0.114 * 200 + 0.587 * 100 + 0.299 * 50, 1.0) << name;
    }
}

TEST_F(ImageFile, FailuresAreEmptyOrFalseNotExceptions) {
    EXPECT_TRUE(xvpalm::read_grey_image(dir_ + "/missing.png").empty());
    const std::string junk = dir_ + "/junk.png";
    std::ofstream(junk) << "not a png";
    EXPECT_TRUE(xvpalm::read_grey_image(junk).empty());
    std::string why;
    EXPECT_TRUE(xvpalm::read_grey_image(junk, why).empty());
    EXPECT_EQ(why, "is not a PNG, BMP, JPEG, PNM or TIFF image");
    const cv::Mat image(4, 4, CV_8U, cv::Scalar(9));
    EXPECT_FALSE(xvpalm::write_image(dir_ + "/frame.unknown-format", image));  // OpenCV throws here
    EXPECT_FALSE(xvpalm::write_image(dir_ + "/no-such-folder/frame.png", image));
    EXPECT_FALSE(xvpalm::write_image(dir_ + "/empty.png", cv::Mat()));
}

// Reads `path`. Should the reader still wait after a generous while, it is stuck opening or
// reading a FIFO: a watchdog opens the FIFO's other end, which frees it, so the test fails
// instead of hanging.
std::pair<cv::Mat, std::string> read_or_free(const std::string& path) {
    std::promise<void> read;
    auto watchdog = std::async(std::launch::async, [path, done = read.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return false;
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        return true;
    });
    std::string why;
    cv::Mat image = xvpalm::read_grey_image(path, why);
    read.set_value();
    EXPECT_FALSE(watchdog.get()) << "reading " << path << " blocked";
    return {image, why};
}

// A FIFO without a writer would block open() and read() for ever; a device may never end.
TEST_F(ImageFile, NonRegularFilesAreRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo((dir_ + "/fifo.png").c_str(), 0600), 0);
    std::filesystem::create_directory(dir_ + "/folder.png");
    std::filesystem::create_symlink("/dev/zero", dir_ + "/zero.png");
    const std::pair<const char*, const char*> cases[] = {
        {"fifo.png", "is a FIFO, not a regular file"},
        {"folder.png", "is a folder, not a regular file"},
        {"zero.png", "is a character device, not a regular file"},
    };
    for (const auto& [name, expected] : cases) {
        const auto [image, why] = read_or_free(dir_ + "/" + name);
        EXPECT_TRUE(image.empty()) << name;
        EXPECT_EQ(why, expected) << name;
    }
}

std::string be(std::uint32_t v, int bytes) {
    std::string s;
    for (int k = bytes - 1; k >= 0; --k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}
std::string le(std::uint32_t v, int bytes) {
    std::string s;
    for (int k = 0; k < bytes; ++k) s += static_cast<char>((v >> (8 * k)) & 0xFF);
    return s;
}

// Headers alone, written by hand: a few bytes claiming more pixels than any image we read. Had
// they been given to the decoder, it would have tried to allocate them (or failed on the missing
// data with no word of the size).
TEST_F(ImageFile, HeadersClaimingAbsurdSizesAreRefusedUndecoded) {
    using namespace std::string_literals;
    const std::string png_ihdr = "\x89PNG\r\n\x1a\n"s + be(13, 4) + "IHDR" + be(100000, 4) + be(100000, 4) +
                                 "\x08\x00\x00\x00\x00"s + be(0, 4);
    const std::string bmp_info = "BM"s + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(40000, 4) +
                                 le(static_cast<std::uint32_t>(-40000), 4) + le(1, 2) + le(8, 2) + std::string(24, '\0');
    const std::string bmp_os2 = "BM"s + le(0, 4) + le(0, 4) + le(26, 4) + le(12, 4) + le(65535, 2) + le(65535, 2) +
                                le(1, 2) + le(24, 2);
    // A JFIF segment, then a progressive frame: 60000 high, 60000 wide, one component.
    const std::string jpeg = "\xFF\xD8"s + "\xFF\xE0"s + be(16, 2) + "JFIF"s + '\0' + std::string(9, '\x01') +
                             "\xFF\xC2"s + be(11, 2) + '\x08' + be(60000, 2) + be(60000, 2) + "\x01\x01\x11\x00"s;
    // Big-endian, one directory: a LONG width and a SHORT height.
    const std::string tiff = "MM\x00*"s + be(8, 4) + be(2, 2) + be(256, 2) + be(4, 2) + be(1, 4) + be(70000, 4) +
                             be(257, 2) + be(3, 2) + be(1, 4) + be(1000, 2) + be(0, 2) + be(0, 4);
    const std::pair<std::string, std::string> cases[] = {
        {png_ihdr, "100000 x 100000"},
        {bmp_info, "40000 x 40000"},
        {bmp_os2, "65535 x 65535"},
        {jpeg, "60000 x 60000"},
        {"P5\n# by hand\n9000 9000\n255\n", "9000 x 9000"},
        {"P5 8193 8192 255\n", "8193 x 8192"},  // one column past the limit
        {tiff, "70000 x 1000"},
    };
    for (const auto& [bytes, size] : cases) {
        const std::string path = dir_ + "/claims " + size + ".img";
        std::ofstream(path, std::ios::binary) << bytes;
        std::string why;
        EXPECT_TRUE(xvpalm::read_grey_image(path, why).empty()) << size;
        EXPECT_EQ(why, "is " + size + " pixels, more than the 64 Mi pixels an image may have");
    }
    // At the limit the decoder is asked, and finds no pixels.
    std::ofstream(dir_ + "/limit.pgm", std::ios::binary) << "P5 8192 8192 255\n";
    std::string why;
    EXPECT_TRUE(xvpalm::read_grey_image(dir_ + "/limit.pgm", why).empty());
    EXPECT_EQ(why, "does not decode");
}

// Refused by the size the file has, before a byte of it is read (this one is sparse).
TEST_F(ImageFile, FilesLargerThanAnyImageAreRefusedUnread) {
    const std::string path = dir_ + "/huge.png";
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n";
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(xvpalm::kMaxImageFileBytes + 1)), 0);
    std::string why;
    EXPECT_TRUE(xvpalm::read_grey_image(path, why).empty());
    EXPECT_EQ(why, "is 258 MiB, more than the 257 MiB an image file may be");
}

// The loader's own refusals, which a caller sees as an unreadable image with this reason.
TEST(OwnModule, MissingModuleOrAnotherInterfaceVersionIsRefusedWithTheReason) {
    const xvpalm::OwnModule missing("libxvpalm_no_such_module.so", "xvpalm_no_such_module_abi_version", 1);
    EXPECT_FALSE(missing.loaded());
    EXPECT_NE(missing.error().find("libxvpalm_no_such_module.so"), std::string::npos) << missing.error();
    EXPECT_EQ(missing.symbol("xvpalm_image_decode_grey"), nullptr);

    const xvpalm::OwnModule newer("libxvpalm_imagecodecs.so", "xvpalm_imagecodecs_abi_version",
                                  XVPALM_IMAGECODECS_ABI_VERSION + 1);
    EXPECT_FALSE(newer.loaded());
    EXPECT_NE(newer.error().find("interface version"), std::string::npos) << newer.error();
    EXPECT_EQ(newer.symbol("xvpalm_image_decode_grey"), nullptr);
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
