#include "template_store.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>
#include <utility>

#include "code_freedom.h"
#include "engine_params.h"
#include "match_codes.h"
#include "match_kernels.h"

namespace xvirpalm {
namespace {

constexpr std::size_t kBlock = ShortCodeBlock::kEntries;

// What a stored palm costs in each pass, in coarse comparisons: a pass's work is weighed so
// against params::kMinEntriesPerSearchThread when it is split across threads.
constexpr std::size_t kUnturnedCost = 7;  // 15 alignments of the full code (the second cut)
constexpr std::size_t kFullCost = 100;    // every alignment of every transform (the full matcher)

// Entries a part of the whole-store search takes at a time: about a millisecond of full
// comparisons, so taking them costs nothing and the parts end within that of each other.
constexpr std::size_t kEntriesPerRun = 256;

// Distances lie in [0, 1]: as a bound, this passes no comparison by.
constexpr double kMaxDistance = 1.0;

}  // namespace

// Runs work(begin, end, part) over [0, count) in `parts` contiguous shares, the calling thread
// taking the first; returns when all are done.
template <typename Work>
void TemplateStore::split(std::size_t count, int parts, Work&& work) const {
    const auto bound = [&](int k) { return count * std::size_t(k) / std::size_t(parts); };
    workers_.run(parts, [&](int k) { work(bound(k), bound(k + 1), k); });
}

// The best entry a search has matched in full, or none yet (distance above any).
struct TemplateStore::Best {
    double distance = HUGE_VAL;
    std::size_t index = 0;
    bool found() const { return distance <= kMaxDistance; }
};

int TemplateStore::parts_for(std::size_t work) const {
    return int(std::clamp<std::size_t>(work / params::kMinEntriesPerSearchThread, 1,
                                        std::size_t(threads_.load())));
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
    const ShortCode coarse(code);
    const auto freedom = std::uint8_t(code_freedom_level(code));
    if (const auto it = index_.find(id); it != index_.end()) {
        if (!replace) return XVIRPALM_ERR_DUPLICATE_ID;
        std::unique_lock lock(mutex_);
        codes_[it->second] = code;
        freedoms_[it->second] = freedom;
        short_codes_[it->second / kBlock].set(int(it->second % kBlock), coarse);
        return XVIRPALM_OK;
    }
    // Full: copy everything into twice the room while searches go on (a million palms take
    // most of a second to copy), then swap the copies in, which takes no time. The old arrays
    // are freed after the swap, outside the lock.
    std::vector<std::string> ids;
    std::vector<VeinCode> codes;
    std::vector<std::uint8_t> freedoms;
    std::vector<ShortCodeBlock> short_codes;
    std::unordered_map<std::string, std::size_t> index;
    if (ids_.size() == ids_.capacity()) {
        ids.reserve(std::max<std::size_t>(64, 2 * ids_.size()));
        codes.reserve(ids.capacity());
        freedoms.reserve(ids.capacity());
        short_codes.reserve((ids.capacity() + kBlock - 1) / kBlock);
        index.reserve(ids.capacity());
        ids.assign(ids_.begin(), ids_.end());
        codes.assign(codes_.begin(), codes_.end());
        freedoms.assign(freedoms_.begin(), freedoms_.end());
        short_codes.assign(short_codes_.begin(), short_codes_.end());
        index.insert(index_.begin(), index_.end());
        std::unique_lock lock(mutex_);
        ids_.swap(ids);
        codes_.swap(codes);
        freedoms_.swap(freedoms);
        short_codes_.swap(short_codes);
        index_.swap(index);
    }
    // Within the room now: no reallocation or rehash under the lock.
    std::unique_lock lock(mutex_);
    const std::size_t at = ids_.size();
    index_.emplace(id, at);
    ids_.push_back(id);
    codes_.push_back(code);
    freedoms_.push_back(freedom);
    if (at % kBlock == 0) short_codes_.emplace_back();
    short_codes_[at / kBlock].set(int(at % kBlock), coarse);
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
        freedoms_[gap] = freedoms_[last];
        short_codes_[gap / kBlock].set(int(gap % kBlock), short_codes_[last / kBlock].entry(int(last % kBlock)));
        index_[ids_[gap]] = gap;
    }
    ids_.pop_back();
    codes_.pop_back();
    freedoms_.pop_back();
    // The lane left behind is emptied: a block's unused lanes hold no valid cell.
    if (last % kBlock == 0) short_codes_.pop_back();
    else short_codes_[last / kBlock].set(int(last % kBlock), ShortCode{});
    return XVIRPALM_OK;
}

void TemplateStore::clear() {
    std::lock_guard writing(writer_mutex_);
    std::unique_lock lock(mutex_);
    ids_.clear();
    codes_.clear();
    freedoms_.clear();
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

// Cuts `ranked` to its `keep` first by (distance, ID): by distance alone, then by ID among the
// entries at the distance of the cut only, where IDs must be compared.
void TemplateStore::keep_first(std::vector<Ranked>& ranked, std::size_t keep) const {
    if (ranked.size() <= keep) return;
    const auto nearer = [](const Ranked& a, const Ranked& b) { return a.first < b.first; };
    std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(keep - 1), ranked.end(), nearer);
    const float cut = ranked[keep - 1].first;
    const auto tied = std::partition(ranked.begin(), ranked.end(), [cut](const Ranked& r) { return r.first < cut; });
    const auto beyond = std::partition(tied, ranked.end(), [cut](const Ranked& r) { return r.first == cut; });
    const auto wanted = tied + std::ptrdiff_t(keep) - (tied - ranked.begin());
    if (wanted < beyond)
        std::nth_element(tied, wanted - 1, beyond, [this](const Ranked& a, const Ranked& b) { return ids_[a.second] < ids_[b.second]; });
    ranked.resize(keep);
}

// The coarse pass: the `keep` entries nearest the probe by short code, in no order. Every
// ranking is by (distance, ID), a total order, so the set kept is the same whatever the split;
// and among entries of one distance the first IDs are kept, so the winner is too.
std::vector<TemplateStore::Ranked> TemplateStore::coarse_pass(const VeinCode& probe, std::size_t keep) const {
    const std::size_t n = ids_.size();
    const MatchKernel& kernel = match_kernel();
    const ShortProbe coarse{ShortCode(probe)};
    const std::size_t blocks = short_codes_.size();
    const int parts = parts_for(n);
    std::vector<std::vector<Ranked>> kept(static_cast<std::size_t>(parts));
    split(blocks, parts, [&](std::size_t begin, std::size_t end, int part) {
        constexpr std::size_t kChunk = 64;  // blocks per kernel call: 2 KB of distances
        float distances[kChunk * kBlock];
        auto& mine = kept[std::size_t(part)];
        mine.reserve(2 * keep + kChunk * kBlock);
        // Entries beyond the distance of the last cut cannot come into the shortlist; those at
        // it may (by their IDs), so they are kept for the next cut.
        float cut = HUGE_VALF;
        for (std::size_t b = begin; b < end; b += kChunk) {
            const std::size_t chunk = std::min(kChunk, end - b);
            kernel.short_distances(short_codes_.data() + b, chunk, coarse, distances);
            const std::size_t first = b * kBlock, last = std::min(n, (b + chunk) * kBlock);
            for (std::size_t i = first; i < last; ++i)
                if (distances[i - first] <= cut) mine.emplace_back(distances[i - first], std::uint32_t(i));
            if (mine.size() >= 2 * keep) {
                keep_first(mine, keep);
                cut = std::max_element(mine.begin(), mine.end())->first;
            }
        }
        keep_first(mine, keep);
    });
    std::vector<Ranked> all = std::move(kept[0]);
    for (std::size_t k = 1; k < kept.size(); ++k) all.insert(all.end(), kept[k].begin(), kept[k].end());
    keep_first(all, keep);
    return all;
}

// The second cut: the shortlist ranked again by the full-resolution code at the unturned
// alignment, which ranks the mate far better than the short code does, at a small share of a
// full comparison, and cut to a tenth of the `keep` asked for (at least params::kMinRefined).
void TemplateStore::refine_unturned(const VeinCode& probe, std::size_t keep, std::vector<Ranked>& ranked) const {
    const std::size_t refined = std::max<std::size_t>(std::size_t(params::kMinRefined), keep / params::kRefinedShare);
    if (ranked.size() <= refined) return;
    const PaddedCode padded(probe);
    split(ranked.size(), parts_for(ranked.size() * kUnturnedCost), [&](std::size_t begin, std::size_t end, int) {
        for (std::size_t k = begin; k < end; ++k)
            ranked[k].first = float(match_unturned(padded, codes_[ranked[k].second], freedom_at_level(freedoms_[ranked[k].second]),
                                                   params::kMaxShift));
    });
    keep_first(ranked, refined);
}

// The candidates for the full matcher, nearest first: an early good match bounds the full
// comparisons of the rest.
std::vector<std::uint32_t> TemplateStore::nearest_first(std::vector<Ranked>& ranked) const {
    std::sort(ranked.begin(), ranked.end(), [this](const Ranked& a, const Ranked& b) {
        return a.first < b.first || (a.first == b.first && ids_[a.second] < ids_[b.second]);
    });
    std::vector<std::uint32_t> candidates;
    candidates.reserve(ranked.size());
    for (const auto& c : ranked) candidates.push_back(c.second);
    return candidates;
}

// The full matcher over the entries entry(0..count-1): the lowest distance, ties to the first
// ID, exactly. Each comparison is bounded by the best distance any thread has found so far (or
// `bound`, the distance of some stored palm): it is exact when it comes to that bound or under
// it, ties included, so no entry at the lowest distance is ever given up. The probe is turned
// once; a candidate that sorts after the probe is the one turned, as match_codes would do it,
// so every score equals that of a 1:1 comparison.
template <typename Entry>
TemplateStore::Best TemplateStore::match_in_full(const VeinCode& probe, std::size_t count, Entry entry,
                                                 bool interleaved, double bound) const {
    const RotatedCodes turned_probe(probe);
    const PaddedCode padded_probe(probe, turned_probe.freedom);
    std::atomic<double> limit{bound};
    const int parts = parts_for(count * kFullCost);
    std::vector<Best> best(static_cast<std::size_t>(parts));
    // One part's best over the entries it takes, kept in `local` from one run to the next.
    const auto run = [&](std::size_t first, std::size_t end, std::size_t step, Best& local) {
        for (std::size_t k = first; k < end; k += step) {
            const std::size_t i = entry(k);
            const VeinCode& stored = codes_[i];
            const double now = limit.load(std::memory_order_relaxed);
            const double freedom = freedom_at_level(freedoms_[i]);
            const double d = ordered_first(stored, probe)
                ? match_rotated_within(PaddedCode(stored, freedom), turned_probe, params::kMaxShift, now)
                : match_rotated_within(padded_probe, RotatedCodes(stored, freedom), params::kMaxShift, now);
            if (d > now) continue;
            if (d < local.distance || (d == local.distance && ids_[i] < ids_[local.index])) local = {d, i};
            for (double seen = limit.load(); d < seen && !limit.compare_exchange_weak(seen, d);) {
            }
        }
    };
    if (interleaved) {
        // Every part takes every parts-th candidate, so each starts among the nearest.
        split(std::size_t(parts), parts,
              [&](std::size_t part, std::size_t, int p) { run(part, count, std::size_t(parts), best[std::size_t(p)]); });
    } else {
        // Runs of entries taken in turn, so that a part whose core other work slows takes fewer
        // and none waits for another at the end.
        std::atomic<std::size_t> taken{0};
        split(std::size_t(parts), parts, [&](std::size_t, std::size_t, int p) {
            for (std::size_t first; (first = taken.fetch_add(kEntriesPerRun)) < count;)
                run(first, std::min(count, first + kEntriesPerRun), 1, best[std::size_t(p)]);
        });
    }
    Best winner;
    for (const Best& b : best)
        if (b.found() && (!winner.found() || b.distance < winner.distance ||
                          (b.distance == winner.distance && ids_[b.index] < ids_[winner.index])))
            winner = b;
    return winner;
}

// The shortlisted search: the coarse pass, the second cut, then the full matcher on the few left.
TemplateStore::Best TemplateStore::search_shortlisted(const VeinCode& probe, std::size_t keep) const {
    std::vector<Ranked> ranked = coarse_pass(probe, keep);
    refine_unturned(probe, keep, ranked);
    const std::vector<std::uint32_t> candidates = nearest_first(ranked);
    return match_in_full(probe, candidates.size(), [&](std::size_t k) { return candidates[k]; }, true, kMaxDistance);
}

// Every entry in full. A shortlisted search first gives a bound that is never below the lowest
// distance (it is a stored palm's), so the pass over the store normalises few alignments; a
// store no larger than that shortlist is matched in full without one.
TemplateStore::Best TemplateStore::search_whole_store(const VeinCode& probe) const {
    const std::size_t n = ids_.size();
    const double bound = n > std::size_t(params::kDefaultShortlist)
        ? search_shortlisted(probe, std::size_t(params::kDefaultShortlist)).distance
        : kMaxDistance;
    return match_in_full(probe, n, [](std::size_t k) { return k; }, false, bound);
}

SearchResult TemplateStore::identify(const VeinCode& probe, int shortlist) const {
    std::shared_lock lock(mutex_);
    SearchResult result;
    if (ids_.empty()) {
        result.status = XVIRPALM_ERR_EMPTY_STORE;
        return result;
    }
    const bool shortlisted = shortlist > 0 && std::size_t(shortlist) < ids_.size();
    const Best winner = shortlisted ? search_shortlisted(probe, std::size_t(shortlist)) : search_whole_store(probe);
    result.score = score_from_distance(winner.distance);
    result.id = ids_[winner.index];
    return result;
}

}  // namespace xvirpalm
