#include "template_store.h"

#include <algorithm>
#include <mutex>
#include <numeric>

#include "engine_params.h"
#include "match_codes.h"

namespace xvirpalm {
namespace {

inline std::uint32_t moved(std::uint32_t word, int dx) {
    constexpr std::uint32_t kMask = ShortCode::kCols == 32 ? ~0u : ((1u << ShortCode::kCols) - 1);
    return (dx >= 0 ? word >> dx : word << -dx) & kMask;
}

}  // namespace

ShortCode::ShortCode(const VeinCode& full) {
    constexpr int s = params::kShortCodeStride;
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kCols; ++x) {
            bool ok = true;
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                const int fy = y * s, fx = x * s;
                code[p][y] |= std::uint32_t(full.code[p][fy] >> fx & 1ull) << x;
                ok = ok && (full.valid[p][fy] >> fx & 1ull);
            }
            if (ok) valid[y] |= 1u << x;
        }
    }
}

XVIRPALM_POPCOUNT_CLONES
double short_distance(const ShortCode& a, const ShortCode& b) {
    constexpr int r = params::kShortCodeShift;
    double best = 1.0;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            int differing = 0, shared = 0;
            const int y0 = std::max(0, -dy), y1 = std::min(ShortCode::kRows, ShortCode::kRows - dy);
            for (int y = y0; y < y1; ++y) {
                const std::uint32_t valid = a.valid[y] & moved(b.valid[y + dy], dx);
                shared += __builtin_popcount(valid) * VeinCode::kPlanes;
                for (int p = 0; p < VeinCode::kPlanes; ++p)
                    differing += __builtin_popcount((a.code[p][y] ^ moved(b.code[p][y + dy], dx)) & valid);
            }
            if (shared > 0) best = std::min(best, double(differing) / shared);
        }
    }
    return best;
}

XvIRPalmError TemplateStore::add(const std::string& id, const VeinCode& code, bool replace) {
    std::unique_lock lock(mutex_);
    const auto it = index_.find(id);
    if (it != index_.end()) {
        if (!replace) return XVIRPALM_ERR_DUPLICATE_ID;
        codes_[it->second] = code;
        short_codes_[it->second] = ShortCode(code);
        return XVIRPALM_OK;
    }
    // Grow every array before touching the index, so a failed allocation leaves them in step;
    // geometrically, so filling a large store stays linear.
    if (ids_.size() == ids_.capacity() || codes_.size() == codes_.capacity() ||
        short_codes_.size() == short_codes_.capacity()) {
        const std::size_t room = std::max<std::size_t>(64, 2 * ids_.size());
        ids_.reserve(room);
        codes_.reserve(room);
        short_codes_.reserve(room);
    }
    index_.emplace(id, ids_.size());
    ids_.push_back(id);
    codes_.push_back(code);
    short_codes_.emplace_back(code);
    return XVIRPALM_OK;
}

XvIRPalmError TemplateStore::remove(const std::string& id) {
    std::unique_lock lock(mutex_);
    const auto it = index_.find(id);
    if (it == index_.end()) return XVIRPALM_ERR_UNKNOWN_ID;
    const std::size_t gap = it->second, last = ids_.size() - 1;
    index_.erase(it);
    if (gap != last) {
        ids_[gap] = std::move(ids_[last]);
        codes_[gap] = codes_[last];
        short_codes_[gap] = short_codes_[last];
        index_[ids_[gap]] = gap;
    }
    ids_.pop_back();
    codes_.pop_back();
    short_codes_.pop_back();
    return XVIRPALM_OK;
}

void TemplateStore::clear() {
    std::unique_lock lock(mutex_);
    ids_.clear();
    codes_.clear();
    short_codes_.clear();
    index_.clear();
}

int TemplateStore::count() const {
    std::shared_lock lock(mutex_);
    return int(ids_.size());
}

std::optional<VeinCode> TemplateStore::find(const std::string& id) const {
    std::shared_lock lock(mutex_);
    const auto it = index_.find(id);
    if (it == index_.end()) return std::nullopt;
    return codes_[it->second];
}

SearchResult TemplateStore::identify(const VeinCode& probe, int shortlist) const {
    std::shared_lock lock(mutex_);
    SearchResult result;
    if (ids_.empty()) {
        result.status = XVIRPALM_ERR_EMPTY_STORE;
        return result;
    }
    std::vector<std::size_t> candidates(ids_.size());
    std::iota(candidates.begin(), candidates.end(), std::size_t(0));
    if (shortlist > 0 && std::size_t(shortlist) < candidates.size()) {
        const ShortCode coarse(probe);
        std::vector<double> rough(ids_.size());
        for (std::size_t i = 0; i < ids_.size(); ++i) rough[i] = short_distance(short_codes_[i], coarse);
        std::nth_element(candidates.begin(), candidates.begin() + shortlist, candidates.end(),
                         [&](std::size_t a, std::size_t b) { return rough[a] < rough[b]; });
        candidates.resize(std::size_t(shortlist));
    }

    // The probe is turned once; a candidate that sorts after the probe is the one turned, as
    // match_codes would do it, so every score equals that of a 1:1 comparison.
    const RotatedCodes turned_probe(probe);
    double best = 1.0;
    std::size_t best_index = candidates.front();
    for (std::size_t i : candidates) {
        const VeinCode& stored = codes_[i];
        const double d = ordered_first(stored, probe)
            ? match_rotated(stored, turned_probe, params::kMaxShift).distance
            : match_rotated(probe, RotatedCodes(stored), params::kMaxShift).distance;
        if (d < best || (d == best && ids_[i] < ids_[best_index])) {
            best = d;
            best_index = i;
        }
    }
    result.score = score_from_distance(best);
    result.id = ids_[best_index];
    return result;
}

}  // namespace xvirpalm
