#include "process_sampler.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

namespace {

// The number after "Key:" in a /proc/self/status line, or -1.
long statusField(const char *line, const char *key)
{
    const std::size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || line[n] != ':')
        return -1;
    return std::strtol(line + n + 1, nullptr, 10);
}

int countOpenFds()
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count - 1;  // the listing includes the descriptor of the listing itself
}

}  // namespace

ProcessSample readProcessSample()
{
    ProcessSample sample;
    if (std::FILE *status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            long value = statusField(line, "VmRSS");
            if (value >= 0)
                sample.rssKb = value;
            value = statusField(line, "Threads");
            if (value >= 0)
                sample.threads = static_cast<int>(value);
        }
        std::fclose(status);
    }
    sample.fds = countOpenFds();
    return sample;
}

ProcessSampler::ProcessSampler(const QString &csvPath)
{
    m_file = std::fopen(csvPath.toLocal8Bit().constData(), "we");
    if (m_file) {
        std::fputs("elapsed_s,rss_kb,phase,threads,fds\n", m_file);
        std::fflush(m_file);
    }
}

ProcessSampler::~ProcessSampler()
{
    stop();
    if (m_file)
        std::fclose(m_file);
}

void ProcessSampler::start(const char *phase)
{
    m_phase.store(phase);
    if (m_file && !m_thread.joinable())
        m_thread = std::thread(&ProcessSampler::run, this);
}

void ProcessSampler::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ProcessSampler::run()
{
    using clock = std::chrono::steady_clock;
    const clock::time_point begin = clock::now();
    std::unique_lock<std::mutex> lock(m_mutex);
    // On a fixed grid from the start, so a slow sample does not shift the ones after it.
    for (long second = 0;; ++second) {
        if (m_wake.wait_until(lock, begin + std::chrono::seconds(second), [this] { return m_stop; }))
            return;
        write(second, readProcessSample());
    }
}

void ProcessSampler::write(long elapsedS, const ProcessSample &sample)
{
    std::fprintf(m_file, "%ld,%ld,%s,%d,%d\n", elapsedS, sample.rssKb, m_phase.load(),
                 sample.threads, sample.fds);
    std::fflush(m_file);
    ++m_samples;
    if (sample.rssKb > m_maxRssKb.load())
        m_maxRssKb.store(sample.rssKb);
}
