#include "xvpalm/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "image_header.h"
#include "xvpalm/image_codec_functions.h"
#include "xvpalm/own_module.h"

namespace xvpalm {
namespace {

struct CodecFunctions {
    decltype(&xvpalm_image_decode_grey) decode_grey = nullptr;
    decltype(&xvpalm_image_pixels) pixels = nullptr;
    decltype(&xvpalm_image_free) free = nullptr;
    decltype(&xvpalm_image_write) write = nullptr;
    std::string error;

    bool complete() const { return decode_grey && pixels && free && write; }
};

const CodecFunctions& codecs() {
    static const OwnModule module("libxvpalm_imagecodecs.so", "xvpalm_imagecodecs_abi_version",
                                  XVPALM_IMAGECODECS_ABI_VERSION);
    static const CodecFunctions loaded =
        module.bind_all<CodecFunctions>("image functions", [](const OwnModule& m, CodecFunctions& f) {
            m.bind("xvpalm_image_decode_grey", f.decode_grey);
            m.bind("xvpalm_image_pixels", f.pixels);
            m.bind("xvpalm_image_free", f.free);
            m.bind("xvpalm_image_write", f.write);
        });
    return loaded;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string errno_text(int error) { return std::strerror(error); }

// Empty for a regular file, else what it is instead.
std::string not_regular(mode_t mode) {
    if (S_ISREG(mode)) return {};
    const char* what = S_ISFIFO(mode)  ? "a FIFO"
                       : S_ISDIR(mode) ? "a folder"
                       : S_ISCHR(mode) ? "a character device"
                       : S_ISBLK(mode) ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something else";
    return std::string("is ") + what + ", not a regular file";
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

std::string too_large(std::uint64_t bytes) {
    return "is " + mebibytes(bytes) + ", more than the " + mebibytes(kMaxImageFileBytes) +
           " an image file may be";
}

// The file's bytes, or empty with `why`. A FIFO without a writer blocks open() and read() for
// ever, a device may never end: so the path is opened without blocking and read only when the
// descriptor, which cannot change under us as the path can, is a regular file.
std::vector<unsigned char> read_file(const std::string& path, std::string& why) {
    // A look first spares opening a device at all (opening some has effects of its own).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = "cannot be opened (" + errno_text(errno) + ")";
        return {};
    }
    if (why = not_regular(st.st_mode); !why.empty()) return {};

    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        why = "cannot be opened (" + errno_text(errno) + ")";
        return {};
    }
    if (::fstat(fd.get(), &st) != 0) {
        why = "cannot be read (" + errno_text(errno) + ")";
        return {};
    }
    if (why = not_regular(st.st_mode); !why.empty()) return {};
    if (static_cast<std::uint64_t>(st.st_size) > kMaxImageFileBytes) {
        why = too_large(static_cast<std::uint64_t>(st.st_size));
        return {};
    }
    // Plain blocking reads from here: a regular file's never wait for a writer.
    if (const int flags = ::fcntl(fd.get(), F_GETFL); flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    // Sized by the file as it was seen, grown if it grows while being read, up to the limit.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > kMaxImageFileBytes) {
                why = too_large(filled);
                return {};
            }
            bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxImageFileBytes + 1));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot be read (" + errno_text(errno) + ")";
            return {};
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    if (bytes.empty()) why = "is empty";
    return bytes;
}

}  // namespace

cv::Mat read_grey_image(const std::string& path) {
    std::string why;
    return read_grey_image(path, why);
}

cv::Mat read_grey_image(const std::string& path, std::string& why) {
    why.clear();
    const std::vector<unsigned char> bytes = read_file(path, why);
    if (!why.empty()) return {};

    const auto size = image_header::read_dimensions(bytes.data(), bytes.size());
    if (!size) {
        why = "is not a PNG, BMP, JPEG, PNM or TIFF image";
        return {};
    }
    // Each side is below 2^40, so the product cannot overflow.
    if (size->width * size->height > kMaxImagePixels) {
        why = "is " + std::to_string(size->width) + " x " + std::to_string(size->height) +
              " pixels, more than the " + std::to_string(kMaxImagePixels >> 20) + " Mi pixels an image may have";
        return {};
    }

    const CodecFunctions& c = codecs();
    if (!c.complete()) {
        why = "cannot be decoded: " + c.error;
        return {};
    }
    xvpalm_image* image = c.decode_grey(bytes.data(), bytes.size());
    if (image == nullptr) {
        why = "does not decode";
        return {};
    }
    const unsigned char* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    cv::Mat grey;
    if (c.pixels(image, &pixels, &width, &height, &stride) == 0 && pixels != nullptr && width > 0 &&
        height > 0 && stride >= width)
        grey = cv::Mat(height, width, CV_8U, const_cast<unsigned char*>(pixels), static_cast<std::size_t>(stride))
                   .clone();
    c.free(image);
    if (grey.empty()) why = "does not decode";
    return grey;
}

bool write_image(const std::string& path, const cv::Mat& image) {
    const CodecFunctions& c = codecs();
    if (!c.complete() || image.dims > 2) return false;
    return c.write(path.c_str(), image.rows, image.cols, image.type(), image.data,
                   image.empty() ? 0 : image.step[0]) == 1;
}

std::string image_codecs_error() { return codecs().error; }

}  // namespace xvpalm
