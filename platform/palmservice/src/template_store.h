// The in-memory template store: ID -> registration code, searched 1:N.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "search_workers.h"
#include "short_code.h"
#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

struct SearchResult {
    XvIRPalmError status = XVIRPALM_OK;
    int score = 0;
    std::string id;  // the best-scoring ID
};

// Codes, short codes and IDs sit in parallel contiguous arrays (a deletion moves the last entry
// into the gap), so a search walks memory in order. Readers share the lock; writers own it.
class TemplateStore {
public:
    // XVIRPALM_OK, or XVIRPALM_ERR_DUPLICATE_ID when the ID exists and replace is false.
    XvIRPalmError add(const std::string& id, const VeinCode& code, bool replace);
    XvIRPalmError remove(const std::string& id);  // XVIRPALM_OK or XVIRPALM_ERR_UNKNOWN_ID
    void clear();
    int count() const;
    std::optional<VeinCode> find(const std::string& id) const;

    // 1:N: the best score over the store, ties to the ID first in byte order. With more entries
    // than `shortlist`, the `shortlist` best by short code are ranked again by the unturned full
    // code, and the best tenth of those (at least params::kMinRefined) matched in full. Otherwise
    // (shortlist <= 0 too) every entry is matched in full and the answer is the exhaustive
    // search's. XVIRPALM_ERR_EMPTY_STORE when empty.
    SearchResult identify(const VeinCode& probe, int shortlist) const;

    // Threads a search may use (1..kMaxSearchThreads); searches of small stores use one.
    void set_search_threads(int threads);
    int search_threads() const { return threads_.load(); }

private:
    struct Best;
    using Ranked = std::pair<float, std::uint32_t>;  // a distance and the entry it belongs to
    Best search_shortlisted(const VeinCode& probe, std::size_t keep) const;
    Best search_whole_store(const VeinCode& probe) const;
    std::vector<Ranked> coarse_pass(const VeinCode& probe, std::size_t keep) const;
    void refine_unturned(const VeinCode& probe, std::size_t keep, std::vector<Ranked>& ranked) const;
    std::vector<std::uint32_t> nearest_first(std::vector<Ranked>& ranked) const;
    template <typename Entry>
    Best match_in_full(const VeinCode& probe, std::size_t count, Entry entry, bool interleaved,
                       double bound) const;
    void keep_first(std::vector<Ranked>& ranked, std::size_t keep) const;
    int parts_for(std::size_t work) const;
    template <typename Work>
    void split(std::size_t count, int parts, Work&& work) const;

    std::atomic<int> threads_{default_search_threads()};
    mutable SearchWorkers workers_;
    static int default_search_threads();

    std::mutex writer_mutex_;  // writers one at a time; they read the arrays without mutex_
    mutable std::shared_mutex mutex_;  // readers share it; a writer owns it while it writes
    std::vector<std::string> ids_;
    std::vector<VeinCode> codes_;
    std::vector<std::uint8_t> freedoms_;       // code_freedom_level() of each code, made once
    std::vector<ShortCodeBlock> short_codes_;  // entry i in block i / 8, lane i % 8
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace xvirpalm
