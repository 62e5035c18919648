#include "scanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "../never_destroyed.h"
#include "../render/random.h"
#include "source_check.h"
#include "text.h"

namespace xvpalm::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSerialCode = 1103;
constexpr int kNoticeCode = 2010;
constexpr int kWidthCode = 1;
constexpr int kHeightCode = 2;
constexpr int kFirmwareCode = 10010;

bool known_code(int code) {
    return code == kWidthCode || code == kHeightCode || code == kFirmwareCode ||
           code == kSerialCode || code == kNoticeCode;
}

Settings settings_from_environment() {
    return read_settings([](const char* name) { return std::getenv(name); },
                         [](const SourceSetting& setting) { return check_source(setting).problem; }, warn);
}

// A replay folder that held no image files when it was chosen (from the environment, which keeps
// such a source, or emptied since it was checked): every open fails, saying why, rather than
// showing an empty scanner that looks like the folder's.
class UnavailableSource : public FrameSource {
public:
    UnavailableSource(int code, std::string why) : code_(code), why_(std::move(why)) {}
    RenderResult render(const FrameRequest&, std::uint8_t*) override { return RenderResult::failed(code_); }
    int start(std::string& why) override {
        why = why_;
        return code_;
    }

private:
    const int code_;
    const std::string why_;
};

// Text repeated to fill exactly `size` bytes, with no terminating NUL.
void fill_without_nul(char* out, int size, const std::string& text) {
    for (int i = 0; i < size; ++i) out[i] = text[static_cast<std::size_t>(i) % text.size()];
}

}  // namespace

void warn(const std::string& message) {
    const std::string line = "libxvpalmcap: " + message + "\n";
    // One write, so the line is not interleaved with other threads' output.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

Scanner& Scanner::instance() {
    static NeverDestroyed<Scanner> scanner;
    return scanner.get();
}

Scanner::Scanner() {
    std::lock_guard<std::mutex> lock(mutex_);
    apply_settings_locked(settings_from_environment());
}

void Scanner::apply_settings_locked(Settings settings) {
    size_ = settings.size;
    size_given_ = settings.size_given;
    pacer_.set_rate(settings.fps);
    faults_.replace(std::move(settings.faults));
    difficulty_ = settings.difficulty;
    control_ = std::make_unique<ControlFileWatch>(settings.control_path);
    std::string why;
    if (set_source_locked(settings.source, why) != XVPALMCAP_OK)
        warn("XVPALM_SIM_SOURCE=\"" + settings.source.text() + "\" cannot be started (" + why +
             "); source unchanged");
    if (any_open_locked()) settle_size_locked();
}

int Scanner::set_source_locked(const SourceSetting& setting, std::string& why) {
    SourceSetting drawn = setting;
    if (!drawn.difficulty) drawn.difficulty = difficulty_;
    std::shared_ptr<FrameSource> source = make_frame_source(drawn, presentation_);
    if (!source)
        source = std::make_shared<UnavailableSource>(XVPALMCAP_E_NO_IMAGES,
                                                     "replay folder " + setting.folder + ": no image files");
    if (any_open_locked() && source_) {
        // The new source first, so that a failure leaves the old one running. The same camera
        // under another name is busy until the old source lets go of it: then once more.
        int rc = source->start(why);
        if (rc != XVPALMCAP_OK) {
            source_->stop();
            rc = source->start(why);
            if (rc != XVPALMCAP_OK) {
                std::string again;
                if (source_->start(again) != XVPALMCAP_OK) warn(again);
                return rc;
            }
        }
        // An in-flight capture of the old source ends first; later ones find it stopped.
        source_->stop();
    }
    ++presentation_;
    source_ = std::move(source);
    source_setting_ = setting;
    source_since_ = Clock::now();
    source_frames_ = 0;
    absence_warned_ = false;
    return XVPALMCAP_OK;
}

void Scanner::settle_size_locked() {
    if (!size_given_) size_ = source_->own_size().value_or(FrameSize{});
}

std::string Scanner::serial_locked() const {
    if (serial_set_) return serial_;
    std::string device = source_->serial();
    return device.empty() ? serial_ : device;
}

void Scanner::poll_control_file_locked() {
    if (!control_) return;
    const auto line = control_->poll(warn);
    if (!line) return;
    const auto setting = parse_source_setting(*line);
    const std::string where = "control file " + control_->path() + ": " + quoted_excerpt(*line) + " ";
    if (!setting) {
        warn(where + "is not " + kSourceForms + "; source unchanged");
        return;
    }
    if (const SourceCheck check = check_source(*setting); !check.ok()) {
        warn(where + check.problem + "; source unchanged");
        return;
    }
    std::string why;
    if (set_source_locked(*setting, why) != XVPALMCAP_OK)
        warn(where + "cannot be started (" + why + "); source unchanged");
}

Scanner::Device* Scanner::find_locked(void* handle) {
    if (handle == nullptr) return nullptr;
    for (Device& d : devices_)
        if (&d == handle) return &d;
    return nullptr;
}

bool Scanner::any_open_locked() const {
    return std::any_of(devices_.begin(), devices_.end(), [](const Device& d) { return d.open; });
}

void Scanner::close_all_locked() {
    for (Device& d : devices_) d.open = false;
    device_closed_.notify_all();
    source_->stop();
}

std::optional<FaultAction> Scanner::enter(DriverFunction function, int code) {
    ++calls_[static_cast<std::size_t>(function)];
    auto action = faults_.take(function, code);
    if (action && action->kind == FaultAction::Kind::Block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(action->value));
        return std::nullopt;
    }
    return action;
}

int Scanner::check_device_locked(void* handle) {
    const Device* d = find_locked(handle);
    if (d == nullptr) return XVPALMCAP_E_BAD_HANDLE;
    if (!d->open) return XVPALMCAP_E_CLOSED;
    return XVPALMCAP_OK;
}

// ---- driver functions ------------------------------------------------------------------------

int Scanner::init() {
    if (const auto f = enter(DriverFunction::Init)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    // Initialising again starts over: handles left open by a failed close become stale.
    close_all_locked();
    initialised_ = true;
    return XVPALMCAP_OK;
}

int Scanner::free() {
    if (const auto f = enter(DriverFunction::Free)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return XVPALMCAP_E_NOT_INITIALISED;
    close_all_locked();
    initialised_ = false;
    return XVPALMCAP_OK;
}

int Scanner::count() {
    if (const auto f = enter(DriverFunction::GetCount)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_) return XVPALMCAP_E_NOT_INITIALISED;
    // The program counts before it opens: a source switched to while the scanner was closed is
    // the one counted, or a missing camera would hide the good source chosen since.
    poll_control_file_locked();
    // An unplugged camera is no scanner. Said once for each time it goes missing, not on every
    // count of a caller that polls.
    if (source_->present()) {
        absence_warned_ = false;
        return 1;
    }
    if (!absence_warned_) {
        absence_warned_ = true;
        const std::string problem = check_source(source_setting_).problem;
        warn("no scanner: \"" + source_setting_.text() + "\" " + (problem.empty() ? "is not there" : problem));
    }
    return 0;
}

int Scanner::version(char* text, int size) {
    const auto f = enter(DriverFunction::GetVersion);
    if (f && f->kind == FaultAction::Kind::Return) return f->value;
    if (text == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
    const std::string v = kVersionText;
    if (f && f->kind == FaultAction::Kind::NoNul) {
        if (size <= 0) return XVPALMCAP_E_BUFFER_TOO_SMALL;
        fill_without_nul(text, size, v);
        return XVPALMCAP_OK;
    }
    if (size < static_cast<int>(v.size()) + 1) return XVPALMCAP_E_BUFFER_TOO_SMALL;
    std::memcpy(text, v.c_str(), v.size() + 1);
    return XVPALMCAP_OK;
}

void* Scanner::open(int index) {
    if (const auto f = enter(DriverFunction::Open)) return nullptr;  // only 'null' parses for Open
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_ || index != 0) return nullptr;
    // One scanner, one user at a time.
    if (any_open_locked()) return nullptr;
    // A source chosen while the scanner was closed is the one it opens with, at its size.
    poll_control_file_locked();
    std::string why;
    if (source_->start(why) != XVPALMCAP_OK) {
        warn("cannot open the scanner: " + why);
        return nullptr;
    }
    settle_size_locked();
    size_warned_.store(false);
    Device& d = devices_.emplace_back();
    d.open = true;
    return &d;
}

int Scanner::close(void* handle) {
    if (const auto f = enter(DriverFunction::Close)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    Device* d = find_locked(handle);
    if (d == nullptr) return XVPALMCAP_E_BAD_HANDLE;
    if (!d->open) return XVPALMCAP_E_CLOSED;
    d->open = false;
    device_closed_.notify_all();
    // A camera or file is let go of once a capture still reading from it has finished.
    source_->stop();
    return XVPALMCAP_OK;
}

int Scanner::capture(void* handle, unsigned char* image, int capacity) {
    {
        xvpalmcap_sim_hook hook;
        void* user;
        {
            std::lock_guard<std::mutex> lock(hook_mutex_);
            hook = hook_;
            user = hook_user_;
        }
        if (hook) hook(user);
    }
    if (const auto f = enter(DriverFunction::Capture)) return f->value;

    FrameRequest request;
    std::shared_ptr<FrameSource> source;
    Clock::time_point due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
        if (image == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
        poll_control_file_locked();
        const Clock::time_point now = Clock::now();
        due = pacer_.reserve(now);
        request.width = size_.width;
        request.height = size_.height;
        request.seconds = std::chrono::duration<double>(std::max(due, now) - source_since_).count();
        request.frame = source_frames_++;
        request.noise_seed = render::hash_seed(++frame_serial_, presentation_);
        source = source_;
    }
    {
        // The wait releases the lock, so parameter calls are answered meanwhile, and a close
        // ends it at once instead of after the frame time.
        std::unique_lock<std::mutex> lock(mutex_);
        device_closed_.wait_until(lock, due, [&] { return check_device_locked(handle) != XVPALMCAP_OK; });
        if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
    }
    const std::size_t bytes = static_cast<std::size_t>(request.width) * request.height;
    if (capacity < 0 || bytes > static_cast<std::size_t>(capacity)) {
        // A video or camera at its own size easily outgrows a caller's buffer; say what to do.
        if (!size_warned_.exchange(true))
            warn("a " + std::to_string(request.width) + " x " + std::to_string(request.height) +
                 " frame does not fit the caller's buffer of " + std::to_string(capacity) +
                 " bytes; XVPALM_SIM_SIZE=WxH fits the source into a smaller frame");
        return XVPALMCAP_E_BUFFER_TOO_SMALL;
    }
    if (bytes == 0) return 0;  // a 0-pixel frame: nothing written
    RenderResult rendered = source->render(request, image);
    if (rendered.error == XVPALMCAP_E_CLOSED) {
        // The source was stopped under this capture: closed with the scanner, or replaced (or
        // restarted after a failed switch) by another thread. While the scanner is open, the
        // frame comes from what it shows now.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
            source = source_;
        }
        rendered = source->render(request, image);
    }
    if (rendered.error != XVPALMCAP_OK) return rendered.error;
    shown_person_.store(rendered.person);
    ++frames_;
    return static_cast<int>(bytes);
}

int Scanner::get_parameter(void* handle, int code) {
    if (const auto f = enter(DriverFunction::GetParameter, code)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
    switch (code) {
    case kWidthCode: return size_.width;
    case kHeightCode: return size_.height;
    case kFirmwareCode: return kFirmwareVersion;
    default: return known_code(code) ? XVPALMCAP_E_NOT_SUPPORTED : XVPALMCAP_E_UNKNOWN_PARAMETER;
    }
}

int Scanner::set_parameter(void* handle, int code, int value) {
    if (const auto f = enter(DriverFunction::SetParameter, code)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
    if (code == kNoticeCode) {
        if (value != kNoticeValue) return XVPALMCAP_E_BAD_VALUE;
        ++notices_;
        return XVPALMCAP_OK;
    }
    return known_code(code) ? XVPALMCAP_E_NOT_SUPPORTED : XVPALMCAP_E_UNKNOWN_PARAMETER;
}

int Scanner::get_parameter_ex(void* handle, int code, char* text, int* length) {
    const auto f = enter(DriverFunction::GetParameterEx, code);
    if (f && f->kind == FaultAction::Kind::Return) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
    if (text == nullptr || length == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
    const std::string serial = serial_locked();
    if (f && f->kind == FaultAction::Kind::NoNul) {
        if (*length <= 0) return XVPALMCAP_E_BUFFER_TOO_SMALL;
        fill_without_nul(text, *length, serial);
        return XVPALMCAP_OK;
    }
    if (code != kSerialCode)
        return known_code(code) ? XVPALMCAP_E_NOT_SUPPORTED : XVPALMCAP_E_UNKNOWN_PARAMETER;
    const int needed = static_cast<int>(serial.size()) + 1;
    if (*length < needed) {
        *length = needed;  // tells the caller what would fit
        return XVPALMCAP_E_BUFFER_TOO_SMALL;
    }
    std::memcpy(text, serial.c_str(), serial.size() + 1);
    *length = needed - 1;
    return XVPALMCAP_OK;
}

int Scanner::set_parameter_ex(void* handle, int code, const char* text, int length) {
    if (const auto f = enter(DriverFunction::SetParameterEx, code)) return f->value;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int rc = check_device_locked(handle); rc != XVPALMCAP_OK) return rc;
    if (code != kSerialCode)
        return known_code(code) ? XVPALMCAP_E_NOT_SUPPORTED : XVPALMCAP_E_UNKNOWN_PARAMETER;
    if (text == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
    if (length <= 0) return XVPALMCAP_E_BAD_VALUE;
    // The serial number is the text up to the first NUL within `length` bytes.
    const std::string serial(text, strnlen(text, static_cast<std::size_t>(length)));
    const bool printable = std::all_of(serial.begin(), serial.end(),
                                       [](char c) { return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f; });
    if (serial.empty() || serial.size() > kMaxSerialBytes || !printable) return XVPALMCAP_E_BAD_VALUE;
    serial_ = serial;
    serial_set_ = true;
    return XVPALMCAP_OK;
}

// ---- control functions -----------------------------------------------------------------------

int Scanner::set_source(const char* text) {
    if (text == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
    const auto setting = parse_source_setting(text);
    if (!setting) return XVPALMCAP_E_MALFORMED;
    if (const SourceCheck check = check_source(*setting); !check.ok()) return check.code;
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    const int rc = set_source_locked(*setting, why);
    if (rc != XVPALMCAP_OK) warn("\"" + setting->text() + "\" cannot be started (" + why + ")");
    return rc;
}

int Scanner::get_source(char* text, int size) {
    if (text == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
    std::string s;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        s = source_setting_.text();
    }
    if (size < static_cast<int>(s.size()) + 1) return XVPALMCAP_E_BUFFER_TOO_SMALL;
    std::memcpy(text, s.c_str(), s.size() + 1);
    return XVPALMCAP_OK;
}

int Scanner::set_faults(const char* plan) {
    if (plan == nullptr) return XVPALMCAP_E_NULL_ARGUMENT;
    ParsedPlan parsed = parse_fault_plan(plan);
    if (!parsed.ok()) return XVPALMCAP_E_MALFORMED;
    faults_.replace(std::move(parsed.rules));
    return XVPALMCAP_OK;
}

void Scanner::clear_faults() { faults_.clear(); }

int Scanner::set_size(int width, int height) {
    if (width < 0 || height < 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return XVPALMCAP_E_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(mutex_);
    size_ = {width, height};
    size_given_ = true;
    return XVPALMCAP_OK;
}

int Scanner::set_fps(double fps) {
    if (!(fps >= 0.0 && fps <= kMaxFps)) return XVPALMCAP_E_BAD_ARGUMENT;
    std::lock_guard<std::mutex> lock(mutex_);
    pacer_.set_rate(fps);
    return XVPALMCAP_OK;
}

int Scanner::call_count(const char* function) const {
    if (function == nullptr) return XVPALMCAP_E_BAD_ARGUMENT;
    const auto f = driver_function_named(function);
    if (!f) return XVPALMCAP_E_BAD_ARGUMENT;
    return calls_[static_cast<std::size_t>(*f)].load();
}

void Scanner::set_capture_hook(xvpalmcap_sim_hook hook, void* user) {
    std::lock_guard<std::mutex> lock(hook_mutex_);
    hook_ = hook;
    hook_user_ = hook ? user : nullptr;
}

void Scanner::reset() {
    set_capture_hook(nullptr, nullptr);
    Settings settings = settings_from_environment();
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : calls_) c.store(0);
    notices_.store(0);
    frames_.store(0);
    shown_person_.store(0);
    presentation_ = 0;
    frame_serial_ = 0;
    serial_ = kFactorySerial;
    serial_set_ = false;
    apply_settings_locked(std::move(settings));
}

}  // namespace xvpalm::sim
