// The serial number a camera source reports: the device's name and bus from V4L2, kept to what
// the program's serial text can hold.
#include <gtest/gtest.h>

#include "v4l2_camera.h"

using namespace xvpalm::sim;

namespace {

TEST(CameraSerial, NameAndBusCleanedAndCutAtACharacterBoundary) {
    struct Case {
        V4l2Camera camera;
        std::string expected;
    };
    const std::string e_acute = "\xC3\xA9";  // two bytes in UTF-8
    std::string long_name;
    for (int i = 0; i < 40; ++i) long_name += e_acute;  // 80 bytes
    const Case cases[] = {
        {{"uvcvideo", "USB 2.0 Camera", "usb-0000:00:14.0-2"}, "USB 2.0 Camera usb-0000:00:14.0-2"},
        {{"uvcvideo", "", "usb-0000:00:14.0-2"}, "/dev/video0 usb-0000:00:14.0-2"},
        {{"uvcvideo", "NIR\tCam\n", ""}, "NIR Cam"},
        // 63 bytes would end inside a character: 62, all of them whole characters.
        {{"uvcvideo", long_name, "usb-1"}, long_name.substr(0, 62)},
    };
    for (const Case& c : cases) {
        const std::string text = camera_serial_text(c.camera, "/dev/video0", 63);
        EXPECT_EQ(text, c.expected);
        EXPECT_LE(text.size(), 63u);
    }
}

}  // namespace
