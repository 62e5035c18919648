// The built libxvpalmcap.so, loaded by full path the way the program binds it, and a fixture
// that gives every test a freshly reset scanner with its own control file.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scanner_library.h"

namespace palmcap_test {

// The library under test (XVPALMCAP_LIBRARY), loaded once per process.
xvpalm::support::ScannerLibrary& sim();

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
