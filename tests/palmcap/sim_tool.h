// tools/xvpalm-sim run as a child process, the way a person runs it beside XvPalm.
#pragma once

#include <string>

namespace palmcap_test {

struct ToolRun {
    int exit_code = -1;
    std::string output;  // standard output and error
};

// The tool with `args` (shell words) and this test's control file (the fixture exports
// XVPALM_SIM_CONTROL); in a cross build through the same emulator as the tests.
ToolRun run_tool(const std::string& args);

}  // namespace palmcap_test
