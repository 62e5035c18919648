#include "stage_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <filesystem>
#include <vector>

#include "xvpalm/image_file.h"

namespace xvirpalm {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

// The run's folder: the time and the process make it unique across processes; within one
// process two runs in the same second take the next free suffix.
std::string make_run_folder(const std::string& parent, std::string& why) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = parent + "/run-" + stamp + "-" + std::to_string(long(::getpid()));
    for (int k = 1; k <= 1000; ++k) {
        const std::string folder = k == 1 ? base : base + "-" + std::to_string(k);
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) {
            why = errno_text(errno);
            return {};
        }
    }
    why = "every name for this second is taken";
    return {};
}

std::string make_scratch_folder(std::string& why) {
    std::vector<std::string> places;
    struct stat st{};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) places.emplace_back("/dev/shm");
    std::error_code ec;
    const auto temp = std::filesystem::temp_directory_path(ec);
    if (!ec) places.push_back(temp.string());
    for (const std::string& place : places) {
        std::string pattern = place + "/xvirpalm-encode-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) return pattern;
        why = errno_text(errno);
    }
    if (why.empty()) why = "no temporary folder";
    return {};
}

// The whole file, or false with errno set.
bool read_file(const std::string& path, std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return n == 0;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// Writes the bytes as the file; false with errno set. Close is checked too: a network or
// quota-bound filesystem may report the failure only there.
bool write_file(const std::string& path, const std::vector<char>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        done += std::size_t(n);
    }
    return ::close(fd) == 0;
}

}  // namespace

std::shared_ptr<StageRun> StageRun::start(const std::string& parent,
                                          unsigned long max_extractions, std::string& why) {
    std::string scratch = make_scratch_folder(why);
    if (scratch.empty()) {
        why = "no folder to encode in (" + why + ")";
        return nullptr;
    }
    std::string folder = make_run_folder(parent, why);
    if (folder.empty()) {
        ::rmdir(scratch.c_str());
        return nullptr;
    }
    return std::shared_ptr<StageRun>(
        new StageRun(std::move(folder), std::move(scratch), max_extractions));
}

StageRun::StageRun(std::string folder, std::string scratch, unsigned long max_extractions)
    : folder_(std::move(folder)), scratch_(std::move(scratch)), max_(max_extractions) {}

// The last hook is gone with the last reference, so no image is being encoded here.
StageRun::~StageRun() { ::rmdir(scratch_.c_str()); }

StageHook StageRun::next_hook() {
    if (failed_) return {};
    const unsigned long extraction = ++extractions_;
    if (extraction > max_) {
        if (!full_said_.exchange(true))
            std::fprintf(stderr,
                         "libxvirpalmserver: stage images stop after %lu extractions "
                         "(XVPALM_ENGINE_DEBUG_MAX); they are in \"%s\"\n",
                         max_, folder_.c_str());
        return {};
    }
    auto run = shared_from_this();
    auto stage_number = std::make_shared<int>(0);
    return [run, extraction, stage_number](const std::string& stage, const cv::Mat& image) {
        char name[64];
        std::snprintf(name, sizeof name, "%06lu-%d-", extraction, ++*stage_number);
        run->write(name + stage + ".png", image);
    };
}

// A failed write does not fail the extraction: the images are only for looking at.
void StageRun::write(const std::string& name, const cv::Mat& image) {
    if (failed_) return;
    const std::string encoded = scratch_ + "/" + name;
    const std::string path = folder_ + "/" + name;
    std::vector<char> bytes;
    std::string why;
    bool made = false;
    {
        // One image encoded at a time in the process: the codecs' encoder is not known to be
        // safe from several threads at once (ThreadSanitizer sees its copies race when
        // extractions on several threads write stage images), and stage images are for looking
        // at, not for speed.
        static std::mutex encoder;
        const std::lock_guard<std::mutex> lock(encoder);
        made = xvpalm::write_image(encoded, image);
    }
    if (!made) {
        why = "it could not be encoded in \"" + scratch_ + "\"";
    } else if (!read_file(encoded, bytes)) {
        why = "its encoding could not be read back (" + errno_text(errno) + ")";
    } else if (!write_file(path, bytes)) {
        why = errno_text(errno);
        ::unlink(path.c_str());  // a partial image would only mislead
    }
    ::unlink(encoded.c_str());
    if (!why.empty() && !failed_.exchange(true))
        std::fprintf(stderr,
                     "libxvirpalmserver: stage image \"%s\" cannot be written (%s); "
                     "no more stage images are written in \"%s\"\n",
                     path.c_str(), why.c_str(), folder_.c_str());
}

}  // namespace xvirpalm
