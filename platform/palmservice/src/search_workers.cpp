#include "search_workers.h"

namespace xvirpalm {

SearchWorkers::~SearchWorkers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    for (auto& t : threads_) t.join();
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
    }
    queued_.notify_all();
    std::exception_ptr own;
    try {
        work(0);
    } catch (...) {
        own = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    while (batch.unfinished > 0) {
        if (queue_.empty()) {
            batch.finished.wait(lock);
            continue;
        }
        const Part part = queue_.front();
        queue_.pop_front();
        execute(part, lock);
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
        queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        const Part part = queue_.front();
        queue_.pop_front();
        execute(part, lock);
    }
}

}  // namespace xvirpalm
