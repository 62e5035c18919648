// Figures for the simulated scanner: what one frame costs to render, what a new person costs,
// and what a capture through the library costs unpaced (drawn, replayed, decoded from a video). A plain frame copy is measured in the
// same run as the reference, since these machines are noisy.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/videoio.hpp>

#include "scanner_library.h"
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

// The live view: one presentation hovering, frame after frame, over eight presentations in
// turn (each one's canvas is built on its first frame, then kept).
void BM_RenderPalm(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto difficulty = static_cast<Difficulty>(state.range(2));
    std::vector<std::uint8_t> frame(std::size_t(w) * h);
    std::vector<Pose> entries;
    for (std::uint32_t k = 0; k < 8; ++k) entries.push_back(entry_pose(3, k, w, h, difficulty));
    for (std::uint32_t k = 0; k < 8; ++k) render_palm(3, entries[k], 0, w, h, frame.data());
    std::uint64_t n = 0;
    for (auto _ : state) {
        const std::uint32_t k = std::uint32_t(n / 30 % 8);
        render_palm(3, hover_pose(entries[k], 3, k, n), n, w, h, frame.data());
        ++n;
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetLabel(difficulty_name(difficulty));
}
BENCHMARK(BM_RenderPalm)
    ->Args({480, 640, int(Difficulty::easy)})
    ->Args({480, 640, int(Difficulty::realistic)})
    ->Args({480, 640, int(Difficulty::hard)})
    ->Args({481, 640, int(Difficulty::easy)})
    ->Args({481, 640, int(Difficulty::realistic)})
    ->Args({1100, 1000, int(Difficulty::realistic)})
    ->Unit(benchmark::kMillisecond);

// The first frame of a presentation: its pose fitted into the frame, its canvas built under its
// conditions (the person's hand model is cached).
void BM_NewPresentation(benchmark::State& state) {
    const auto difficulty = static_cast<Difficulty>(state.range(0));
    std::vector<std::uint8_t> frame(480 * 640);
    std::uint32_t k = 1000;
    for (auto _ : state) {
        render_palm(3, entry_pose(3, k, 480, 640, difficulty), k, 480, 640, frame.data());
        ++k;
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetLabel(difficulty_name(difficulty));
}
BENCHMARK(BM_NewPresentation)->Arg(int(Difficulty::easy))->Arg(int(Difficulty::realistic))->Unit(benchmark::kMillisecond);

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
    for (auto _ : state) benchmark::DoNotOptimize(entry_pose(person++, 0, 480, 640, Difficulty::easy));
}
BENCHMARK(BM_NewPerson)->Unit(benchmark::kMillisecond);

// Unpaced palmSensorCapture through the built library, as the program calls it; `size` empty
// for the source's own size.
void capture_through_library(benchmark::State& state, const std::string& source, const char* size = "") {
    setenv("XVPALM_SIM_FPS", "0", 1);
    setenv("XVPALM_SIM_SOURCE", source.c_str(), 1);
    if (*size)
        setenv("XVPALM_SIM_SIZE", size, 1);
    else
        unsetenv("XVPALM_SIM_SIZE");
    setenv("XVPALM_SIM_CONTROL", "/nonexistent/xvpalm-sim-bench.control", 1);
    const auto scanner = xvpalm::support::ScannerLibrary::load(XVPALMCAP_LIBRARY);
    if (!scanner.complete()) {
        state.SkipWithError(scanner.problem().c_str());
        return;
    }
    scanner.reset();
    scanner.Init();
    void* dev = scanner.Open(0);
    if (!dev) {
        state.SkipWithError("cannot open the scanner");
        scanner.Free();
        return;
    }
    std::vector<unsigned char> buf(1048576);
    for (auto _ : state) {
        if (scanner.Capture(dev, buf.data(), 1048576) <= 0) state.SkipWithError("capture failed");
        benchmark::DoNotOptimize(buf.data());
    }
    scanner.Close(dev);
    scanner.Free();
}

void BM_LibraryCapture(benchmark::State& state, const char* source) {
    const std::string text = source;
    if (text.rfind("replay:", 0) == 0 && !std::filesystem::is_directory(text.substr(7))) {
        state.SkipWithError("no real frames");
        return;
    }
    capture_through_library(state, text);
}

// A 640 x 480 MJPG video of synthetic palms, written once per run.
const std::string& palm_video() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() / "xvpalm-bench-palms.avi").string();
        cv::VideoWriter writer(file, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                               cv::Size(640, 480), false);
        cv::Mat frame(480, 640, CV_8U);
        for (int k = 0; k < 60; ++k) {
            render_palm(1 + k / 20, entry_pose(1 + k / 20, 0, 640, 480, Difficulty::easy), k, 640, 480, frame.data);
            writer.write(frame);
        }
        return writer.isOpened() ? file : std::string();
    }();
    return path;
}

// Decoding (and, with a size set, fitting) one frame of a video, looped.
void BM_VideoCapture(benchmark::State& state, const char* size) {
    if (palm_video().empty()) {
        state.SkipWithError("cannot write the video");
        return;
    }
    capture_through_library(state, "video:" + palm_video(), size);
}

BENCHMARK_CAPTURE(BM_LibraryCapture, subject, "subject:1")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryCapture, none, "none")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LibraryCapture, replay_real_frames, "replay:" XVPALM_NIR_DATA_DIR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoCapture, mjpg_640x480_own_size, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VideoCapture, mjpg_640x480_fitted_480x640, "480x640")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
