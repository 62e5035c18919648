// Figures for the simulated scanner: what one frame costs to render, what a new person costs,
// and what a capture through the library costs unpaced. A plain frame copy is measured in the
// same run as the reference, since these machines are noisy.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "XvPalmCap.h"
#include "xvpalm/palm_render.h"

namespace {

using namespace xvpalm::render;

void BM_ReferenceFrameCopy(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> a(std::size_t(w) * h, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_ReferenceFrameCopy)->Args({480, 640})->Args({1100, 1000});

void BM_RenderPalm(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> frame(std::size_t(w) * h);
    const Pose entry = entry_pose(3, 0, w, h);
    std::uint64_t n = 0;
    for (auto _ : state) {
        render_palm(3, hover_pose(entry, 3, 0, n), n, w, h, frame.data());
        ++n;
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_RenderPalm)->Args({480, 640})->Args({481, 640})->Args({1100, 1000})->Unit(benchmark::kMillisecond);

void BM_RenderEmpty(benchmark::State& state) {
    std::vector<std::uint8_t> frame(480 * 640);
    std::uint64_t n = 0;
    for (auto _ : state) {
        render_empty(n++, 480, 640, frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_RenderEmpty)->Unit(benchmark::kMillisecond);

// A person never seen before: the hand and vein model is built, then posed.
void BM_NewPerson(benchmark::State& state) {
    std::uint32_t person = 1'000'000;
    for (auto _ : state) benchmark::DoNotOptimize(entry_pose(person++, 0, 480, 640));
}
BENCHMARK(BM_NewPerson)->Unit(benchmark::kMillisecond);

// One unpaced palmSensorCapture through the built library, as the program calls it.
void BM_LibraryCapture(benchmark::State& state, const char* source) {
    const std::string text = source;
    if (text.rfind("replay:", 0) == 0 && !std::filesystem::is_directory(text.substr(7))) {
        state.SkipWithError("no real frames");
        return;
    }
    setenv("XVPALM_SIM_FPS", "0", 1);
    setenv("XVPALM_SIM_SOURCE", source, 1);
    setenv("XVPALM_SIM_CONTROL", "/nonexistent/xvpalm-sim-bench.control", 1);
    void* dl = dlopen(XVPALMCAP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        state.SkipWithError(dlerror());
        return;
    }
    auto reset = reinterpret_cast<void (*)()>(dlsym(dl, "xvpalmcap_sim_reset"));
    auto init = reinterpret_cast<P_palmSensorInit>(dlsym(dl, "palmSensorInit"));
    auto open = reinterpret_cast<P_palmSensorOpen>(dlsym(dl, "palmSensorOpen"));
    auto capture = reinterpret_cast<P_palmSensorCapture>(dlsym(dl, "palmSensorCapture"));
    auto close = reinterpret_cast<P_palmSensorClose>(dlsym(dl, "palmSensorClose"));
    auto release = reinterpret_cast<P_palmSensorFree>(dlsym(dl, "palmSensorFree"));
    reset();
    init();
    void* dev = open(0);
    std::vector<unsigned char> buf(1048576);
    for (auto _ : state) {
        if (capture(dev, buf.data(), 1048576) <= 0) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(buf.data());
    }
    close(dev);
    release();
}
BENCHMARK_CAPTURE(BM_LibraryCapture, subject, "subject:1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryCapture, none, "none")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryCapture, replay_real_frames, "replay:" XVPALM_NIR_DATA_DIR)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
