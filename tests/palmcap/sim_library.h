// The built libxvpalmcap.so, loaded by full path the way the program binds it, and a fixture
// that gives every test a freshly reset scanner with its own control file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "XvPalmCap.h"
#include "xvpalmcap_sim.h"

namespace palmcap_test {

struct SimLibrary {
    void* dl = nullptr;
    P_palmSensorInit init = nullptr;
    P_palmSensorFree free = nullptr;
    P_palmSensorGetCount get_count = nullptr;
    P_palmSensorGetVersion get_version = nullptr;
    P_palmSensorOpen open = nullptr;
    P_palmSensorClose close = nullptr;
    P_palmSensorCapture capture = nullptr;
    P_palmSensorGetParameter get_parameter = nullptr;
    P_palmSensorSetParameter set_parameter = nullptr;
    P_palmSensorGetParameterEx get_parameter_ex = nullptr;
    P_palmSensorSetParameterEx set_parameter_ex = nullptr;

    int (*set_source)(const char*) = nullptr;
    int (*get_source)(char*, int) = nullptr;
    int (*set_faults)(const char*) = nullptr;
    void (*clear_faults)() = nullptr;
    int (*set_size)(int, int) = nullptr;
    int (*set_fps)(double) = nullptr;
    int (*call_count)(const char*) = nullptr;
    int (*notice_count)() = nullptr;
    int (*frame_count)() = nullptr;
    int (*shown_person)() = nullptr;
    void (*set_capture_hook)(xvpalmcap_sim_hook, void*) = nullptr;
    void (*reset)() = nullptr;

    // Binds every function it finds; missing ones stay null.
    static SimLibrary load(const char* path);
    bool complete() const;
};

// The library under test (XVPALMCAP_LIBRARY), loaded once per process.
SimLibrary& sim();

class ScannerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts over as if the library had just been loaded with these settings (besides an
    // unpaced rate and this test's own control file).
    void restart(const std::map<std::string, std::string>& env = {});
    // Init and open the scanner; the handle is closed after the test.
    void* open_scanner();
    // One capture into a fresh buffer of `capacity` bytes; the result in `rc`.
    std::vector<std::uint8_t> capture(int& rc, int capacity = 1048576);

    std::string temp_dir_;
    std::string control_path_;
    void* handle_ = nullptr;
};

// The scanner's source text (xvpalmcap_sim_get_source).
std::string source_text();

// Writes the control file the way tools/xvpalm-sim does: beside it, then rename.
void write_control(const std::string& path, const std::string& line);

// A folder that is removed with everything in it when the test ends.
std::string make_temp_dir();
void remove_tree(const std::string& path);

}  // namespace palmcap_test
