// The simulated scanner behind the driver's C functions and the control functions: device
// state, settings, frame source, fault plan and counters, one instance per process.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "control_file.h"
#include "driver_function.h"
#include "fault_plan.h"
#include "frame_pacer.h"
#include "frame_source.h"
#include "settings.h"
#include "warn.h"
#include "xvpalmcap_sim.h"

namespace xvpalm::sim {

inline constexpr char kVersionText[] = "XvPalmCap-Sim 1.3.0";
inline constexpr int kFirmwareVersion = 0x0103;  // V1.3
inline constexpr char kFactorySerial[] = "XVSIM-2026-000001";
inline constexpr int kMaxSerialBytes = 63;
inline constexpr int kNoticeValue = 3;  // parameter 2010: a template was extracted

class Scanner {
public:
    // Settings come from the process environment on first use.
    static Scanner& instance();

    Scanner();

    // The driver functions, with the driver's results.
    int init();
    int free();
    int count();
    int version(char* text, int size);
    void* open(int index);
    int close(void* handle);
    int capture(void* handle, unsigned char* image, int capacity);
    int get_parameter(void* handle, int code);
    int set_parameter(void* handle, int code, int value);
    int get_parameter_ex(void* handle, int code, char* text, int* length);
    int set_parameter_ex(void* handle, int code, const char* text, int length);

    // The control functions of xvpalmcap_sim.h.
    int set_source(const char* text);
    int get_source(char* text, int size);
    int set_faults(const char* plan);
    void clear_faults();
    int set_size(int width, int height);
    int set_fps(double fps);
    int call_count(const char* function) const;
    int notice_count() const { return notices_.load(); }
    int frame_count() const { return frames_.load(); }
    int shown_person() const { return static_cast<int>(shown_person_.load()); }
    void set_capture_hook(xvpalmcap_sim_hook hook, void* user);
    void reset();

private:
    // A handle is the address of a Device. Devices are never freed, so a stale handle is
    // recognised by its address and never dereferenced.
    struct Device {
        bool open = false;
    };

    void apply_settings_locked(Settings settings);
    // Chooses the source; while a handle is open it is started at once (a camera opened), and
    // when that fails the old source stays, with the code and `why`.
    int set_source_locked(const SourceSetting& setting, std::string& why);
    void poll_control_file_locked();
    Device* find_locked(void* handle);
    bool any_open_locked() const;
    void close_all_locked();
    // The frame size of an open scanner: the size set, else the source's own, else 480 x 640.
    void settle_size_locked();
    // A serial number set through palmSensorSetParameterEx, else the device's, else the factory's.
    std::string serial_locked() const;
    // Counts the call and looks up the fault plan; a 'block' rule sleeps here, unlocked, and
    // the call then goes on normally.
    std::optional<FaultAction> enter(DriverFunction function, int code = 0);
    // Validates the handle for a parameter call.
    int check_device_locked(void* handle);

    mutable std::mutex mutex_;
    // Wakes captures waiting for their frame time when a handle is closed.
    std::condition_variable device_closed_;
    bool initialised_ = false;
    std::deque<Device> devices_;
    FrameSize size_;
    bool size_given_ = false;  // by XVPALM_SIM_SIZE or xvpalmcap_sim_set_size
    std::atomic<bool> size_warned_{false};  // a frame too big for the caller's buffer, per open
    FramePacer pacer_;
    SourceSetting source_setting_;
    render::Difficulty difficulty_ = render::Difficulty::realistic;  // for sources naming none
    std::shared_ptr<FrameSource> source_;
    std::chrono::steady_clock::time_point source_since_;
    std::uint64_t source_frames_ = 0;
    bool absence_warned_ = false;  // the count said why the source's camera is missing
    std::uint32_t presentation_ = 0;
    std::uint64_t frame_serial_ = 0;
    std::unique_ptr<ControlFileWatch> control_;
    std::string serial_ = kFactorySerial;
    bool serial_set_ = false;

    FaultPlan faults_;
    std::array<std::atomic<int>, kDriverFunctionCount> calls_{};
    std::atomic<int> notices_{0};
    std::atomic<int> frames_{0};
    std::atomic<std::uint32_t> shown_person_{0};

    std::mutex hook_mutex_;
    xvpalmcap_sim_hook hook_ = nullptr;
    void* hook_user_ = nullptr;
};

}  // namespace xvpalm::sim
