// A pool of std::threads working through `count` jobs in index order: job i runs as
// work(i, worker) with worker in 0..threads-1, so each worker can keep its own results.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace xvpalm::tools {

template <typename Work>
void parallel_for(int threads, std::size_t count, Work&& work) {
    const int n = int(std::clamp<std::size_t>(count, 1, std::size_t(std::max(threads, 1))));
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto run = [&](int worker) {
        try {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i, worker);
        } catch (...) {
            std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next = count;  // the others stop at their next job
        }
    };
    std::vector<std::thread> pool;
    for (int w = 1; w < n; ++w) pool.emplace_back(run, w);
    run(0);
    for (auto& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace xvpalm::tools
