#include "image_header.h"

#include <cctype>
#include <cstring>

namespace xvpalm::image_header {
namespace {

class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t size() const { return size_; }
    bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
    bool starts_with(const char* magic) const { return at(0, magic); }
    bool at(std::size_t offset, const char* text) const {
        const std::size_t n = std::strlen(text);
        return has(offset, n) && std::memcmp(data_ + offset, text, n) == 0;
    }
    unsigned char operator[](std::size_t at) const { return data_[at]; }
    // Callers check has() first.
    std::uint32_t be16(std::size_t at) const { return std::uint32_t(data_[at]) << 8 | data_[at + 1]; }
    std::uint32_t le16(std::size_t at) const { return std::uint32_t(data_[at + 1]) << 8 | data_[at]; }
    std::uint32_t be32(std::size_t at) const { return be16(at) << 16 | be16(at + 2); }
    std::uint32_t le32(std::size_t at) const { return le16(at + 2) << 16 | le16(at); }

private:
    const unsigned char* data_;
    std::size_t size_;
};

std::optional<Dimensions> png(const Bytes& b) {
    // The signature, then IHDR, which the format requires to come first.
    if (!b.has(0, 24) || !b.at(12, "IHDR")) return std::nullopt;
    return Dimensions{b.be32(16), b.be32(20)};
}

std::optional<Dimensions> bmp(const Bytes& b) {
    if (!b.has(14, 4)) return std::nullopt;
    const std::uint32_t info_size = b.le32(14);
    if (info_size == 12) {  // OS/2's header: 16-bit sizes
        if (!b.has(18, 4)) return std::nullopt;
        return Dimensions{b.le16(18), b.le16(20)};
    }
    if (info_size < 40 || !b.has(18, 8)) return std::nullopt;
    // Signed: a negative height is a top-down bitmap, as tall as its magnitude.
    const auto width = static_cast<std::int32_t>(b.le32(18));
    const auto height = static_cast<std::int32_t>(b.le32(22));
    auto magnitude = [](std::int32_t v) { return v < 0 ? std::uint64_t(-std::int64_t(v)) : std::uint64_t(v); };
    return Dimensions{magnitude(width), magnitude(height)};
}

std::optional<Dimensions> jpeg(const Bytes& b) {
    // Segments up to the first start-of-frame, which holds the size; application segments
    // (EXIF and its thumbnail among them) are stepped over by their lengths.
    std::size_t at = 2;
    while (b.has(at, 2)) {
        if (b[at] != 0xFF) return std::nullopt;
        const unsigned char marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame
        if (!b.has(at + 2, 2)) return std::nullopt;
        const std::uint32_t length = b.be16(at + 2);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // length, precision, then height and width
            if (length < 7 || !b.has(at + 2, 7)) return std::nullopt;
            return Dimensions{b.be16(at + 7), b.be16(at + 5)};
        }
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// P1 to P6: the magic, then width and height as decimal text, between which may stand white
// space and comments from '#' to the end of the line.
std::optional<Dimensions> pnm(const Bytes& b) {
    std::size_t at = 2;
    auto number = [&]() -> std::optional<std::uint64_t> {
        while (b.has(at, 1)) {
            if (b[at] == '#') {
                while (b.has(at, 1) && b[at] != '\n' && b[at] != '\r') ++at;
            } else if (std::isspace(b[at])) {
                ++at;
            } else {
                break;
            }
        }
        if (!b.has(at, 1) || !std::isdigit(b[at])) return std::nullopt;
        std::uint64_t value = 0;
        for (; b.has(at, 1) && std::isdigit(b[at]); ++at) {
            // Saturates: any number this long is far past every limit.
            if (value < (std::uint64_t(1) << 40)) value = value * 10 + std::uint64_t(b[at] - '0');
        }
        return value;
    };
    const auto width = number();
    if (!width) return std::nullopt;
    const auto height = number();
    if (!height) return std::nullopt;
    return Dimensions{*width, *height};
}

// Classic TIFF: the first directory's ImageWidth (256) and ImageLength (257), SHORT or LONG.
std::optional<Dimensions> tiff(const Bytes& b) {
    const bool little = b[0] == 'I';
    auto u16 = [&](std::size_t at) { return little ? b.le16(at) : b.be16(at); };
    auto u32 = [&](std::size_t at) { return little ? b.le32(at) : b.be32(at); };
    if (!b.has(4, 4)) return std::nullopt;
    const std::size_t directory = u32(4);
    if (!b.has(directory, 2)) return std::nullopt;
    const std::size_t entries = u16(directory);
    std::optional<std::uint64_t> width, height;
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = directory + 2 + 12 * k;
        if (!b.has(entry, 12)) return std::nullopt;
        const std::uint32_t tag = u16(entry), type = u16(entry + 2);
        if (tag != 256 && tag != 257) continue;
        std::uint64_t value = 0;
        if (type == 3) value = u16(entry + 8);
        else if (type == 4) value = u32(entry + 8);
        else return std::nullopt;
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height) return std::nullopt;
    return Dimensions{*width, *height};
}

}  // namespace

std::optional<Dimensions> read_dimensions(const unsigned char* data, std::size_t size) {
    const Bytes b(data, size);
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return png(b);
    if (b.starts_with("BM")) return bmp(b);
    if (b.starts_with("\xFF\xD8")) return jpeg(b);
    if (b.has(0, 2) && b[0] == 'P' && b[1] >= '1' && b[1] <= '6') return pnm(b);
    if (b.starts_with("II*") && b.has(3, 1) && b[3] == 0) return tiff(b);
    if (b.starts_with("MM") && b.has(2, 2) && b[2] == 0 && b[3] == '*') return tiff(b);
    return std::nullopt;
}

}  // namespace xvpalm::image_header
