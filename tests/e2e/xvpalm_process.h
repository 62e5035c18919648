// One run of the real XvPalm program with the simulated scanner, its trace read as it comes.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <utility>

#include "trace_lines.h"

// Source and rate by position, the rest by name, so that a setting added in between cannot
// silently take a value meant for the next.
struct XvPalmSettings {
    XvPalmSettings(QString source = QStringLiteral("demo"), int fps = 30)
        : source(std::move(source)), fps(fps)
    {
    }

    QString source;                          // XVPALM_SIM_SOURCE
    int fps;                                 // XVPALM_SIM_FPS, 0 = unpaced
    // XVPALM_SIM_DIFFICULTY: the scenarios enrol and verify people, so every palm must match.
    QString difficulty = QStringLiteral("easy");
    QString locale = QStringLiteral("C.UTF-8");
    QString simFaults;                       // XVPALM_SIM_FAULTS, when not empty
    QString engineFaults;                    // XVPALM_ENGINE_FAULTS, when not empty
};

class XvPalmProcess : public QObject
{
    Q_OBJECT
public:
    XvPalmProcess(const QString &program, const QByteArray &display, const XvPalmSettings &settings);
    ~XvPalmProcess() override;

    bool start(QString *error);
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    // Polls until the program has ended; false when it still runs after timeoutMs.
    bool waitForExit(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

    // The simulator's control file of this run: `xvpalm-sim` writes it, the scanner follows it.
    QString controlFile() const { return m_runtimeDir.filePath(QStringLiteral("xvpalm-sim.control")); }
    QProcessEnvironment environment() const { return m_environment; }

    // Reads what the program has written to the trace by now, without waiting for events.
    void readPendingTrace();
    const QVector<TraceLine> &trace() const { return m_reader.lines(); }
    int count(const std::function<bool(const TraceLine &)> &which) const;
    int countFunction(const QString &function) const;
    int countTextStarting(const QString &text) const;
    // Messages the window has appended to its log pane (the pane's slot traces on entry and exit).
    int messagesAppended() const { return countFunction(QStringLiteral("slotRecvMsg")) / 2; }
    // Frames the scanner has returned to the capture loop.
    int framesCaptured() const { return countTextStarting(QStringLiteral("palmSensorCapture nRet=")); }
    // The trace's message lines from index `from` on, for failure reports.
    QString messagesSince(int from) const;
    QString allOutput() const;

private:
    QProcess m_process;
    QTemporaryDir m_runtimeDir;
    QProcessEnvironment m_environment;
    QString m_program;
    TraceReader m_reader;
};

// Polls cond, serving this program's events, until it holds or timeoutMs have passed.
bool waitUntil(const std::function<bool()> &cond, int timeoutMs);
