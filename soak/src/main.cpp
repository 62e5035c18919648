// xvpalm-soak: XvPalm's own window, workers and threads, with the simulated scanner and the
// engine beside it in the same folder, operated through its buttons for a long run.
//
//   xvpalm-soak [--minutes M] [--enrolments N] --out DIR
//
// writes DIR/rss.csv (one sample a second: elapsed_s,rss_kb,phase,threads,fds) and
// DIR/summary.txt (what was counted); trace lines go to stderr as in XvPalm. Exit 0 when every
// phase ran to its end, 1 when the run had to stop, 2 for a bad command line.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <memory>

#include "mainwindow.h"
#include "process_sampler.h"
#include "soak_run.h"

namespace {

// Environment defaults the simulator reads when it is loaded. The control file is this run's
// own, so other XvPalm instances on the machine (tests running beside us) neither see our
// person changes nor send us theirs. Easy people: the run counts enrolments and verifications,
// which should all succeed, so that a failure stands out.
void setScannerDefaults(const QString &outDir, int firstPerson)
{
    if (qEnvironmentVariableIsEmpty("XVPALM_SIM_SOURCE"))
        qputenv("XVPALM_SIM_SOURCE", "subject:" + QByteArray::number(firstPerson));
    if (qEnvironmentVariableIsEmpty("XVPALM_SIM_FPS"))
        qputenv("XVPALM_SIM_FPS", "30");
    if (qEnvironmentVariableIsEmpty("XVPALM_SIM_DIFFICULTY"))
        qputenv("XVPALM_SIM_DIFFICULTY", "easy");
    if (qEnvironmentVariableIsEmpty("XVPALM_SIM_CONTROL"))
        qputenv("XVPALM_SIM_CONTROL", QDir(outDir).absoluteFilePath("sim.control").toLocal8Bit());
}

bool positive(const QString &text, int *value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && *value > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // As XvPalm's own main(): before the application object.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Soak run of XvPalm: live view, then enrolments; memory once a second.");
    parser.addHelpOption();
    const QCommandLineOption minutesOption("minutes", "Minutes of live view (10).", "M", "10");
    const QCommandLineOption enrolmentsOption("enrolments", "Enrolments after it (1000).", "N", "1000");
    const QCommandLineOption outOption("out", "Folder for rss.csv and summary.txt.", "DIR");
    parser.addOptions({minutesOption, enrolmentsOption, outOption});
    parser.process(app);

    SoakPlan plan;
    const QString outDir = parser.value(outOption);
    if (outDir.isEmpty() || !positive(parser.value(minutesOption), &plan.liveMinutes)
        || !positive(parser.value(enrolmentsOption), &plan.enrolments)) {
        std::fputs("xvpalm-soak: --out DIR is needed; --minutes and --enrolments take whole numbers above 0\n", stderr);
        return 2;
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "xvpalm-soak: cannot make %s\n", qPrintable(outDir));
        return 2;
    }
    setScannerDefaults(outDir, plan.livePersonFirst);
    plan.simTool = QCoreApplication::applicationDirPath() + "/xvpalm-sim";

    ProcessSampler sampler(QDir(outDir).filePath("rss.csv"));
    if (!sampler.ok()) {
        std::fprintf(stderr, "xvpalm-soak: cannot write %s/rss.csv\n", qPrintable(outDir));
        return 2;
    }
    auto window = std::make_unique<MainWindow>(nullptr);
    window->show();
    SoakRun soak(*window, sampler, plan);
    const bool completed = soak.run();
    sampler.stop();

    const QString report = soak.report();
    QFile summary(QDir(outDir).filePath("summary.txt"));
    if (summary.open(QIODevice::WriteOnly | QIODevice::Truncate))
        QTextStream(&summary) << report;
    std::fputs(report.toUtf8().constData(), stdout);
    if (!completed)
        std::fprintf(stderr, "xvpalm-soak: stopped: %s\n", qPrintable(soak.error()));
    window.reset();  // the program's own teardown, as when its window closes
    return completed ? 0 : 1;
}
