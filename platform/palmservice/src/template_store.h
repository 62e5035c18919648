// The in-memory template store: ID -> registration code, searched 1:N.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vein_code.h"
#include "xvirpalm_engine.h"

namespace xvirpalm {

// A coarse copy of a code (every kShortCodeStride-th cell, valid bits folded into one plane)
// that ranks candidates cheaply before the full matcher sees them.
struct ShortCode {
    static constexpr int kRows = VeinCode::kRows / params::kShortCodeStride;
    static constexpr int kCols = VeinCode::kCols / params::kShortCodeStride;
    static_assert(kCols <= 32, "a short-code row must fit 32 bits");
    std::array<std::array<std::uint32_t, kRows>, VeinCode::kPlanes> code{};
    std::array<std::uint32_t, kRows> valid{};
    explicit ShortCode(const VeinCode& full);
    ShortCode() = default;
};

// Distance of two short codes over shifts of up to kShortCodeShift cells.
double short_distance(const ShortCode& a, const ShortCode& b);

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

    // 1:N: the best score over the store. With more entries than `shortlist`, only the
    // `shortlist` best by short code are matched in full. XVIRPALM_ERR_EMPTY_STORE when empty.
    SearchResult identify(const VeinCode& probe, int shortlist) const;

private:
    mutable std::shared_mutex mutex_;
    std::vector<std::string> ids_;
    std::vector<VeinCode> codes_;
    std::vector<ShortCode> short_codes_;
    std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace xvirpalm
