// xvpalm-sim: tells the simulated scanner of a running XvPalm what to show, by writing the
// control file the library watches (same path rules as the library).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "control_file.h"
#include "replay_source.h"
#include "source_check.h"
#include "source_setting.h"

namespace {

using namespace xvpalm::sim;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void usage(std::FILE* to) {
    std::fputs(
        "Usage: xvpalm-sim COMMAND\n"
        "Tells the simulated scanner (libxvpalmcap.so) of a running XvPalm what to show.\n"
        "\n"
        "Commands:\n"
        "  show N       person N (1 or more) holds a palm over the scanner, in a new pose\n"
        "  hide         empty scanner\n"
        "  demo         people come and go in a cycle\n"
        "  replay DIR   the image files in DIR (PNG, BMP, PGM, JPEG), in name order, looped\n"
        "  video FILE   the frames of a video file in grey, looped\n"
        "  camera N     the V4L2 camera /dev/videoN (or: camera /dev/...)\n"
        "  status       the control file's path and what it asks for\n"
        "  --help       this text\n"
        "\n"
        "The control file is $XVPALM_SIM_CONTROL if set, else $XDG_RUNTIME_DIR/xvpalm-sim.control,\n"
        "else xvpalm-sim.control in a folder of your own, $XDG_CACHE_HOME/xvpalm or ~/.cache/xvpalm,\n"
        "which is made for you alone (0700). A running scanner takes each change within a frame;\n"
        "one that starts later begins with its own settings and follows the changes after that.\n",
        to);
}

constexpr char kNoControlFile[] =
    "no control file: neither XDG_RUNTIME_DIR nor a home folder is known; set XVPALM_SIM_CONTROL";

int write_source(const std::string& path, const SourceSetting& setting) {
    if (path.empty()) {
        std::fprintf(stderr, "xvpalm-sim: %s\n", kNoControlFile);
        return kExitFailed;
    }
    // The user's own folder, when the file lives there, is made for the user alone first.
    const std::string folder = private_control_folder([](const char* n) { return std::getenv(n); });
    if (!folder.empty() && path == folder + "/xvpalm-sim.control") {
        if (const std::string problem = make_private_folder(folder); !problem.empty()) {
            std::fprintf(stderr, "xvpalm-sim: %s\n", problem.c_str());
            return kExitFailed;
        }
    }
    const std::string error = write_control_file(path, setting.text());
    if (!error.empty()) {
        std::fprintf(stderr, "xvpalm-sim: %s\n", error.c_str());
        return kExitFailed;
    }
    std::printf("%s -> %s\n", setting.text().c_str(), path.c_str());
    return kExitOk;
}

// The scanner refuses a source it cannot show; saying so here tells the user at once.
bool usable(const SourceSetting& setting) {
    const SourceCheck check = check_source(setting);
    if (check.ok()) return true;
    std::fprintf(stderr, "xvpalm-sim: %s %s\n", setting.text().c_str(), check.problem.c_str());
    return false;
}

int status(const std::string& path) {
    if (path.empty()) {
        std::printf("%s\n", kNoControlFile);
        return kExitFailed;
    }
    std::printf("control file: %s\n", path.c_str());
    const ControlFileState state = read_control_file(path);
    if (!state.exists) {
        std::printf("not written yet: the scanner shows what XVPALM_SIM_SOURCE says (default demo)\n");
        return kExitOk;
    }
    if (!state.trusted) {
        std::printf("ignored by the scanner: %s\n", state.problem.c_str());
        return kExitFailed;
    }
    char when[64] = "?";
    const std::time_t seconds = state.modified.tv_sec;
    std::tm local{};
    if (localtime_r(&seconds, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const bool valid = parse_source_setting(state.first_line).has_value();
    std::printf("source: %s (written %s)%s\n", state.first_line.c_str(), when,
                valid ? "" : " -- not a source the scanner understands");
    return valid ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        usage(stdout);
        return kExitOk;
    }
    const std::string path = control_file_path_from_environment();
    auto arity = [&](int n) {
        if (argc == n + 2) return true;
        std::fprintf(stderr, "xvpalm-sim: '%s' takes %d argument%s\n", command.c_str(), n, n == 1 ? "" : "s");
        usage(stderr);
        return false;
    };
    SourceSetting setting;
    if (command == "show") {
        if (!arity(1)) return kExitUsage;
        const auto parsed = parse_source_setting(std::string("subject:") + argv[2]);
        if (!parsed) {
            std::fprintf(stderr, "xvpalm-sim: '%s' is not a person number (1 to 4294967295)\n", argv[2]);
            return kExitUsage;
        }
        setting = *parsed;
    } else if (command == "hide") {
        if (!arity(0)) return kExitUsage;
        setting.kind = SourceSetting::Kind::None;
    } else if (command == "demo") {
        if (!arity(0)) return kExitUsage;
        setting.kind = SourceSetting::Kind::Demo;
    } else if (command == "replay") {
        if (!arity(1)) return kExitUsage;
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::absolute(argv[2], ec);
        if (ec || list_replay_images(folder.string()).empty()) {
            std::fprintf(stderr, "xvpalm-sim: %s holds no PNG, BMP, PGM or JPEG files\n", argv[2]);
            return kExitFailed;
        }
        setting.kind = SourceSetting::Kind::Replay;
        setting.folder = folder.lexically_normal().string();
    } else if (command == "video") {
        if (!arity(1)) return kExitUsage;
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::absolute(argv[2], ec);
        setting.kind = SourceSetting::Kind::Video;
        setting.path = ec ? std::string(argv[2]) : file.lexically_normal().string();
        if (!usable(setting)) return kExitFailed;
    } else if (command == "camera") {
        if (!arity(1)) return kExitUsage;
        const auto parsed = parse_source_setting(std::string("camera:") + argv[2]);
        if (!parsed) {
            std::fprintf(stderr, "xvpalm-sim: '%s' is not a camera number (0 to 9999) or a device path\n", argv[2]);
            return kExitUsage;
        }
        setting = *parsed;
        if (!usable(setting)) return kExitFailed;
    } else if (command == "status") {
        if (!arity(0)) return kExitUsage;
        return status(path);
    } else {
        std::fprintf(stderr, "xvpalm-sim: unknown command '%s'\n", command.c_str());
        usage(stderr);
        return kExitUsage;
    }
    return write_source(path, setting);
}
