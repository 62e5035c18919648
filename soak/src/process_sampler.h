// Samples this process once a second — resident memory (VmRSS), threads and open file
// descriptors — and appends each sample to a CSV file with the phase the run is in.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

struct ProcessSample {
    long rssKb = -1;
    int threads = -1;
    int fds = -1;
};

// One reading of /proc/self; -1 where a value could not be read.
ProcessSample readProcessSample();

class ProcessSampler
{
public:
    // Opens `csvPath` (truncating it) and writes the header; ok() says whether that worked.
    explicit ProcessSampler(const QString &csvPath);
    ~ProcessSampler();  // stops
    ProcessSampler(const ProcessSampler &) = delete;
    ProcessSampler &operator=(const ProcessSampler &) = delete;

    bool ok() const { return m_file != nullptr; }
    // Starts the sampling thread: the first sample is taken at once, at 0 s.
    void start(const char *phase);
    // Takes effect from the next sample on. `phase` must outlive the sampler (a literal).
    void setPhase(const char *phase) { m_phase.store(phase); }
    void stop();

    int samples() const { return m_samples.load(); }
    long maxRssKb() const { return m_maxRssKb.load(); }

private:
    void run();
    void write(long elapsedS, const ProcessSample &sample);

    std::FILE *m_file = nullptr;
    std::atomic<const char *> m_phase{""};
    std::atomic<int> m_samples{0};
    std::atomic<long> m_maxRssKb{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};
