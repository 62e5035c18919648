#include "v4l2_camera.h"

#include "unique_fd.h"
#include "xvpalm/video_input.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace xvpalm::sim {
namespace {

int ioctl_retry(int fd, unsigned long request, void* arg) {
    int rc;
    do {
        rc = ::ioctl(fd, request, arg);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

// V4L2's fixed-size text fields need not end in a NUL.
std::string field_text(const __u8* field, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, size));
}

}  // namespace

std::optional<V4l2Camera> query_v4l2_camera(const std::string& path, std::string& why) {
    // Only a node of the video class is opened at all (opening a FIFO could block, a device of
    // another kind may act on being opened), read-only: the two queries need no more. The node
    // opened must be the one checked, as the name may have been pointed elsewhere since.
    if (const VideoFailure failure = check_camera_device(path); failure.kind != VideoFailure::Kind::None) {
        why = failure.message;
        return std::nullopt;
    }
    struct stat checked {};
    if (::stat(path.c_str(), &checked) != 0) {
        why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        why = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0 || !S_ISCHR(opened.st_mode) || opened.st_rdev != checked.st_rdev) {
        why = path + ": changed while it was opened";
        return std::nullopt;
    }
    v4l2_capability caps{};
    if (ioctl_retry(fd.get(), VIDIOC_QUERYCAP, &caps) != 0) {
        why = path + ": not a V4L2 device";
        return std::nullopt;
    }
    const __u32 device_caps = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    // A USB camera has a second node for its metadata, which captures no frames.
    if (!(device_caps & V4L2_CAP_VIDEO_CAPTURE)) {
        why = path + ": a V4L2 device that captures no video (" + field_text(caps.card, sizeof caps.card) + ")";
        return std::nullopt;
    }
    V4l2Camera camera;
    camera.driver = field_text(caps.driver, sizeof caps.driver);
    camera.card = field_text(caps.card, sizeof caps.card);
    camera.bus = field_text(caps.bus_info, sizeof caps.bus_info);
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (ioctl_retry(fd.get(), VIDIOC_G_FMT, &format) == 0) {
        camera.width = static_cast<int>(format.fmt.pix.width);
        camera.height = static_cast<int>(format.fmt.pix.height);
    }
    return camera;
}

std::string camera_serial_text(const V4l2Camera& camera, const std::string& path, std::size_t max_bytes) {
    std::string text = camera.card.empty() ? path : camera.card;
    if (!camera.bus.empty()) text += " " + camera.bus;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    if (text.size() > max_bytes) {
        std::size_t cut = max_bytes;
        // Not in the middle of a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace xvpalm::sim
