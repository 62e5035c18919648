#include "sim_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace palmcap_test {
namespace {

template <typename Fn>
void bind(void* dl, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(dl, name));
}

const char* const kSettings[] = {"XVPALM_SIM_SOURCE", "XVPALM_SIM_SIZE", "XVPALM_SIM_FPS",
                                 "XVPALM_SIM_FAULTS", "XVPALM_SIM_CONTROL", "XVPALM_SIM_DIFFICULTY"};

}  // namespace

SimLibrary SimLibrary::load(const char* path) {
    SimLibrary s;
    s.dl = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!s.dl) return s;
    bind(s.dl, "palmSensorInit", s.init);
    bind(s.dl, "palmSensorFree", s.free);
    bind(s.dl, "palmSensorGetCount", s.get_count);
    bind(s.dl, "palmSensorGetVersion", s.get_version);
    bind(s.dl, "palmSensorOpen", s.open);
    bind(s.dl, "palmSensorClose", s.close);
    bind(s.dl, "palmSensorCapture", s.capture);
    bind(s.dl, "palmSensorGetParameter", s.get_parameter);
    bind(s.dl, "palmSensorSetParameter", s.set_parameter);
    bind(s.dl, "palmSensorGetParameterEx", s.get_parameter_ex);
    bind(s.dl, "palmSensorSetParameterEx", s.set_parameter_ex);
    bind(s.dl, "xvpalmcap_sim_set_source", s.set_source);
    bind(s.dl, "xvpalmcap_sim_get_source", s.get_source);
    bind(s.dl, "xvpalmcap_sim_set_faults", s.set_faults);
    bind(s.dl, "xvpalmcap_sim_clear_faults", s.clear_faults);
    bind(s.dl, "xvpalmcap_sim_set_size", s.set_size);
    bind(s.dl, "xvpalmcap_sim_set_fps", s.set_fps);
    bind(s.dl, "xvpalmcap_sim_call_count", s.call_count);
    bind(s.dl, "xvpalmcap_sim_notice_count", s.notice_count);
    bind(s.dl, "xvpalmcap_sim_frame_count", s.frame_count);
    bind(s.dl, "xvpalmcap_sim_shown_person", s.shown_person);
    bind(s.dl, "xvpalmcap_sim_set_capture_hook", s.set_capture_hook);
    bind(s.dl, "xvpalmcap_sim_reset", s.reset);
    return s;
}

bool SimLibrary::complete() const {
    return dl && init && free && get_count && get_version && open && close && capture &&
           get_parameter && set_parameter && get_parameter_ex && set_parameter_ex && set_source &&
           get_source && set_faults && clear_faults && set_size && set_fps && call_count &&
           notice_count && frame_count && shown_person && set_capture_hook && reset;
}

SimLibrary& sim() {
    static SimLibrary library = SimLibrary::load(XVPALMCAP_LIBRARY);
    return library;
}

std::string source_text() {
    char text[4096] = {};
    EXPECT_EQ(sim().get_source(text, sizeof text), 0);
    return text;
}

void write_control(const std::string& path, const std::string& line) {
    const std::string temp = path + ".new";
    std::ofstream(temp) << line << "\n";
    ASSERT_EQ(std::rename(temp.c_str(), path.c_str()), 0);
}

std::string make_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "palmcap-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

void ScannerTest::SetUp() {
    ASSERT_TRUE(sim().complete()) << "cannot load " << XVPALMCAP_LIBRARY << ": " << dlerror();
    temp_dir_ = make_temp_dir();
    ASSERT_FALSE(temp_dir_.empty());
    control_path_ = temp_dir_ + "/control";
    restart();
}

void ScannerTest::TearDown() {
    if (!sim().complete()) return;
    sim().set_capture_hook(nullptr, nullptr);
    sim().clear_faults();
    if (handle_) sim().close(handle_);
    sim().free();
    remove_tree(temp_dir_);
}

void ScannerTest::restart(const std::map<std::string, std::string>& env) {
    for (const char* name : kSettings) unsetenv(name);
    setenv("XVPALM_SIM_FPS", "0", 1);
    setenv("XVPALM_SIM_CONTROL", control_path_.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    sim().clear_faults();
    if (handle_) sim().close(handle_);
    handle_ = nullptr;
    sim().free();
    sim().reset();
}

void* ScannerTest::open_scanner() {
    EXPECT_EQ(sim().init(), 0);
    handle_ = sim().open(0);
    EXPECT_NE(handle_, nullptr);
    return handle_;
}

std::vector<std::uint8_t> ScannerTest::capture(int& rc, int capacity) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
    rc = sim().capture(handle_, buf.data(), capacity);
    return buf;
}

}  // namespace palmcap_test
