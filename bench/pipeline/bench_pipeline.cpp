// The live pipeline's cost: frames per second and per-frame cost of the real window (capture,
// blocking hand-over to the view and to frame intake, display) with the unpaced simulated
// scanner, against a bare loop that captures and copies the same frames in the same run; then
// the CPU share of the program at the scanner's own pace, and while every capture fails at once
// (as an unplugged scanner's would). The program's CPU share is split by thread: the capture loop,
// frame intake, the GUI thread, the dispatcher, and all the rest (OpenCV's thread pool, the
// simulator's own threads), so that a thread that spins, or work done on the wrong one, shows.
//   xvpalm-bench-pipeline [seconds per measurement, default 5]
// Run it offscreen: QT_QPA_PLATFORM=offscreen build/bin/xvpalm-bench-pipeline
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine_library.h"
#include "mainwindow.h"
#include "operate.h"
#include "scanner_library.h"
#include "support/window_probe.h"
#include "xvbiometric.h"
#include "xvsensor.h"

namespace {

using Driver = xvpalm::support::ScannerLibrary;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void dropDebugOutput(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

// Runs the event loop for `ms` milliseconds.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double threadCpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// The CPU clock of the thread `worker` lives in, asked on that thread.
clockid_t cpuClockOf(QObject *worker)
{
    clockid_t clock{};
    QMetaObject::invokeMethod(
        worker, [&clock] { pthread_getcpuclockid(pthread_self(), &clock); },
        Qt::BlockingQueuedConnection);
    return clock;
}

enum Thread { kSensor, kRecognition, kGui, kDispatcher, kThreadCount };

struct Figures {
    double fps;
    double msPerFrame;
    double cpuShare;
    // Shares of a core by thread; the rest of cpuShare is every other thread's.
    std::array<double, kThreadCount> threadShare{};
};

// Time to open the scanner and start the engine before a measurement begins; the bare loop
// captures as long first, so that both measure the same stretch of the presentation.
constexpr int kWarmUpMs = 1000;

// The simulator as freshly loaded, at `fps`: every measurement is shown the same frames (the
// same presentation, drifting the same way, with the same noise), since how long a frame takes
// to render depends on the pose.
void startOver(const Driver &d, double fps)
{
    d.reset();
    d.set_fps(fps);
}

Figures bareLoop(const Driver &d, double seconds)
{
    std::vector<unsigned char> buffer(XvSensor::kFrameBufferSize), copy(XvSensor::kFrameBufferSize);
    d.Init();
    void *device = d.Open(0);
    auto captureFor = [&](double ms) {
        QElapsedTimer timer;
        timer.start();
        long frames = 0;
        while (timer.elapsed() < ms) {
            std::memset(buffer.data(), 0, buffer.size());
            const int n = d.Capture(device, buffer.data(), XvSensor::kFrameBufferSize);
            if (n > 0) {
                std::memcpy(copy.data(), buffer.data(), static_cast<size_t>(n));
                ++frames;
            }
        }
        return frames;
    };
    captureFor(kWarmUpMs);
    QElapsedTimer timer;
    const double cpu0 = cpuSeconds();
    timer.start();
    const long frames = captureFor(seconds * 1000);
    const double wall = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    d.Close(device);
    d.Free();
    return {frames / wall, 1000.0 * wall / frames, cpu / wall};
}

Figures program(const Driver &d, double seconds, bool withEngine)
{
    MainWindow w(nullptr);
    w.show();
    // Asked before "open": once the capture loop runs, the sensor thread serves no events.
    const MainWindowProbe probe(w);
    std::array<clockid_t, kThreadCount> clocks{};
    clocks[kSensor] = cpuClockOf(probe.sensor());
    clocks[kRecognition] = cpuClockOf(probe.biometric());
    clocks[kDispatcher] = cpuClockOf(probe.operate());
    pthread_getcpuclockid(pthread_self(), &clocks[kGui]);
    QPushButton *open = w.findChild<QPushButton *>("pushButton_open");
    QPushButton *close = w.findChild<QPushButton *>("pushButton_close");
    // Without the engine, its start-up is made to fail (XVPALM_ENGINE_FAULTS, set in main):
    // frame intake then only copies each frame.
    if (withEngine) {
        const auto engine = xvpalm::support::EngineLibrary::load("libxvirpalmserver.so",
                                                                  RTLD_NOW | RTLD_NOLOAD);
        if (engine.clear_faults)
            engine.clear_faults();
    }
    open->click();
    spin(kWarmUpMs);  // scanner open, loop running, engine started or refused
    const int captures0 = d.call_count("palmSensorCapture");
    std::array<double, kThreadCount> threadCpu0{};
    for (int t = 0; t < kThreadCount; ++t)
        threadCpu0[t] = threadCpuSeconds(clocks[t]);
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    spin(static_cast<int>(seconds * 1000));
    const double wall = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    Figures f{};
    for (int t = 0; t < kThreadCount; ++t)
        f.threadShare[t] = (threadCpuSeconds(clocks[t]) - threadCpu0[t]) / wall;
    const int frames = d.call_count("palmSensorCapture") - captures0;
    close->click();
    spin(300);
    f.fps = frames / wall;
    f.msPerFrame = 1000.0 * wall / frames;
    f.cpuShare = cpu / wall;
    return f;
}

void print(const char *what, const Figures &f)
{
    std::printf("%-46s %8.1f frames/s  %7.3f ms/frame  %6.1f %% of a core\n", what, f.fps,
                f.msPerFrame, 100.0 * f.cpuShare);
}

void printThreads(const Figures &f)
{
    double known = 0;
    for (double share : f.threadShare)
        known += share;
    std::printf("  %% of a core: capture %.1f, frame intake %.1f, GUI %.1f, dispatcher %.1f, "
                "other threads %.1f\n",
                100.0 * f.threadShare[kSensor], 100.0 * f.threadShare[kRecognition],
                100.0 * f.threadShare[kGui], 100.0 * f.threadShare[kDispatcher],
                std::max(0.0, 100.0 * (f.cpuShare - known)));
}

}  // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    qputenv("XVPALM_SIM_SOURCE", "subject:1");
    qputenv("XVPALM_ENGINE_FAULTS", "XvPalmServiceInit=-1");
    qInstallMessageHandler(dropDebugOutput);  // trace lines are formatted, then discarded
    QApplication app(argc, argv);

    const Driver d = Driver::load("libxvpalmcap.so", RTLD_NOW);
    if (!d.complete()) {
        std::fprintf(stderr, "libxvpalmcap.so: %s\n", d.problem().c_str());
        return 2;
    }

    std::printf("480 x 640 frames, palm present, %.0f s per measurement\n", seconds);
    startOver(d, 0);
    const Figures bare = bareLoop(d, seconds);
    print("bare capture + copy loop, unpaced", bare);
    startOver(d, 0);
    const Figures live = program(d, seconds, false);
    print("XvPalm live view, no engine, unpaced", live);
    printThreads(live);
    std::printf("%-46s %+8.3f ms/frame\n", "  program's cost per frame over the bare loop",
                live.msPerFrame - bare.msPerFrame);
    startOver(d, 0);
    const Figures withEngine = program(d, seconds, true);
    print("XvPalm live view, engine started, unpaced", withEngine);
    printThreads(withEngine);

    startOver(d, 30);
    const Figures barePaced = bareLoop(d, seconds);
    print("bare capture + copy loop, 30 frames/s", barePaced);
    // The engine's start-up is refused again for the first of the paced runs.
    const auto engine = xvpalm::support::EngineLibrary::load("libxvirpalmserver.so",
                                                              RTLD_NOW | RTLD_NOLOAD);
    if (engine.set_faults)
        engine.set_faults("XvPalmServiceInit=-1");
    startOver(d, 30);
    const Figures pacedBare = program(d, seconds, false);
    print("XvPalm live view, no engine, 30 frames/s", pacedBare);
    printThreads(pacedBare);
    startOver(d, 30);
    const Figures paced = program(d, seconds, true);
    print("XvPalm live view, engine started, 30 frames/s", paced);
    printThreads(paced);
    std::printf("%-46s %8.2f times the bare loop's CPU share\n", "  engine started, 30 frames/s",
                paced.cpuShare / barePaced.cpuShare);

    // Every capture returns an error at once: the loop's own pace is all that is left.
    startOver(d, 30);
    d.set_faults("palmSensorCapture=-3");
    const Figures failing = program(d, seconds, false);
    d.clear_faults();
    std::printf("%-46s %8.1f captures/s           %6.1f %% of a core\n",
                "XvPalm, every capture failing at once", failing.fps, 100.0 * failing.cpuShare);
    return 0;
}
