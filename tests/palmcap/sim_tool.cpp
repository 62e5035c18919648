#include "sim_tool.h"

#include <sys/wait.h>

#include <cstdio>

namespace palmcap_test {

ToolRun run_tool(const std::string& args) {
    ToolRun r;
    const std::string emulator = XVPALM_TEST_EMULATOR;
    const std::string command =
        (emulator.empty() ? "" : emulator + " ") + "'" + XVPALM_SIM_TOOL + "' " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) r.output += buf;
    const int status = ::pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace palmcap_test
