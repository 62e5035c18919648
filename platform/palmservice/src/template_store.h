// The in-memory template store: ID -> registration code, searched 1:N.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

// A coarse copy of a code (every kShortCodeStride-th cell) that ranks candidates cheaply before
// the full matcher sees them: one 64-bit word per row holding the three code planes and the
// cell's validity (valid in every plane) side by side, so a row costs two popcounts.
struct ShortCode {
    static constexpr int kRows = VeinCode::kRows / params::kShortCodeStride;
    static constexpr int kCols = VeinCode::kCols / params::kShortCodeStride;
    static constexpr int kValidLane = VeinCode::kPlanes;  // lanes 0..2: code planes, 3: valid
    static_assert(kCols <= 16 && VeinCode::kPlanes <= 3, "a short-code row must fit 4 lanes of 16 bits");
    std::array<std::uint64_t, kRows> rows{};
    explicit ShortCode(const VeinCode& full);
    ShortCode() = default;
};

// A probe's short code moved by every shift the coarse pass tries, made once per search.
struct ShiftedShortCodes {
    static constexpr int kShifts = (2 * params::kShortCodeShift + 1) * (2 * params::kShortCodeShift + 1);
    std::array<ShortCode, kShifts> moved;
    explicit ShiftedShortCodes(const ShortCode& probe);
};

// Distance of a stored short code to a probe over shifts of up to kShortCodeShift cells.
float short_distance(const ShortCode& stored, const ShiftedShortCodes& probe);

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

    // 1:N: the best score over the store. With more entries than `shortlist`, the `shortlist`
    // best by short code are ranked again by the unturned full code, and the best tenth of those
    // (at least params::kMinRefined) matched in full. XVIRPALM_ERR_EMPTY_STORE when empty.
    SearchResult identify(const VeinCode& probe, int shortlist) const;

    // Threads a search may use (1..kMaxSearchThreads); searches of small stores use one.
    void set_search_threads(int threads);
    int search_threads() const { return threads_.load(); }

private:
    std::atomic<int> threads_{default_search_threads()};
    static int default_search_threads();

    std::mutex writer_mutex_;  // writers one at a time; they read the arrays without mutex_
    mutable std::shared_mutex mutex_;  // readers share it; a writer owns it while it writes
    std::vector<std::string> ids_;
    std::vector<VeinCode> codes_;
    std::vector<ShortCode> short_codes_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace xvirpalm
