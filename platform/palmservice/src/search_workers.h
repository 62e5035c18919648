// Threads that take the shares of a 1:N search. Started once and kept: starting a thread costs
// more than a search of ten thousand palms takes (0.4-0.7 ms, measured on the shared build
// machine), and a search splits its work three times.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace xvirpalm {

class SearchWorkers {
public:
    SearchWorkers() = default;
    SearchWorkers(const SearchWorkers&) = delete;
    SearchWorkers& operator=(const SearchWorkers&) = delete;
    ~SearchWorkers();

    // Runs work(0) .. work(parts - 1), each once, work(0) on the calling thread and the others
    // on the workers (started as many are first needed); returns when all have returned, and
    // rethrows the first exception any of them threw. Searches on several threads at once share
    // the workers: a caller waiting for its parts runs queued ones meanwhile, so none waits for
    // a worker that is busy with another's.
    void run(int parts, const std::function<void(int)>& work);

    // How long a worker that ran out of parts, and a caller whose parts are still running, look
    // for what they wait for before they sleep. Waking a sleeping thread took 50-65 us on the
    // shared build machine, three times a search: a search of ten thousand palms on two
    // threads lost a quarter of its time so. The parts of one search follow each other within
    // microseconds, so the workers spin past the gaps between them.
    static constexpr int kSpinMicroseconds = 300;

private:
    struct Batch {
        const std::function<void(int)>* work = nullptr;
        std::atomic<int> unfinished{0};  // changed under the lock, read by a spinning caller
        std::exception_ptr failure;
        std::condition_variable finished;
    };
    struct Part {
        Batch* batch;
        int index;
    };

    void serve();
    // The first queued part, taken off the queue (the lock held).
    Part next_part();
    // Runs one part and books it, the lock released meanwhile.
    void execute(const Part& part, std::unique_lock<std::mutex>& lock);
    // Spins, the lock released, until done() holds or kSpinMicroseconds have passed.
    template <typename Done>
    void spin_until(std::unique_lock<std::mutex>& lock, Done done) const;

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Part> queue_;
    std::atomic<std::size_t> queued_parts_{0};  // queue_.size(), for the spinning threads
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
};

}  // namespace xvirpalm
