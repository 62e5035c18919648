// Any bytes as a frame of any size through XvPalmServiceExtractTemplate (or as a region of
// interest through xvirpalm_extract_roi_template), with the program's buffer sizes or a size
// word from the input. The call must answer 0 or a refusal that fits what it was given, write
// nothing past the sizes it was given and nothing into the other buffer, and a template it
// writes must read back as the kind asked for.
#include <climits>
#include <cstring>

#include <opencv2/core.hpp>

#include "fuzz_support.h"
#include "template_format.h"

using namespace xvpalm_fuzz;

namespace {

void* g_handle = nullptr;
int g_width = 0, g_height = 0;  // the size the engine was last started for
bool g_started = false;

constexpr std::uint8_t kUntouched = 0x5A;  // fill of buffers the call must not write

// Starts the engine for this frame size, reusing the last start when the size is unchanged.
bool start_for(int width, int height) {
    if (width == g_width && height == g_height) return g_started;
    const bool acceptable = width >= 64 && height >= 64;
    void* handle = &g_handle;
    const int rc = XvPalmServiceInit(&handle, width, height, false);
    FUZZ_CHECK(rc == (acceptable ? XVIRPALM_OK : XVIRPALM_ERR_BAD_ARGUMENT), rc);
    FUZZ_CHECK((handle != nullptr) == (rc == XVIRPALM_OK), rc);
    g_width = width;
    g_height = height;
    g_started = rc == XVIRPALM_OK;
    if (g_started) g_handle = handle;
    return g_started;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cv::setNumThreads(0);  // the pipeline on the fuzzing thread: faster and reproducible
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using L = ExtractLayout;
    Reader in(data, size);
    const int width = 1 + in.le16() % L::kMaxSide;
    const int height = 1 + in.le16() % L::kMaxSide;
    const std::uint8_t options = in.byte();
    const int own_size = std::int16_t(in.le16());
    const bool region = (options & L::kRegion) != 0;
    if (!region && !start_for(width, height)) return 0;

    std::vector<std::uint8_t> frame(std::size_t(width) * height, 0);
    std::size_t taken = 0;
    const std::uint8_t* pixels = in.bytes(frame.size(), taken);
    std::memcpy(frame.data(), pixels, taken);

    const int type = (options & L::kBadType) ? ((options & L::kComparison) ? 3 : 0)
                                             : ((options & L::kComparison) ? 2 : 1);
    const bool registration = type == XVIRPALM_KIND_REGISTRATION;
    const int capacity = registration ? XVIRPALM_REG_TEMPLATE_CAPACITY
                                      : XVIRPALM_CMP_TEMPLATE_CAPACITY;
    const int given = (options & L::kOwnSize) ? own_size : capacity;
    const int other_capacity = registration ? XVIRPALM_CMP_TEMPLATE_CAPACITY
                                            : XVIRPALM_REG_TEMPLATE_CAPACITY;
    GuardedBuffer out(std::size_t(std::max(given, 0)), kUntouched);
    GuardedBuffer other(std::size_t(other_capacity), kUntouched);
    int out_size = given, other_size = other_capacity;
    unsigned char* reg = registration ? out.data() : other.data();
    unsigned char* cmp = registration ? other.data() : out.data();
    int* reg_size = registration ? &out_size : &other_size;
    int* cmp_size = registration ? &other_size : &out_size;

    std::vector<int> quality(1 + 16, INT_MIN);  // the value, then a guard
    std::vector<int> rect(8 + 16, INT_MIN);
    const int min_quality = (options & L::kAnyQuality) ? 0 : 20;
    FUZZ_CHECK(XvPalmServiceSetParam(nullptr, XVIRPALM_PARAM_MIN_QUALITY, min_quality) == 0, 0);

    void* handle = (options & L::kNullHandle) ? nullptr : g_handle;
    int* quality_out = (options & L::kNoQuality) ? nullptr : quality.data();
    const int rc =
        region ? xvirpalm_extract_roi_template(frame.data(), width, height, type, out.data(),
                                               &out_size, quality_out)
               : XvPalmServiceExtractTemplate(handle, frame.data(), type, reg, reg_size, cmp,
                                              cmp_size, quality_out,
                                              (options & L::kNoRect) ? nullptr : rect.data());

    FUZZ_CHECK(out.guard_intact() && other.guard_intact(), rc);
    FUZZ_CHECK(other.all(kUntouched), rc);
    for (std::size_t k = 1; k < quality.size(); ++k) FUZZ_CHECK(quality[k] == INT_MIN, k);
    for (std::size_t k = 8; k < rect.size(); ++k) FUZZ_CHECK(rect[k] == INT_MIN, k);
    const bool rect_untouched =
        std::all_of(rect.begin(), rect.begin() + 8, [](int v) { return v == INT_MIN; });

    const bool region_size_ok = width >= 16 && height >= 16;
    if ((type != 1 && type != 2) || (region && !region_size_ok)) {
        FUZZ_CHECK(rc == XVIRPALM_ERR_BAD_ARGUMENT, rc);
        FUZZ_CHECK(out.all(kUntouched) && rect_untouched, rc);
        return 0;
    }
    const int needed = int(xvirpalm::template_size());
    FUZZ_CHECK(other_size == (region ? other_capacity : 0), other_size);
    if (!(options & L::kNoQuality)) FUZZ_CHECK(quality[0] >= 0 && quality[0] <= 100, quality[0]);
    if (given < needed) {
        FUZZ_CHECK(rc == XVIRPALM_ERR_BUFFER_TOO_SMALL, rc);
        FUZZ_CHECK(out_size == needed, out_size);
        FUZZ_CHECK(out.all(kUntouched) && rect_untouched, rc);
        return 0;
    }
    if (rc != XVIRPALM_OK) {
        // INTERNAL is left out on purpose: here it can only be an exception from the pipeline.
        FUZZ_CHECK(is_frame_refusal(rc), rc);
        FUZZ_CHECK(out_size == 0, out_size);
        FUZZ_CHECK(rect_untouched, rc);
        return 0;
    }

    FUZZ_CHECK(out_size == needed, out_size);
    xvirpalm::Template tpl;
    const int read = xvirpalm::read_template(out.data(), std::size_t(out_size), tpl);
    FUZZ_CHECK(read == XVIRPALM_OK, read);
    FUZZ_CHECK(int(tpl.kind) == type && !tpl.merged, int(tpl.kind));
    FUZZ_CHECK(tpl.quality >= min_quality && tpl.quality <= 100, tpl.quality);
    if (!(options & L::kNoQuality)) FUZZ_CHECK(quality[0] == tpl.quality, quality[0]);
    FUZZ_CHECK(!region || rect_untouched, rc);
    if (!region && !(options & L::kNoRect)) {
        // The outline is drawn over the frame: its corners lie on or near it.
        for (int k = 0; k < 4; ++k) {
            FUZZ_CHECK(rect[2 * k] >= -width && rect[2 * k] <= 2 * width, rect[2 * k]);
            FUZZ_CHECK(rect[2 * k + 1] >= -height && rect[2 * k + 1] <= 2 * height,
                       rect[2 * k + 1]);
        }
    }
    return 0;
}
