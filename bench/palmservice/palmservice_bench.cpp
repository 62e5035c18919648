// Extraction of both template kinds on a 480x640 frame, 1:1 comparison, and 1:N over stores of
// 10 thousand, 100 thousand and 1 million templates, with the program's shortlist (1000), and
// exhaustively at 10 thousand, on one and on two search threads; the coarse pass's rate, and
// the full matcher and a stranger's bounded comparison with each kernel. The targets and their
// references: palmservice_targets.
// OpenCV runs on one thread here: the figures are per core.
#include <algorithm>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include "engine.h"
#include "xvpalm/image_file.h"
#include "match_codes.h"
#include "match_kernels.h"
#include "pipeline.h"
#include "template_format.h"
#include "short_code.h"
#include "template_store.h"
#include "synthetic_codes.h"

using namespace xvirpalm;

namespace {

using namespace xvirpalm::bench;

void extract(benchmark::State& state, int type) {
    cv::setNumThreads(1);
    void* handle = nullptr;
    Engine::instance().init(&handle, kWidth, kHeight, true);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::uint32_t p = 0; p < 8; ++p) frames.push_back(frame_of(200000 + p, 0));
    std::vector<unsigned char> reg(99120), cmp(27120);
    int quality = 0, rect[8];
    std::size_t i = 0, failures = 0;
    std::vector<double> ms;  // each call's time: the target is on the median
    for (auto _ : state) {
        int reg_size = int(reg.size()), cmp_size = int(cmp.size());
        auto& frame = frames[i++ % frames.size()];
        const auto start = std::chrono::steady_clock::now();
        const int rc = Engine::instance().extract(nullptr, frame.data(), type, reg.data(), &reg_size,
                                                  cmp.data(), &cmp_size, &quality, rect);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        failures += rc != 0;
        benchmark::DoNotOptimize(rect);
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["median_ms"] = ms.empty() ? 0.0 : ms[ms.size() / 2];
    state.counters["failures"] = double(failures);
}

void BM_ExtractRegistration(benchmark::State& state) { extract(state, XVIRPALM_KIND_REGISTRATION); }

// Real frames of real cameras, one size each: the shared SCUT frames (640 x 480), CASIA's whole
// hands (768 x 576) and the SCUT-lab hands' small frames (640 x 480). Skipped without the data.
struct RealFrameSet {
    const char* label;
    std::string folder;
    int width;
};
const RealFrameSet kRealFrameSets[] = {
    {"shared SCUT frames 640x480", XVPALM_NIR_DATA_DIR, 640},
    {"CASIA 850 nm whole hands 768x576", std::string(XVPALM_NIR_HAND_DIR) + "/casia-850", 768},
    {"SCUT-lab hands 640x480", std::string(XVPALM_NIR_HAND_DIR) + "/scut-lab", 640},
};

void BM_ExtractRealFrames(benchmark::State& state) {
    cv::setNumThreads(1);
    const RealFrameSet& set = kRealFrameSets[state.range(0)];
    std::vector<cv::Mat> frames;
    std::error_code ec;
    std::vector<std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(set.folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (frames.size() == 60) break;
        cv::Mat frame = xvpalm::read_grey_image(file);
        if (!frame.empty() && frame.cols == set.width) frames.push_back(frame);
    }
    if (frames.empty()) {
        state.SkipWithError((std::string("no real frames in ") + set.folder).c_str());
        return;
    }
    void* handle = nullptr;
    Engine::instance().init(&handle, frames[0].cols, frames[0].rows, true);
    std::vector<unsigned char> reg(99120), cmp(27120);
    int quality = 0, rect[8];
    std::size_t i = 0, failures = 0;
    std::vector<double> ms;
    for (auto _ : state) {
        int reg_size = int(reg.size()), cmp_size = int(cmp.size());
        const cv::Mat& frame = frames[i++ % frames.size()];
        const auto start = std::chrono::steady_clock::now();
        const int rc = Engine::instance().extract(nullptr, frame.data, XVIRPALM_KIND_REGISTRATION, reg.data(),
                                                  &reg_size, cmp.data(), &cmp_size, &quality, rect);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        failures += rc != 0;
        benchmark::DoNotOptimize(rect);
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["failures"] = double(failures);
    state.SetLabel(set.label);
}
void BM_ExtractComparison(benchmark::State& state) { extract(state, XVIRPALM_KIND_COMPARISON); }

void BM_Verify1to1(benchmark::State& state) {
    const VeinCode a = code_of(200100, 0), b = code_of(200100, 1);
    for (auto _ : state) benchmark::DoNotOptimize(match_codes(a, b));
}

// A large store from a few real codes: each entry is a code turned into a stranger by flipping
// a random half of its bits, so the shortlist has real work to do.
void fill_store(TemplateStore& store, int count) {
    std::vector<VeinCode> seeds;
    for (std::uint32_t p = 0; p < 20; ++p) seeds.push_back(code_of(200200 + p, 0));
    std::mt19937_64 rng(3);
    for (int i = 0; i < count; ++i) {
        VeinCode c = seeds[std::size_t(i) % seeds.size()];
        if (i >= int(seeds.size()))
            for (int p = 0; p < VeinCode::kPlanes; ++p)
                for (auto& row : c.code[p]) row ^= rng() & VeinCode::kRowMask;
        store.add(std::to_string(i), c, false);
    }
}

void BM_Identify(benchmark::State& state) {
    // Kept between runs of the same size: filling a store costs more than searching it.
    static std::unique_ptr<TemplateStore> store;
    static int filled = 0;
    const int count = int(state.range(0));
    if (filled != count) {
        store = std::make_unique<TemplateStore>();
        fill_store(*store, count);
        filled = count;
    }
    const int threads = int(state.range(2));
    store->set_search_threads(threads);
    // One of the stored people in another presentation, or a stranger: with no mate in the
    // store no early match bounds the full comparisons, the slowest search there is.
    const bool stranger = state.range(3) != 0;
    const VeinCode probe = stranger ? code_of(209999, 1) : code_of(200205, 1);
    std::string found;
    for (auto _ : state) {
        const SearchResult r = store->identify(probe, int(state.range(1)));
        found = r.id;
        benchmark::DoNotOptimize(r);
    }
    if (!stranger) state.counters["found_seed_5"] = found == "5" ? 1 : 0;
    state.counters["bytes_per_entry"] = double(sizeof(VeinCode) + sizeof(ShortCode));
}

// Searches while another thread adds templates as fast as it can, across the point where the
// store's arrays grow (a store of 64 x 2^k entries doubles its room on the next add): the
// longest search and the longest add, against the median search.
void BM_SearchWhileAdding(benchmark::State& state) {
    const int count = int(state.range(0));
    TemplateStore store;
    fill_store(store, count - 500);
    store.set_search_threads(2);
    const VeinCode probe = code_of(200205, 1);
    VeinCode extra = code_of(200206, 0);
    std::vector<double> searches;
    double longest_add = 0;
    for (auto _ : state) {
        std::atomic<bool> adding{true};
        std::thread writer([&] {
            for (int i = 0; i < 1000; ++i) {
                extra.code[0][i % VeinCode::kRows] ^= 1u;
                const auto start = std::chrono::steady_clock::now();
                store.add("added" + std::to_string(store.count()), extra, false);
                longest_add = std::max(longest_add, std::chrono::duration<double, std::milli>(
                                                        std::chrono::steady_clock::now() - start).count());
            }
            adding = false;
        });
        while (adding) {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(store.identify(probe, 1000));
            searches.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        writer.join();
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) store.remove("added" + std::to_string(count - 500 + i));
        state.ResumeTiming();
    }
    std::sort(searches.begin(), searches.end());
    state.counters["searches"] = double(searches.size());
    state.counters["median_search_ms"] = searches.empty() ? 0.0 : searches[searches.size() / 2];
    state.counters["longest_search_ms"] = searches.empty() ? 0.0 : searches.back();
    state.counters["longest_add_ms"] = longest_add;
}

// The coarse pass alone, one core, with the kernel the engine chose: short-code comparisons per
// second. Each is 9 alignments of 768 masked code bits (3.4 comparisons of 2,048 bits).
void BM_ShortCodeComparison(benchmark::State& state) {
    std::vector<ShortCodeBlock> blocks(8);
    for (std::uint32_t p = 0; p < 64; ++p) blocks[p / 8].set(int(p % 8), ShortCode(code_of(200300 + p, 0)));
    const ShortProbe probe{ShortCode(code_of(200300, 1))};
    float distances[64];
    for (auto _ : state) {
        match_kernel().short_distances(blocks.data(), blocks.size(), probe, distances);
        benchmark::DoNotOptimize(distances);
    }
    state.counters["per_s_per_core"] = benchmark::Counter(64.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bits_2048_per_s"] = benchmark::Counter(
        64.0 * double(state.iterations()) * 9 * 768 / 2048, benchmark::Counter::kIsRate);
}

// One full comparison with each kernel this CPU runs.
void BM_FullMatcherKernel(benchmark::State& state) {
    const MatchKernel& kernel = *usable_match_kernels()[std::size_t(state.range(0))];
    state.SetLabel(kernel.name);
    const VeinCode a = code_of(200100, 0), b = code_of(200100, 1);
    const PaddedCode padded(a);
    const RotatedCodes turned(b);
    const ShiftGrid grid{params::kMaxShift, params::kMaxShift + params::kExtraShiftAlongHand, 1};
    std::vector<AlignmentCounts> counts(std::size_t(grid.count()));
    for (auto _ : state)
        for (const VeinCode& t : turned.turned) {
            kernel.count_alignments(padded, t, grid, counts.data());
            benchmark::DoNotOptimize(counts.data());
        }
}

// A stranger's comparison in the whole-store search with each kernel this CPU runs: the stored
// code padded, then every alignment of the thirteen transforms of the turned probe bounded and
// sieved at a newcomer's screen (a raw share of 0.42: none is kept, as for nearly every palm).
void BM_BoundedComparison(benchmark::State& state) {
    const MatchKernel& kernel = *usable_match_kernels()[std::size_t(state.range(0))];
    state.SetLabel(kernel.name);
    const VeinCode stored = code_of(200101, 0);
    const RotatedCodes turned(code_of(200102, 1));
    auto padded = std::make_unique<PaddedCode>(stored);
    const auto scaled = std::uint32_t(0.42 * 65536);
    int near[kMostAlignments];
    for (auto _ : state) {
        kernel.pad_code(stored, *padded);
        int kept = 0;
        for (int t = 0; t < RotatedCodes::kCount; ++t)
            kept += kernel.sieve_bounds(*padded, turned.turned[std::size_t(t)], grid_of_transform(params::kMaxShift, t),
                                        VeinCode::kPlanes, scaled, near);
        benchmark::DoNotOptimize(kept);
    }
}

}  // namespace

BENCHMARK(BM_ExtractRegistration)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExtractComparison)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ExtractRealFrames)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Verify1to1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortCodeComparison);
BENCHMARK(BM_FullMatcherKernel)->DenseRange(0, int(xvirpalm::usable_match_kernels().size()) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundedComparison)->DenseRange(0, int(xvirpalm::usable_match_kernels().size()) - 1)->Unit(benchmark::kMicrosecond);
// Arguments: store size, shortlist (0 = exhaustive), search threads, stranger's probe. Wall
// time is what counts for the 2-thread runs.
BENCHMARK(BM_Identify)
    ->Args({10000, 1000, 1, 0})->Args({10000, 1000, 2, 0})->Args({10000, 1000, 2, 1})
    ->Args({10000, 0, 2, 0})
    ->Args({100000, 1000, 1, 0})->Args({100000, 1000, 2, 0})->Args({100000, 1000, 2, 1})
    ->Args({1000000, 1000, 1, 0})->Args({1000000, 1000, 2, 0})->Args({1000000, 1000, 2, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_SearchWhileAdding)->Arg(262144)->Arg(1048576)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
