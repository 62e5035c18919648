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
#include <dlfcn.h>
#include <sys/resource.h>
#include <vector>

#include "mainwindow.h"
#include "xvsensor.h"

namespace {

struct Driver {
    int (*init)();
    int (*free)();
    void *(*open)(int);
    int (*close)(void *);
    int (*capture)(void *, unsigned char *, int);
    int (*setSource)(const char *);
    int (*setFps)(double);
    int (*callCount)(const char *);
    int (*setFaults)(const char *);
    void (*clearFaults)();
};

template <typename T>
void bind(void *library, const char *name, T &fn)
{
    fn = reinterpret_cast<T>(dlsym(library, name));
    if (!fn) {
        std::fprintf(stderr, "libxvpalmcap.so lacks %s\n", name);
        std::exit(2);
    }
}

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
    d.init();
    void *device = d.open(0);
    QElapsedTimer timer;
    const double cpu0 = cpuSeconds();
    timer.start();
    long frames = 0;
    while (timer.elapsed() < seconds * 1000) {
        std::memset(buffer.data(), 0, buffer.size());
        const int n = d.capture(device, buffer.data(), XvSensor::kFrameBufferSize);
        if (n > 0) {
            std::memcpy(copy.data(), buffer.data(), static_cast<size_t>(n));
            ++frames;
        }
    }
    const double wall = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    d.close(device);
    d.free();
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
        if (void *engine = dlopen("libxvirpalmserver.so", RTLD_NOW | RTLD_NOLOAD)) {
            if (auto clear = reinterpret_cast<void (*)()>(dlsym(engine, "xvirpalm_clear_faults")))
                clear();
        }
    }
    open->click();
    spin(1000);  // warm-up: scanner open, loop running, engine started or refused
    const int captures0 = d.callCount("palmSensorCapture");
    const double cpu0 = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    spin(static_cast<int>(seconds * 1000));
    const double wall = timer.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    const int frames = d.callCount("palmSensorCapture") - captures0;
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

    void *library = dlopen("libxvpalmcap.so", RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "cannot load libxvpalmcap.so: %s\n", dlerror());
        return 2;
    }
    Driver d{};
    bind(library, "palmSensorInit", d.init);
    bind(library, "palmSensorFree", d.free);
    bind(library, "palmSensorOpen", d.open);
    bind(library, "palmSensorClose", d.close);
    bind(library, "palmSensorCapture", d.capture);
    bind(library, "xvpalmcap_sim_set_source", d.setSource);
    bind(library, "xvpalmcap_sim_set_fps", d.setFps);
    bind(library, "xvpalmcap_sim_call_count", d.callCount);
    bind(library, "xvpalmcap_sim_set_faults", d.setFaults);
    bind(library, "xvpalmcap_sim_clear_faults", d.clearFaults);

    std::printf("480 x 640 frames, palm present, %.0f s per measurement\n", seconds);
    d.setFps(0);
    const Figures bare = bareLoop(d, seconds);
    print("bare capture + copy loop, unpaced", bare);
    const Figures live = program(d, seconds, false);
    print("XvPalm live view, no engine, unpaced", live);
    std::printf("%-46s %+8.3f ms/frame\n", "  program's cost per frame over the bare loop",
                live.msPerFrame - bare.msPerFrame);
    const Figures withEngine = program(d, seconds, true);
    print("XvPalm live view, engine started, unpaced", withEngine);

    d.setFps(30);
    const Figures barePaced = bareLoop(d, seconds);
    print("bare capture + copy loop, 30 frames/s", barePaced);
    // The engine's start-up is refused again for the first of the paced runs.
    if (void *engine = dlopen("libxvirpalmserver.so", RTLD_NOW | RTLD_NOLOAD)) {
        if (auto set = reinterpret_cast<int (*)(const char *)>(dlsym(engine, "xvirpalm_set_faults")))
            set("XvPalmServiceInit=-1");
    }
    const Figures pacedBare = program(d, seconds, false);
    print("XvPalm live view, no engine, 30 frames/s", pacedBare);
    const Figures paced = program(d, seconds, true);
    print("XvPalm live view, engine started, 30 frames/s", paced);

    // Every capture returns an error at once: the loop's own pace is all that is left.
    d.setFaults("palmSensorCapture=-3");
    const Figures failing = program(d, seconds, false);
    d.clearFaults();
    std::printf("%-46s %8.1f captures/s           %6.1f %% of a core\n",
                "XvPalm, every capture failing at once", failing.fps, 100.0 * failing.cpuShare);
    return 0;
}
