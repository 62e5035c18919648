// Threads that take the shares of a 1:N search. Started once and kept: starting a thread costs
// more than a search of ten thousand palms takes (0.4-0.7 ms against 0.02 ms to wake a waiting
// one, measured on the shared build machine), and a search splits its work three times.
#pragma once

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

private:
    struct Batch {
        const std::function<void(int)>* work = nullptr;
        int unfinished = 0;
        std::exception_ptr failure;
        std::condition_variable finished;
    };
    struct Part {
        Batch* batch;
        int index;
    };

    void serve();
    // Runs one part and books it, the lock released meanwhile.
    void execute(const Part& part, std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable queued_;
    std::deque<Part> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

}  // namespace xvirpalm
