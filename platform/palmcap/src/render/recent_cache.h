// A small thread-safe cache of the most recently used values, built on a miss outside the
// lock (other threads' look-ups go on meanwhile). Values are shared and immutable.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace xvpalm::render {

template <typename Key, typename Value>
class RecentCache {
public:
    explicit RecentCache(std::size_t capacity) : capacity_(capacity) {}

    template <typename Build>
    std::shared_ptr<const Value> get(const Key& key, Build&& build) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = recent_.begin(); it != recent_.end(); ++it) {
                if (it->first == key) {
                    recent_.splice(recent_.begin(), recent_, it);
                    return recent_.front().second;
                }
            }
        }
        auto value = std::make_shared<const Value>(build());
        std::lock_guard<std::mutex> lock(mutex_);
        // Another thread may have built the same meanwhile: keep one.
        for (auto it = recent_.begin(); it != recent_.end(); ++it)
            if (it->first == key) return it->second;
        recent_.emplace_front(key, value);
        if (recent_.size() > capacity_) recent_.pop_back();
        return value;
    }

private:
    std::mutex mutex_;
    std::size_t capacity_;
    std::list<std::pair<Key, std::shared_ptr<const Value>>> recent_;
};

}  // namespace xvpalm::render
