// Shared by the engine's fuzz targets and their seed generator: the input layouts, a reader over
// the input bytes, output buffers with guard bytes behind them, and the check that turns a
// broken promise into a crash libFuzzer keeps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "xvirpalm_engine.h"
// The service functions, linked in from the engine's C shim, declared with the program's own
// function types: a fuzzer calls exactly what the program calls.
#include "xvirpalm_service.h"

namespace xvpalm_fuzz {

// ---- input layouts (make_fuzz_seeds writes the same) ----------------------------------------

// fuzz_extract: width and height (1..1024 each), options, a size word, then the frame, padded
// with black or cut to width x height.
struct ExtractLayout {
    static constexpr std::size_t kWidth = 0;      // LE16: width = 1 + value % 1024
    static constexpr std::size_t kHeight = 2;     // LE16: height = 1 + value % 1024
    static constexpr std::size_t kOptions = 4;
    static constexpr std::size_t kSizeWord = 5;   // LE16, signed: used with kOwnSize
    static constexpr std::size_t kFrame = 7;
    static constexpr int kMaxSide = 1024;
    enum : std::uint8_t {
        kComparison = 1 << 0,   // type 2, else type 1
        kOwnSize = 1 << 1,      // the output size word from the input, not the program's
        kNoQuality = 1 << 2,    // quality pointer null
        kNoRect = 1 << 3,       // palm rectangle pointer null
        kAnyQuality = 1 << 4,   // minimum quality 0, else the default
        kBadType = 1 << 5,      // type 0 or 3
        kNullHandle = 1 << 6,   // null handle, else Init's
        kRegion = 1 << 7,       // the bytes as a region of interest (xvirpalm_extract_roi_template)
    };
};

// fuzz_templates: options, threshold, shortlist, an ID, then three templates of
// template_size() bytes each (missing bytes are zero).
struct TemplateLayout {
    static constexpr std::size_t kOptions = 0;
    static constexpr std::size_t kMergeCount = 1;  // count = value % 8 (2..5 valid)
    static constexpr std::size_t kThreshold = 2;   // threshold = 4 * value (over 1000 refused)
    static constexpr std::size_t kShortlist = 3;   // signed byte; <= 0 means the default
    static constexpr std::size_t kIdLength = 4;    // then that many ID bytes
    static constexpr std::size_t kIds = 5;
    static constexpr int kTemplates = 3;
    enum : std::uint8_t {
        kReplace = 1 << 0,      // DBAdd's replace for the second template
        kFixCrcA = 1 << 1,      // recompute the CRC of template k (kFixCrcA << k), so changed
        kFixCrcB = 1 << 2,      // templates get past the checksum to the decoder and matcher
        kFixCrcC = 1 << 3,
        kOwnSize = 1 << 4,      // merge size word from the shortlist byte (mostly too small)
        kNullHandle = 1 << 5,
    };
};

// ---- reading the input ----------------------------------------------------------------------

// Reads from the front; past the end it yields zeros and empty spans.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint16_t le16() {
        const std::uint16_t low = byte();
        return std::uint16_t(low | byte() << 8);
    }
    // Up to n bytes; `taken` says how many there were.
    const std::uint8_t* bytes(std::size_t n, std::size_t& taken) {
        const std::uint8_t* p = data_ + std::min(pos_, size_);
        taken = std::min(n, size_ - std::min(pos_, size_));
        pos_ += taken;
        return p;
    }
    std::size_t left() const { return size_ - std::min(pos_, size_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// ---- checks ---------------------------------------------------------------------------------

[[noreturn]] inline void fail(const char* what, long value, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s (value %ld)\n", file, line, what, value);
    std::abort();
}

// The run fails (and libFuzzer saves the input) when `cond` is false; `value` is printed.
#define FUZZ_CHECK(cond, value)                                                     \
    do {                                                                            \
        if (!(cond)) ::xvpalm_fuzz::fail(#cond, long(value), __FILE__, __LINE__);   \
    } while (0)

// Codes a frame may be refused with.
inline bool is_frame_refusal(int rc) {
    return rc >= XVIRPALM_ERR_LOW_QUALITY && rc <= XVIRPALM_ERR_NO_PALM;
}

// Codes the template decoder answers with.
inline bool is_template_refusal(int rc) {
    return rc == XVIRPALM_ERR_INVALID_TEMPLATE || rc == XVIRPALM_ERR_SETTINGS_MISMATCH;
}

inline bool is_score(int rc) { return rc >= XVIRPALM_SCORE_MIN && rc <= XVIRPALM_SCORE_MAX; }

// ---- buffers --------------------------------------------------------------------------------

// `size` usable bytes, then guard bytes: a write past `size` into the guard shows in
// guard_intact(), one past the guard in AddressSanitizer.
class GuardedBuffer {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr std::uint8_t kGuardByte = 0xA5;

    explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0)
        : bytes_(size + kGuard, kGuardByte), size_(size) {
        std::fill(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(size), fill);
    }
    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    bool guard_intact() const {
        return std::all_of(bytes_.begin() + std::ptrdiff_t(size_), bytes_.end(),
                           [](std::uint8_t b) { return b == kGuardByte; });
    }
    bool all(std::uint8_t value) const {
        return std::all_of(bytes_.begin(), bytes_.begin() + std::ptrdiff_t(size_),
                           [value](std::uint8_t b) { return b == value; });
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t size_;
};

}  // namespace xvpalm_fuzz
