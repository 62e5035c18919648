#include "search_workers.h"

#include <chrono>

namespace xvirpalm {
namespace {

// A hint to the core that this is a spin loop (it frees the sibling thread's share of the core).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

SearchWorkers::~SearchWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& t : threads_) t.join();
}

template <typename Done>
void SearchWorkers::spin_until(std::unique_lock<std::mutex>& lock, Done done) const {
    lock.unlock();
    const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(kSpinMicroseconds);
    for (int k = 0; !done(); ++k) {
        relax();
        if (k % 64 == 63 && std::chrono::steady_clock::now() >= end) break;
    }
    lock.lock();
}

SearchWorkers::Part SearchWorkers::next_part() {
    const Part part = queue_.front();
    queue_.pop_front();
    queued_parts_ = queue_.size();
    return part;
}

void SearchWorkers::run(int parts, const std::function<void(int)>& work) {
    if (parts <= 1) {
        work(0);
        return;
    }
    Batch batch;
    batch.work = &work;
    batch.unfinished = parts - 1;
    {
        std::lock_guard lock(mutex_);
        while (int(threads_.size()) < parts - 1) threads_.emplace_back([this] { serve(); });
        for (int k = 1; k < parts; ++k) queue_.push_back({&batch, k});
        queued_parts_ = queue_.size();
    }
    queued_.notify_all();
    std::exception_ptr own;
    try {
        work(0);
    } catch (...) {
        own = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    bool spun = false;
    while (batch.unfinished > 0) {
        if (queue_.empty()) {
            if (!spun) {
                // The workers' parts most often end within moments of this one.
                spin_until(lock, [&] { return batch.unfinished.load() == 0 || queued_parts_.load() > 0; });
                spun = true;
            } else {
                batch.finished.wait(lock);
            }
            continue;
        }
        execute(next_part(), lock);
    }
    if (own) std::rethrow_exception(own);
    if (batch.failure) std::rethrow_exception(batch.failure);
}

void SearchWorkers::execute(const Part& part, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    std::exception_ptr failure;
    try {
        (*part.batch->work)(part.index);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    Batch& batch = *part.batch;
    if (failure && !batch.failure) batch.failure = failure;
    if (--batch.unfinished == 0) batch.finished.notify_all();
}

void SearchWorkers::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Fresh from a part: the search's next split most often follows at once.
        if (queue_.empty() && !stopping_)
            spin_until(lock, [this] { return queued_parts_.load() > 0 || stopping_.load(); });
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        execute(next_part(), lock);
    }
}

}  // namespace xvirpalm
