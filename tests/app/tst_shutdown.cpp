// Closing the window must end the program, whatever runs at that moment. Each run drives the
// real window into one state, closes it, and returns the event loop's exit code; ctest checks
// the code and, through its time-out, that the program did not hang.
//   tst_shutdown idle | capturing | enrolling | verifying | identifying | palm-present |
//                engine-blocked | capture-blocked | extraction-blocked | store-call-blocked
// In the last three a library call blocks for a minute (a fault plan): the teardown leaves the
// thread it blocks, and ctest's time limit, well under that minute, catches a teardown that
// waits it out.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "support/engine_control.h"
#include "support/sim_control.h"
#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "support/window_probe.h"

namespace {

// Calls `then` once `condition` holds, polling from the event loop.
template <typename Condition, typename Then>
void when(Condition condition, Then then)
{
    auto *timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, condition, then] {
        if (!condition())
            return;
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start(10);
}

// The worker threads the teardown must leave in a scenario: those a blocked call holds.
QStringList threadsToLeave(const char *scenario)
{
    if (std::strcmp(scenario, "capture-blocked") == 0)
        return {"threadXvSensor"};  // inside palmSensorCapture
    if (std::strcmp(scenario, "extraction-blocked") == 0)
        return {"threadXvSensor", "threadXvBiometric"};  // handing a frame to frame intake; in it
    if (std::strcmp(scenario, "store-call-blocked") == 0)
        return {"threadOperate"};  // inside XvPalmServiceDBClear
    return {};
}

QStringList threadsLeft(const TraceRecorder &trace)
{
    QStringList left;
    for (const TraceLine &line : trace.lines())
        if (line.function == "~MainWindow" && line.text.contains("left running:"))
            left << line.text.trimmed().section(' ', 0, 0);
    return left;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *scenario = argc > 1 ? argv[1] : "idle";
    xvpalmPreloadLibraries();
    int exitCode = -1;
    {
        QApplication app(argc, argv);
        TraceRecorder trace;
        {
        MainWindow w(nullptr);
        MainWindowProbe probe(w);
        Ui::MainWindow *ui = probe.ui();
        w.show();

        auto framesShown = [&trace] { return trace.count("slotRecvImage", qApp->thread()) >= 20; };
        auto closeWindow = [&w] { w.close(); };

        if (std::strcmp(scenario, "idle") == 0) {
            QTimer::singleShot(100, &w, closeWindow);
        } else if (std::strcmp(scenario, "capturing") == 0) {
            ui->pushButton_open->click();
            when(framesShown, closeWindow);
        } else if (std::strcmp(scenario, "enrolling") == 0) {
            // No palm: the enrolment would wait ten seconds per template.
            ui->lineEdit_id->setText("7");
            ui->pushButton_open->click();
            ui->pushButton_enroll->click();
            when([&trace] { return trace.count("add") > 0; }, closeWindow);
        } else if (std::strcmp(scenario, "verifying") == 0
                   || std::strcmp(scenario, "identifying") == 0) {
            // No palm: the operation waits in its ten-second window when the window closes.
            QPushButton *button = std::strcmp(scenario, "verifying") == 0
                ? ui->pushButton_verify : ui->pushButton_identify;
            ui->pushButton_open->click();
            button->click();
            // A failed extraction has been traced: the operation is inside its window.
            when([&trace] { return trace.contains(QString::fromUtf16(u"提取模板失败")); }, closeWindow);
        } else if (std::strcmp(scenario, "engine-blocked") == 0) {
            // Every extraction takes a second (XVPALM_ENGINE_FAULTS): frame intake holds the
            // recognition lock for that long while an enrolment queues for it.
            ui->lineEdit_id->setText("9");
            ui->pushButton_open->click();
            when([&trace] { return trace.contains("nRet="); }, [&] {
                ui->pushButton_enroll->click();
                QTimer::singleShot(200, &w, closeWindow);
            });
        } else if (std::strcmp(scenario, "capture-blocked") == 0) {
            // Every capture blocks for a minute (XVPALM_SIM_FAULTS); the first one is under way.
            const SimControl sim = SimControl::fromPreloaded();
            ui->pushButton_open->click();
            when([&trace, sim] {
                return trace.count("slotButtonOpen") == 3 && sim.call_count("palmSensorCapture") > 0;
            }, closeWindow);
        } else if (std::strcmp(scenario, "extraction-blocked") == 0) {
            // Every extraction blocks for a minute (XVPALM_ENGINE_FAULTS): frame intake is in the
            // first one, holding the recognition lock, and the capture loop waits for it.
            const EngineControl engine = EngineControl::fromPreloaded();
            ui->pushButton_open->click();
            when([&trace, engine] {
                return trace.count("slotButtonOpen") == 3
                    && engine.call_count("XvPalmServiceExtractTemplate") > 0;
            }, closeWindow);
        } else if (std::strcmp(scenario, "store-call-blocked") == 0) {
            // "clear" blocks for a minute inside the engine, in the dispatcher's thread, holding
            // the recognition lock; frame intake drops the frames meanwhile.
            const EngineControl engine = EngineControl::fromPreloaded();
            ui->pushButton_open->click();
            ui->pushButton_clear->click();
            when([engine] { return engine.call_count("XvPalmServiceDBClear") > 0; }, closeWindow);
        } else if (std::strcmp(scenario, "palm-present") == 0) {
            // Frame intake holds the recognition lock and hands outlines to this window while
            // the dispatcher's operations queue for the same lock.
            ui->lineEdit_id->setText("8");
            ui->pushButton_open->click();
            when([&trace] { return trace.count("slotRecvRect") > 0 || trace.contains("nRet=") ; },
                 [&] {
                     ui->pushButton_verify->click();
                     ui->pushButton_identify->click();
                     ui->pushButton_getParam->click();
                     QTimer::singleShot(50, &w, closeWindow);
                 });
        } else {
            std::fprintf(stderr, "unknown scenario %s\n", scenario);
            return 2;
        }
        exitCode = app.exec();
        }
        // A palm operation that was waiting gave up at once instead of waiting out its window.
        const bool waited = std::strcmp(scenario, "enrolling") == 0
            || std::strcmp(scenario, "verifying") == 0 || std::strcmp(scenario, "identifying") == 0;
        if (waited && (!trace.contains("abandoned: shutting down") || trace.contains(QString::fromUtf16(u"10秒超时")))) {
            std::printf("the palm operation did not give up when the window closed\n");
            exitCode = 3;
        }
        // Exactly the threads a blocked call holds were left, each named. (A slow engine, one
        // second a call, may take longer than the teardown waits on an emulated machine.)
        const QStringList left = threadsLeft(trace);
        if (std::strcmp(scenario, "engine-blocked") != 0 && left != threadsToLeave(scenario)) {
            std::printf("threads left running: '%s', expected '%s'\n",
                        qPrintable(left.join(' ')), qPrintable(threadsToLeave(scenario).join(' ')));
            exitCode = 4;
        }
        std::printf("window closed in state '%s', exit code %d\n", scenario, exitCode);
        // As the program's own main() ends.
        if (MainWindow::workerThreadsLeft())
            MainWindow::endProcessLeavingThreads(exitCode);
    }
    return exitCode;
}
