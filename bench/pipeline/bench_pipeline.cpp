// The live pipeline's cost: frames per second and per-frame cost of the real window (capture,
// blocking hand-over to the view and to frame intake, display) with the unpaced simulated
// scanner, against a bare loop that captures and copies the same frames in the same run; then
// the CPU share of the program at the scanner's own pace, and while every capture fails at once
// (as an unplugged scanner's would).
//   xvpalm-bench-pipeline [seconds per measurement, default 5]
// Run it offscreen: QT_QPA_PLATFORM=offscreen build/bin/xvpalm-bench-pipeline
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

#include "engine_library.h"
#include "mainwindow.h"
#include "scanner_library.h"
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

struct Figures {
    double fps;
    double msPerFrame;
    double cpuShare;
};

Figures bareLoop(const Driver &d, double seconds)
{
    std::vector<unsigned char> buffer(XvSensor::kFrameBufferSize), copy(XvSensor::kFrameBufferSize);
    d.Init();
    void *device = d.Open(0);
    QElapsedTimer timer;
    const double cpu0 = cpuSeconds();
    timer.start();
    long frames = 0;
    while (timer.elapsed() < seconds * 1000) {
        std::memset(buffer.data(), 0, buffer.size());
        const int n = d.Capture(device, buffer.data(), XvSensor::kFrameBufferSize);
        if (n > 0) {
            std::memcpy(copy.data(), buffer.data(), static_cast<size_t>(n));
            ++frames;
        }
    }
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
    spin(1000);  // warm-up: scanner open, loop running, engine started or refused
    const int captures0 = d.call_count("palmSensorCapture");
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    spin(static_cast<int>(seconds * 1000));
    const double wall = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    const int frames = d.call_count("palmSensorCapture") - captures0;
    close->click();
    spin(300);
    return {frames / wall, 1000.0 * wall / frames, cpu / wall};
}

void print(const char *what, const Figures &f)
{
    std::printf("%-46s %8.1f frames/s  %7.3f ms/frame  %6.1f %% of a core\n", what, f.fps,
                f.msPerFrame, 100.0 * f.cpuShare);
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
    d.set_fps(0);
    const Figures bare = bareLoop(d, seconds);
    print("bare capture + copy loop, unpaced", bare);
    const Figures live = program(d, seconds, false);
    print("XvPalm live view, no engine, unpaced", live);
    std::printf("%-46s %+8.3f ms/frame\n", "  program's cost per frame over the bare loop",
                live.msPerFrame - bare.msPerFrame);
    const Figures withEngine = program(d, seconds, true);
    print("XvPalm live view, engine started, unpaced", withEngine);

    d.set_fps(30);
    const Figures barePaced = bareLoop(d, seconds);
    print("bare capture + copy loop, 30 frames/s", barePaced);
    // The engine's start-up is refused again for the first of the paced runs.
    const auto engine = xvpalm::support::EngineLibrary::load("libxvirpalmserver.so",
                                                              RTLD_NOW | RTLD_NOLOAD);
    if (engine.set_faults)
        engine.set_faults("XvPalmServiceInit=-1");
    const Figures pacedBare = program(d, seconds, false);
    print("XvPalm live view, no engine, 30 frames/s", pacedBare);
    const Figures paced = program(d, seconds, true);
    print("XvPalm live view, engine started, 30 frames/s", paced);

    // Every capture returns an error at once: the loop's own pace is all that is left.
    d.set_faults("palmSensorCapture=-3");
    const Figures failing = program(d, seconds, false);
    d.clear_faults();
    std::printf("%-46s %8.1f captures/s           %6.1f %% of a core\n",
                "XvPalm, every capture failing at once", failing.fps, 100.0 * failing.cpuShare);
    return 0;
}
