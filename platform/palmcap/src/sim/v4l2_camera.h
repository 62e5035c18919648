// What a V4L2 device says about itself, asked directly (no OpenCV): whether it is a camera, its
// names and its current format.
#pragma once

#include <optional>
#include <string>

namespace xvpalm::sim {

struct V4l2Camera {
    std::string driver;  // "uvcvideo"
    std::string card;    // the device's own name, "USB 2.0 Camera"
    std::string bus;     // where it is plugged in, "usb-0000:00:14.0-2"
    int width = 0;       // the format it is set to now; 0 when it does not say
    int height = 0;
};

// The device at `path` if it is a V4L2 video capture device; otherwise nullopt and `why`.
std::optional<V4l2Camera> query_v4l2_camera(const std::string& path, std::string& why);

// The scanner's serial number text for the camera: its name and where it is plugged in, at
// most `max_bytes` bytes of printable UTF-8.
std::string camera_serial_text(const V4l2Camera& camera, const std::string& path, std::size_t max_bytes);

}  // namespace xvpalm::sim
