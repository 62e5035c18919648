#include "control_file.h"

#include "unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace xvpalm::sim {
namespace {

constexpr std::size_t kMaxLine = 4096;

std::string trust_problem(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_uid != ::geteuid())
        return "owned by uid " + std::to_string(st.st_uid) + ", not by uid " + std::to_string(::geteuid());
    return {};
}

// A file the user owns but that the group or anybody can write to could hold another user's
// line, just as a folder others can write to could hold their file. Only the reader asks: the
// writer replaces the file with a fresh 0600 one, which puts it right.
std::string read_trust_problem(const struct stat& st) {
    if (std::string problem = trust_problem(st); !problem.empty()) return problem;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("can be written by others (mode ") + mode + "); chmod 600 it";
    }
    return {};
}

}  // namespace

std::string control_file_default_path(const std::function<const char*(const char*)>& getenv) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/xvpalm-sim.control";
    const std::string folder = private_control_folder(getenv);
    return folder.empty() ? std::string() : folder + "/xvpalm-sim.control";
}

std::string private_control_folder(const std::function<const char*(const char*)>& getenv) {
    if (const char* cache = getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
        return std::string(cache) + "/xvpalm";
    std::string home;
    if (const char* h = getenv("HOME"); h && h[0] == '/') {
        home = h;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buf(16384);
        if (::getpwuid_r(::geteuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
            found->pw_dir && found->pw_dir[0] == '/')
            home = found->pw_dir;
    }
    return home.empty() ? std::string() : home + "/.cache/xvpalm";
}

std::string make_private_folder(const std::string& folder) {
    // Each missing part is made 0700 on the way down (as the XDG rules ask for ~/.cache).
    struct stat st {};
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::stat(part.c_str(), &st) != 0 && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return "cannot make " + part + ": " + std::strerror(errno);
        if (slash == std::string::npos) break;
    }
    if (::lstat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder + " is not a folder (a symlink or a file)";
    if (st.st_uid != ::geteuid())
        return folder + " is owned by uid " + std::to_string(st.st_uid) + ", not by uid " +
               std::to_string(::geteuid());
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + " can be written by others; chmod 700 it";
    return {};
}

std::string control_file_path_from_environment() {
    const char* control = std::getenv("XVPALM_SIM_CONTROL");
    if (control && *control) return control;
    return control_file_default_path([](const char* n) { return std::getenv(n); });
}

ControlFileState read_control_file(const std::string& path) {
    ControlFileState state;
    struct stat link_st {};
    if (::lstat(path.c_str(), &link_st) != 0) return state;
    state.exists = true;
    state.modified = link_st.st_mtim;
    state.problem = read_trust_problem(link_st);
    if (!state.problem.empty()) return state;
    // O_NOFOLLOW and the second look through the descriptor close the gap between lstat and open:
    // what is read is the file whose owner and mode were checked.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        state.problem = std::strerror(errno);
        return state;
    }
    state.problem = read_trust_problem(st);
    if (!state.problem.empty()) return state;
    char buf[kMaxLine];
    std::size_t got = 0;
    while (got < sizeof buf) {
        const ssize_t n = ::read(fd.get(), buf + got, sizeof buf - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    std::string text(buf, got);
    const std::size_t end = text.find_first_of("\r\n");
    state.first_line = text.substr(0, end);
    state.trusted = true;
    return state;
}

std::string write_control_file(const std::string& path, const std::string& line) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        const std::string problem = trust_problem(st);
        if (!problem.empty()) return path + " exists and is " + problem + "; remove it first";
    }
    const std::string temp = path + ".tmp." + std::to_string(::getpid());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) return "cannot create " + temp + ": " + std::strerror(errno);
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string why = std::strerror(errno);
            ::unlink(temp.c_str());
            return "cannot write " + temp + ": " + why;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd.release()) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        return "cannot replace " + path + ": " + why;
    }
    return {};
}

ControlFileWatch::ControlFileWatch(std::string path) : path_(std::move(path)), last_(stamp()) {}

ControlFileWatch::Stamp ControlFileWatch::stamp() const {
    Stamp s;
    struct stat st {};
    if (path_.empty() || ::lstat(path_.c_str(), &st) != 0) return s;
    s.exists = true;
    s.owner = st.st_uid;
    s.mode = st.st_mode;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.seconds = st.st_mtim.tv_sec;
    s.nanoseconds = st.st_mtim.tv_nsec;
    return s;
}

std::optional<std::string> ControlFileWatch::poll(const std::function<void(const std::string&)>& warn) {
    const Stamp now = stamp();
    if (now == last_) return std::nullopt;
    last_ = now;
    if (!now.exists) return std::nullopt;
    const ControlFileState state = read_control_file(path_);
    if (!state.trusted) {
        if (state.exists) warn("ignoring control file " + path_ + ": " + state.problem);
        return std::nullopt;
    }
    return state.first_line;
}

}  // namespace xvpalm::sim
