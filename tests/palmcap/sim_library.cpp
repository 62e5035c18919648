#include "sim_library.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace palmcap_test {
namespace {

const char* const kSettings[] = {"XVPALM_SIM_SOURCE", "XVPALM_SIM_SIZE", "XVPALM_SIM_FPS",
                                 "XVPALM_SIM_FAULTS", "XVPALM_SIM_CONTROL", "XVPALM_SIM_DIFFICULTY"};

}  // namespace

xvpalm::support::ScannerLibrary& sim() {
    static auto library = xvpalm::support::ScannerLibrary::load(XVPALMCAP_LIBRARY);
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
    ASSERT_TRUE(sim().complete()) << XVPALMCAP_LIBRARY << ": " << sim().problem();
    temp_dir_ = make_temp_dir();
    ASSERT_FALSE(temp_dir_.empty());
    control_path_ = temp_dir_ + "/control";
    restart();
}

void ScannerTest::TearDown() {
    if (!sim().complete()) return;
    sim().set_capture_hook(nullptr, nullptr);
    sim().clear_faults();
    if (handle_) sim().Close(handle_);
    sim().Free();
    remove_tree(temp_dir_);
}

void ScannerTest::restart(const std::map<std::string, std::string>& env) {
    for (const char* name : kSettings) unsetenv(name);
    setenv("XVPALM_SIM_FPS", "0", 1);
    setenv("XVPALM_SIM_CONTROL", control_path_.c_str(), 1);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    sim().clear_faults();
    if (handle_) sim().Close(handle_);
    handle_ = nullptr;
    sim().Free();
    sim().reset();
}

void* ScannerTest::open_scanner() {
    EXPECT_EQ(sim().Init(), 0);
    handle_ = sim().Open(0);
    EXPECT_NE(handle_, nullptr);
    return handle_;
}

std::vector<std::uint8_t> ScannerTest::capture(int& rc, int capacity) {
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(capacity > 0 ? capacity : 0), 0);
    rc = sim().Capture(handle_, buf.data(), capacity);
    return buf;
}

}  // namespace palmcap_test
