#include "engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "engine_params.h"
#include "match_codes.h"
#include "merge_codes.h"
#include "pipeline.h"

namespace xvirpalm {
namespace {

constexpr int kVersionDate = 20261218;
constexpr int kVersionMajor = 1;
constexpr int kVersionMinor = 0;
constexpr const char* kVersionText = "XvIRPalm engine 1.0: Gabor competitive code, masked Hamming";

// Extractions whose stage images one run writes. An extraction writes six images of about 90 kB:
// 200 of them are some 100 MB, four seconds of the live view, enough to look at any one
// problem. XVPALM_ENGINE_DEBUG_MAX takes up to a million for exporting a whole data set.
constexpr unsigned long kDefaultStageExtractions = 200;
constexpr unsigned long kMaxStageExtractions = 1000000;

unsigned long stage_extractions_setting() {
    const char* text = std::getenv("XVPALM_ENGINE_DEBUG_MAX");
    if (text == nullptr || *text == '\0') return kDefaultStageExtractions;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (errno == 0 && *end == '\0' && n >= 1 && (unsigned long long)n <= kMaxStageExtractions)
        return (unsigned long)n;
    std::fprintf(stderr, "libxvirpalmserver: XVPALM_ENGINE_DEBUG_MAX must be 1..%lu: %s\n",
                 kMaxStageExtractions, text);
    return kDefaultStageExtractions;
}

bool valid_id(const char* id) {
    if (id == nullptr) return false;
    const std::size_t n = strnlen(id, XVIRPALM_ID_MAX_LENGTH + 1);
    return n >= 1 && n <= XVIRPALM_ID_MAX_LENGTH;
}

int score_of(const VeinCode& a, const VeinCode& b) {
    return score_from_distance(match_codes(a, b).distance);
}

// Makes the folder for the stage images (and its parents): empty when it is there, else why not.
std::string make_folder(const char* dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec.message();
    if (!std::filesystem::is_directory(dir, ec)) return ec ? ec.message() : "not a folder";
    return {};
}

// Runs an extraction on the calling thread alone. OpenCV would otherwise split its resizes,
// blurs, warps and distance transforms over its whole thread pool, one thread fewer than the
// machine has cores: on images this small the split saves little time, and the pool's threads
// spin on after every split before they sleep, which cost the live view more than the
// extractions themselves. OpenCV runs the loops started inside one of its parallel loops on the
// thread that runs it, so the extraction goes in a loop of one part. (While it runs, loops of
// other threads in the process keep to their threads too.) The results are the same either way.
template <typename Work>
Extraction on_this_thread(Work&& work) {
    Extraction result;
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { result = work(); });
    return result;
}

}  // namespace

Engine& Engine::instance() {
    static Engine engine;
    return engine;
}

Engine::Engine()
    : min_quality_(params::kDefaultMinQuality),
      default_shortlist_(params::kDefaultShortlist),
      dump_max_(stage_extractions_setting()) {
    // Like every other setting that cannot be used, one line says so; the engine works on.
    if (const char* dir = std::getenv("XVPALM_ENGINE_DEBUG_DIR"); dir != nullptr && *dir != '\0') {
        std::lock_guard lock(dump_mutex_);
        if (const std::string problem = make_folder(dir); !problem.empty())
            std::fprintf(stderr,
                         "libxvirpalmserver: XVPALM_ENGINE_DEBUG_DIR=\"%s\" cannot be made (%s); "
                         "no stage images are written\n",
                         dir, problem.c_str());
        else if (const std::string why = start_run(dir); !why.empty())
            std::fprintf(stderr,
                         "libxvirpalmserver: XVPALM_ENGINE_DEBUG_DIR=\"%s\" takes no run folder "
                         "(%s); no stage images are written\n",
                         dir, why.c_str());
    }
}

int Engine::version(int* date, int* major, int* minor, char* text, int size) const {
    if (date == nullptr || major == nullptr || minor == nullptr || size < 0 ||
        (text == nullptr && size > 0))
        return XVIRPALM_ERR_BAD_ARGUMENT;
    *date = kVersionDate;
    *major = kVersionMajor;
    *minor = kVersionMinor;
    if (size > 0) {
        const std::size_t n = std::min(std::strlen(kVersionText), std::size_t(size - 1));
        std::memcpy(text, kVersionText, n);
        text[n] = '\0';
    }
    return XVIRPALM_OK;
}

int Engine::init(void** handle, int width, int height, bool make_store) {
    if (handle == nullptr) return XVIRPALM_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    if (width < params::kMinFrameSide || height < params::kMinFrameSide ||
        width > params::kMaxFrameSide || height > params::kMaxFrameSide ||
        long(width) * height > params::kMaxFramePixels)
        return XVIRPALM_ERR_BAD_ARGUMENT;
    std::unique_lock lock(state_mutex_);
    if (make_store && !store_) store_ = std::make_unique<TemplateStore>();
    started_ = true;
    width_ = width;
    height_ = height;
    *handle = this;
    return XVIRPALM_OK;
}

int Engine::final() {
    std::unique_lock lock(state_mutex_);
    if (!started_) return XVIRPALM_ERR_NOT_STARTED;
    started_ = false;  // the store stays: enrolled palms live as long as the process
    return XVIRPALM_OK;
}

int Engine::check_started(void* handle) const {
    if (handle != nullptr && handle != this) return XVIRPALM_ERR_BAD_ARGUMENT;
    return started_ ? XVIRPALM_OK : XVIRPALM_ERR_NOT_STARTED;
}

int Engine::check_store(void* handle) const {
    if (const int rc = check_started(handle); rc != XVIRPALM_OK) return rc;
    return store_ ? XVIRPALM_OK : XVIRPALM_ERR_NO_STORE;
}

int Engine::read(const unsigned char* data, Template& out) const {
    if (data == nullptr) return XVIRPALM_ERR_BAD_ARGUMENT;
    return read_template(data, template_size(), out);
}

int Engine::set_param(void* handle, int code, int value) {
    if (handle != nullptr && handle != this) return XVIRPALM_ERR_BAD_ARGUMENT;
    switch (code) {
    case XVIRPALM_PARAM_STAGE_DUMP: {
        if (value != 0 && value != 1) return XVIRPALM_ERR_BAD_ARGUMENT;
        std::lock_guard lock(dump_mutex_);
        if (value == 0) {
            dump_ = false;
            run_.reset();
            return XVIRPALM_OK;
        }
        if (run_) return XVIRPALM_OK;  // already on: the run goes on
        std::string parent = dump_dir_;
        if (parent.empty()) {
            std::error_code ec;
            parent = (std::filesystem::temp_directory_path(ec) / "xvirpalm-stages").string();
            if (ec) return XVIRPALM_ERR_BAD_ARGUMENT;
        }
        return start_run(parent).empty() ? XVIRPALM_OK : XVIRPALM_ERR_BAD_ARGUMENT;
    }
    case XVIRPALM_PARAM_MIN_QUALITY:
        if (value < 0 || value > 100) return XVIRPALM_ERR_BAD_ARGUMENT;
        min_quality_ = value;
        return XVIRPALM_OK;
    case XVIRPALM_PARAM_DEFAULT_SHORTLIST:
        if (value < 1 || value > params::kMaxShortlist) return XVIRPALM_ERR_BAD_ARGUMENT;
        default_shortlist_ = value;
        return XVIRPALM_OK;
    default:
        return XVIRPALM_ERR_BAD_ARGUMENT;
    }
}

int Engine::set_debug_dir(const char* dir) {
    std::lock_guard lock(dump_mutex_);
    if (dir == nullptr || *dir == '\0') {
        dump_ = false;
        run_.reset();
        dump_dir_.clear();
        return XVIRPALM_OK;
    }
    return start_run(dir).empty() ? XVIRPALM_OK : XVIRPALM_ERR_BAD_ARGUMENT;
}

// Called with dump_mutex_ held. A new run replaces the current one; when it cannot be started,
// the current one goes on.
std::string Engine::start_run(const std::string& parent) {
    if (std::string problem = make_folder(parent.c_str()); !problem.empty()) return problem;
    std::string why;
    auto run = StageRun::start(parent, dump_max_, why);
    if (!run) return why;
    run_ = std::move(run);
    dump_dir_ = parent;
    dump_ = true;
    return {};
}

StageHook Engine::stage_hook() {
    if (!dump_) return {};
    std::shared_ptr<StageRun> run;
    {
        std::lock_guard lock(dump_mutex_);
        run = run_;
    }
    return run ? run->next_hook() : StageHook();
}

int Engine::extract(void* handle, const unsigned char* image, int type, unsigned char* reg,
                    int* reg_size, unsigned char* cmp, int* cmp_size, int* quality, int* rect) {
    if (image == nullptr) return XVIRPALM_ERR_BAD_ARGUMENT;
    if (type != XVIRPALM_KIND_REGISTRATION && type != XVIRPALM_KIND_COMPARISON)
        return XVIRPALM_ERR_BAD_ARGUMENT;
    unsigned char* out = type == XVIRPALM_KIND_REGISTRATION ? reg : cmp;
    int* out_size = type == XVIRPALM_KIND_REGISTRATION ? reg_size : cmp_size;
    int* other_size = type == XVIRPALM_KIND_REGISTRATION ? cmp_size : reg_size;
    if (out == nullptr || out_size == nullptr) return XVIRPALM_ERR_BAD_ARGUMENT;

    std::shared_lock lock(state_mutex_);
    if (const int rc = check_started(handle); rc != XVIRPALM_OK) return rc;
    if (quality != nullptr) *quality = 0;
    if (other_size != nullptr) *other_size = 0;
    if (*out_size < int(template_size())) {
        *out_size = int(template_size());
        return XVIRPALM_ERR_BUFFER_TOO_SMALL;
    }
    *out_size = 0;

    const FrameView frame{image, width_, height_};
    Extraction extraction;
    const StageHook hook = stage_hook();
    extraction = on_this_thread(
        [&] { return extract_code(frame, min_quality_, hook ? &hook : nullptr); });
    if (quality != nullptr) *quality = extraction.quality;
    if (const int rc = write_extraction(extraction, type, out, out_size); rc != XVIRPALM_OK)
        return rc;
    if (rect != nullptr) {
        for (int k = 0; k < 4; ++k) {
            rect[2 * k] = int(std::lround(extraction.corners[k].x));
            rect[2 * k + 1] = int(std::lround(extraction.corners[k].y));
        }
    }
    return XVIRPALM_OK;
}

int Engine::write_extraction(const Extraction& extraction, int type, unsigned char* out,
                             int* out_size) const {
    if (extraction.status != XVIRPALM_OK) return extraction.status;
    Template tpl;
    tpl.kind = TemplateKind(type);
    tpl.quality = extraction.quality;
    tpl.code = extraction.code;
    *out_size = int(write_template(tpl, out, template_size()));
    return XVIRPALM_OK;
}

int Engine::extract_roi(const unsigned char* roi, int width, int height, int type,
                        unsigned char* out, int* out_size, int* quality) {
    if (roi == nullptr || out == nullptr || out_size == nullptr) return XVIRPALM_ERR_BAD_ARGUMENT;
    if (type != XVIRPALM_KIND_REGISTRATION && type != XVIRPALM_KIND_COMPARISON)
        return XVIRPALM_ERR_BAD_ARGUMENT;
    if (width < params::kMinRoiInputSide || height < params::kMinRoiInputSide ||
        width > params::kMaxRoiInputSide || height > params::kMaxRoiInputSide)
        return XVIRPALM_ERR_BAD_ARGUMENT;
    if (quality != nullptr) *quality = 0;
    if (*out_size < int(template_size())) {
        *out_size = int(template_size());
        return XVIRPALM_ERR_BUFFER_TOO_SMALL;
    }
    *out_size = 0;

    // The caller's pixels are only read: the Mat header is for OpenCV's sake.
    const cv::Mat image(height, width, CV_8UC1, const_cast<unsigned char*>(roi));
    Extraction extraction;
    const StageHook hook = stage_hook();
    extraction = on_this_thread(
        [&] { return extract_roi_code(image, min_quality_, hook ? &hook : nullptr); });
    if (quality != nullptr) *quality = extraction.quality;
    return write_extraction(extraction, type, out, out_size);
}

int Engine::verify(void* handle, const unsigned char* enrolled, const unsigned char* probe) const {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_started(handle); rc != XVIRPALM_OK) return rc;
    Template a, b;
    if (const int rc = read(enrolled, a); rc != XVIRPALM_OK) return rc;
    if (const int rc = read(probe, b); rc != XVIRPALM_OK) return rc;
    return score_of(a.code, b.code);
}

int Engine::verify_by_id(void* handle, const unsigned char* probe, const char* id) const {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_store(handle); rc != XVIRPALM_OK) return rc;
    if (!valid_id(id)) return XVIRPALM_ERR_BAD_ARGUMENT;
    Template b;
    if (const int rc = read(probe, b); rc != XVIRPALM_OK) return rc;
    const auto stored = store_->find(id);
    if (!stored) return XVIRPALM_ERR_UNKNOWN_ID;
    return score_of(*stored, b.code);
}

int Engine::merge(void* handle, unsigned char** templates, int count, unsigned char* merged,
                  int* merged_size) const {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_started(handle); rc != XVIRPALM_OK) return rc;
    if (templates == nullptr || merged == nullptr || merged_size == nullptr || count < 2 ||
        count > XVIRPALM_MERGE_MAX)
        return XVIRPALM_ERR_BAD_ARGUMENT;
    std::vector<VeinCode> codes;
    int quality = 100;
    for (int i = 0; i < count; ++i) {
        Template t;
        if (const int rc = read(templates[i], t); rc != XVIRPALM_OK) return rc;
        if (t.kind != TemplateKind::registration) return XVIRPALM_ERR_TEMPLATE_KIND;
        codes.push_back(t.code);
        quality = std::min(quality, t.quality);
    }
    if (*merged_size < int(template_size())) {
        *merged_size = int(template_size());
        return XVIRPALM_ERR_BUFFER_TOO_SMALL;
    }
    const MergeOutcome outcome = merge_codes(codes);
    if (outcome.status != XVIRPALM_OK) {
        *merged_size = 0;
        return outcome.status;
    }
    Template out;
    out.kind = TemplateKind::registration;
    out.merged = true;
    out.quality = quality;
    out.code = outcome.code;
    *merged_size = int(write_template(out, merged, template_size()));
    return XVIRPALM_OK;
}

int Engine::db_add(void* handle, const char* id, const unsigned char* tpl, int replace) {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_store(handle); rc != XVIRPALM_OK) return rc;
    if (!valid_id(id) || (replace != 0 && replace != 1)) return XVIRPALM_ERR_BAD_ARGUMENT;
    Template t;
    if (const int rc = read(tpl, t); rc != XVIRPALM_OK) return rc;
    if (t.kind != TemplateKind::registration) return XVIRPALM_ERR_TEMPLATE_KIND;
    return store_->add(id, t.code, replace == 1);
}

int Engine::db_del(void* handle, const char* id) {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_store(handle); rc != XVIRPALM_OK) return rc;
    if (!valid_id(id)) return XVIRPALM_ERR_BAD_ARGUMENT;
    return store_->remove(id);
}

int Engine::db_count(void* handle) const {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_store(handle); rc != XVIRPALM_OK) return rc;
    return store_->count();
}

int Engine::db_clear(void* handle) {
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_store(handle); rc != XVIRPALM_OK) return rc;
    store_->clear();
    return XVIRPALM_OK;
}

int Engine::identify(void* handle, const unsigned char* probe, char* id_out, int threshold,
                     int shortlist, bool registration_only) const {
    if (id_out != nullptr) id_out[0] = '\0';
    std::shared_lock lock(state_mutex_);
    if (const int rc = check_store(handle); rc != XVIRPALM_OK) return rc;
    if (id_out == nullptr || threshold < XVIRPALM_SCORE_MIN || threshold > XVIRPALM_SCORE_MAX ||
        shortlist > params::kMaxShortlist)
        return XVIRPALM_ERR_BAD_ARGUMENT;
    Template t;
    if (const int rc = read(probe, t); rc != XVIRPALM_OK) return rc;
    if (registration_only && t.kind != TemplateKind::registration) return XVIRPALM_ERR_TEMPLATE_KIND;
    const int cut = registration_only ? 0 : (shortlist > 0 ? shortlist : default_shortlist_.load());
    const SearchResult found = store_->identify(t.code, cut);
    if (found.status != XVIRPALM_OK) return found.status;
    if (found.score >= threshold) {
        const std::size_t n = std::min(found.id.size(), std::size_t(XVIRPALM_ID_MAX_LENGTH));
        std::memcpy(id_out, found.id.data(), n);
        id_out[n] = '\0';
    }
    return found.score;
}

}  // namespace xvirpalm
