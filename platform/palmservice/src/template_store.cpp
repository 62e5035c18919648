#include "template_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "engine_params.h"
#include "match_codes.h"

namespace xvirpalm {
namespace {

constexpr int kLane = 16;
constexpr std::uint64_t kLaneMask = (1ull << ShortCode::kCols) - 1;
// The same mask in each of the four lanes.
constexpr std::uint64_t kLanes = kLaneMask | kLaneMask << kLane | kLaneMask << 2 * kLane | kLaneMask << 3 * kLane;

// Every lane moved by dx cells (cell x of the result is cell x + dx), nothing crossing lanes.
inline std::uint64_t moved(std::uint64_t word, int dx) {
    return (dx >= 0 ? word >> dx : word << -dx) & kLanes;
}

// Runs work(begin, end, part) over [0, count) in `parts` contiguous shares, the calling thread
// taking the first; joins before returning.
template <typename Work>
void split(std::size_t count, int parts, Work&& work) {
    if (parts <= 1) {
        work(std::size_t(0), count, 0);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(std::size_t(parts - 1));
    const auto bound = [&](int k) { return count * std::size_t(k) / std::size_t(parts); };
    for (int k = 1; k < parts; ++k) helpers.emplace_back([&, k] { work(bound(k), bound(k + 1), k); });
    work(bound(0), bound(1), 0);
    for (auto& t : helpers) t.join();
}

struct Candidate {
    double distance = 2.0;
    std::size_t index = 0;
};

}  // namespace

ShortCode::ShortCode(const VeinCode& full) {
    constexpr int s = params::kShortCodeStride;
    for (int y = 0; y < kRows; ++y) {
        std::uint64_t row = 0;
        for (int x = 0; x < kCols; ++x) {
            bool ok = true;
            const int fy = y * s, fx = x * s;
            for (int p = 0; p < VeinCode::kPlanes; ++p) {
                row |= std::uint64_t(full.code[p][fy] >> fx & 1u) << (p * kLane + x);
                ok = ok && (full.valid[p][fy] >> fx & 1u);
            }
            if (ok) row |= 1ull << (kValidLane * kLane + x);
        }
        rows[std::size_t(y)] = row;
    }
}

ShiftedShortCodes::ShiftedShortCodes(const ShortCode& probe) {
    constexpr int r = params::kShortCodeShift;
    int k = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx, ++k)
            for (int y = 0; y < ShortCode::kRows; ++y) {
                const int sy = y + dy;
                moved[std::size_t(k)].rows[std::size_t(y)] =
                    sy < 0 || sy >= ShortCode::kRows ? 0 : xvirpalm::moved(probe.rows[std::size_t(sy)], dx);
            }
}

// The hot loop of the coarse pass: every row of every shift is two popcounts over one word.
XVIRPALM_POPCOUNT_CLONES
float short_distance(const ShortCode& stored, const ShiftedShortCodes& probe) {
    constexpr int kValidShift = ShortCode::kValidLane * kLane;
    float best = 1.0f;
    for (const ShortCode& q : probe.moved) {
        int differing = 0, shared = 0;
        for (int y = 0; y < ShortCode::kRows; ++y) {
            const std::uint64_t a = stored.rows[std::size_t(y)], b = q.rows[std::size_t(y)];
            const std::uint64_t valid = (a & b) >> kValidShift;
            const std::uint64_t in_planes = valid | valid << kLane | valid << 2 * kLane;
            differing += __builtin_popcountll((a ^ b) & in_planes);
            shared += __builtin_popcountll(valid);
        }
        if (shared > 0) best = std::min(best, float(differing) / float(shared * VeinCode::kPlanes));
    }
    return best;
}

int TemplateStore::default_search_threads() {
    if (const char* text = std::getenv("XVPALM_ENGINE_SEARCH_THREADS"); text != nullptr && *text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        if (*end == '\0' && n >= 1 && n <= params::kMaxSearchThreads) return int(n);
        std::fprintf(stderr, "libxvirpalmserver: XVPALM_ENGINE_SEARCH_THREADS must be 1..%d: %s\n",
                     params::kMaxSearchThreads, text);
    }
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, params::kDefaultSearchThreadsCap);
}

void TemplateStore::set_search_threads(int threads) {
    threads_ = std::clamp(threads, 1, params::kMaxSearchThreads);
}

XvIRPalmError TemplateStore::add(const std::string& id, const VeinCode& code, bool replace) {
    // One writer at a time. Only writers change the arrays, so this one may read them without
    // the readers' lock, and searches only wait for the moments it writes.
    std::lock_guard writing(writer_mutex_);
    if (const auto it = index_.find(id); it != index_.end()) {
        if (!replace) return XVIRPALM_ERR_DUPLICATE_ID;
        std::unique_lock lock(mutex_);
        codes_[it->second] = code;
        short_codes_[it->second] = ShortCode(code);
        return XVIRPALM_OK;
    }
    // Full: copy everything into twice the room while searches go on (a million palms take
    // most of a second to copy), then swap the copies in, which takes no time. The old arrays
    // are freed after the swap, outside the lock.
    std::vector<std::string> ids;
    std::vector<VeinCode> codes;
    std::vector<ShortCode> short_codes;
    std::unordered_map<std::string, std::size_t> index;
    if (ids_.size() == ids_.capacity()) {
        const std::size_t room = std::max<std::size_t>(64, 2 * ids_.size());
        ids.reserve(room);
        codes.reserve(room);
        short_codes.reserve(room);
        index.reserve(room);
        ids.assign(ids_.begin(), ids_.end());
        codes.assign(codes_.begin(), codes_.end());
        short_codes.assign(short_codes_.begin(), short_codes_.end());
        index.insert(index_.begin(), index_.end());
        std::unique_lock lock(mutex_);
        ids_.swap(ids);
        codes_.swap(codes);
        short_codes_.swap(short_codes);
        index_.swap(index);
    }
    // Within the room now: no reallocation or rehash under the lock.
    ShortCode coarse(code);
    std::unique_lock lock(mutex_);
    index_.emplace(id, ids_.size());
    ids_.push_back(id);
    codes_.push_back(code);
    short_codes_.push_back(coarse);
    return XVIRPALM_OK;
}

XvIRPalmError TemplateStore::remove(const std::string& id) {
    std::lock_guard writing(writer_mutex_);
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
    std::lock_guard writing(writer_mutex_);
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
    const std::size_t n = ids_.size();
    if (n == 0) {
        result.status = XVIRPALM_ERR_EMPTY_STORE;
        return result;
    }
    const auto parts_for = [&](std::size_t work) {
        return int(std::clamp<std::size_t>(work / params::kMinEntriesPerSearchThread, 1,
                                            std::size_t(threads_.load())));
    };
    // Ranked by (distance, index): the shortlist is one set whatever the split.
    const auto by_rough = [](const std::pair<float, std::uint32_t>& a,
                             const std::pair<float, std::uint32_t>& b) { return a < b; };
    std::vector<std::size_t> candidates;
    if (shortlist > 0 && std::size_t(shortlist) < n) {
        const ShiftedShortCodes coarse{ShortCode(probe)};
        const std::size_t keep = std::size_t(shortlist);
        const int parts = parts_for(n);
        // Each share keeps its own best `keep`; the union holds the overall best `keep`.
        std::vector<std::vector<std::pair<float, std::uint32_t>>> kept(static_cast<std::size_t>(parts));
        split(n, parts, [&](std::size_t begin, std::size_t end, int part) {
            auto& rough = kept[std::size_t(part)];
            rough.resize(end - begin);
            for (std::size_t i = begin; i < end; ++i)
                rough[i - begin] = {short_distance(short_codes_[i], coarse), std::uint32_t(i)};
            if (rough.size() > keep) {
                std::nth_element(rough.begin(), rough.begin() + std::ptrdiff_t(keep), rough.end(), by_rough);
                rough.resize(keep);
            }
        });
        std::vector<std::pair<float, std::uint32_t>> all = std::move(kept[0]);
        for (std::size_t k = 1; k < kept.size(); ++k) all.insert(all.end(), kept[k].begin(), kept[k].end());
        if (all.size() > keep) {
            std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(keep), all.end(), by_rough);
            all.resize(keep);
        }
        // A second cut by the full-resolution code at the unturned alignment, which ranks the
        // mate far better than the short code does, at a small share of a full comparison.
        const std::size_t refined =
            std::max<std::size_t>(std::size_t(params::kMinRefined), keep / params::kRefinedShare);
        if (all.size() > refined) {
            // 15 alignments of the full code cost about as much as 7 coarse comparisons.
            const int refine_parts = parts_for(all.size() * 7);
            split(all.size(), refine_parts, [&](std::size_t begin, std::size_t end, int) {
                for (std::size_t k = begin; k < end; ++k)
                    all[k].first = float(match_unturned(codes_[all[k].second], probe, params::kMaxShift));
            });
            std::nth_element(all.begin(), all.begin() + std::ptrdiff_t(refined), all.end(), by_rough);
            all.resize(refined);
        }
        // Nearest first: an early good match bounds the full comparisons of the rest.
        std::sort(all.begin(), all.end(), by_rough);
        candidates.reserve(all.size());
        for (const auto& c : all) candidates.push_back(c.second);
    } else {
        candidates.resize(n);
        std::iota(candidates.begin(), candidates.end(), std::size_t(0));
    }

    // The probe is turned once; a candidate that sorts after the probe is the one turned, as
    // match_codes would do it, so every score equals that of a 1:1 comparison. The best is the
    // lowest distance, ties to the lowest ID: the same whatever the split. Comparisons stop
    // early where they cannot come down to the best distance any thread has found (ties go on).
    const RotatedCodes turned_probe(probe);
    const auto better = [&](const Candidate& a, const Candidate& b) {
        return a.distance < b.distance || (a.distance == b.distance && ids_[a.index] < ids_[b.index]);
    };
    std::atomic<double> bound{1.0};
    // A full comparison costs about as much as 100 coarse ones.
    const int parts = parts_for(candidates.size() * 100);
    std::vector<Candidate> best(static_cast<std::size_t>(parts));
    // Every part takes every parts-th candidate, so each starts among the nearest.
    split(std::size_t(parts), parts, [&](std::size_t part, std::size_t, int) {
        Candidate local;
        for (std::size_t k = part; k < candidates.size(); k += std::size_t(parts)) {
            const std::size_t i = candidates[k];
            const VeinCode& stored = codes_[i];
            const double limit = bound.load(std::memory_order_relaxed);
            const double d = ordered_first(stored, probe)
                ? match_rotated_within(stored, turned_probe, params::kMaxShift, limit)
                : match_rotated_within(probe, RotatedCodes(stored), params::kMaxShift, limit);
            if (d > limit) continue;
            const Candidate c{d, i};
            if (local.distance > 1.5 || better(c, local)) local = c;
            for (double seen = bound.load(); d < seen && !bound.compare_exchange_weak(seen, d);) {
            }
        }
        best[part] = local;
    });
    Candidate winner = best[0];
    for (const Candidate& c : best)
        if (c.distance <= 1.5 && (winner.distance > 1.5 || better(c, winner))) winner = c;
    result.score = score_from_distance(winner.distance);
    result.id = ids_[winner.index];
    return result;
}

}  // namespace xvirpalm
