// The control file: its first line names the source, in the form of XVPALM_SIM_SOURCE.
// tools/xvpalm-sim writes it; a running simulator picks up each change at its next capture.
// Only a regular file owned by the current user that nobody else can write to counts, so
// nobody can plant one in /tmp or add a line to the user's.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace xvpalm::sim {

// $XDG_RUNTIME_DIR/xvpalm-sim.control; without XDG_RUNTIME_DIR, xvpalm-sim.control in the
// user's own folder (private_control_folder), not a fixed name in /tmp that another user could
// take first. Empty when no home folder is known either: then there is no control file.
std::string control_file_default_path(const std::function<const char*(const char*)>& getenv);

// The folder of the user's own that holds the default control file without XDG_RUNTIME_DIR:
// $XDG_CACHE_HOME/xvpalm (an absolute XDG_CACHE_HOME only), else ~/.cache/xvpalm; empty when no
// home folder is known ($HOME, else the user database).
std::string private_control_folder(const std::function<const char*(const char*)>& getenv);

// Makes the folder, and any parents missing, for the user alone (0700). Empty when it is there
// as a folder of this user's that nobody else can write to, else what is wrong with it.
std::string make_private_folder(const std::string& folder);

// The path XVPALM_SIM_CONTROL names, else the default.
std::string control_file_path_from_environment();

struct ControlFileState {
    bool exists = false;
    bool trusted = false;  // a regular file owned by the current user, writable by nobody else
    std::string first_line;
    std::string problem;   // why the file is not trusted
    std::timespec modified{};
};

ControlFileState read_control_file(const std::string& path);

// Replaces the file atomically (write beside it, then rename), so a reader never sees half a line.
// Empty on success, else what went wrong.
std::string write_control_file(const std::string& path, const std::string& line);

class ControlFileWatch {
public:
    // The file as it is now is the baseline: a line written before the simulator started does
    // not override its environment settings.
    explicit ControlFileWatch(std::string path);

    const std::string& path() const { return path_; }

    // The first line if the file changed since the last look (one lstat when it did not). A
    // chmod or chown counts as a change, so a file refused for its mode or owner is read again
    // once that is put right.
    std::optional<std::string> poll(const std::function<void(const std::string&)>& warn);

private:
    struct Stamp {
        bool exists = false;
        unsigned long long owner = 0, mode = 0;
        unsigned long long device = 0, inode = 0;
        long long size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp& o) const {
            return exists == o.exists && owner == o.owner && mode == o.mode && device == o.device &&
                   inode == o.inode && size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
        }
    };
    Stamp stamp() const;

    std::string path_;
    Stamp last_;
};

}  // namespace xvpalm::sim
