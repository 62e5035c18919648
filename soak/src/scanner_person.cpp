#include "scanner_person.h"

#include <QProcess>

#include "event_wait.h"

namespace {
constexpr int kToolTimeoutMs = 10000;
constexpr int kFramesTimeoutMs = 10000;
}  // namespace

ScannerPerson::ScannerPerson(const QString &simTool) : m_simTool(simTool) {}

bool ScannerPerson::bind(QString *error)
{
    // The library the program loaded by bare name; RTLD_NOLOAD never loads a second copy.
    m_scanner = xvpalm::support::ScannerLibrary::load("libxvpalmcap.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!m_scanner.handle) {
        *error = QStringLiteral("libxvpalmcap.so is not loaded");
        return false;
    }
    if (!m_scanner.complete()) {
        *error = QStringLiteral("the loaded libxvpalmcap.so is not the simulated scanner: %1")
                     .arg(QString::fromStdString(m_scanner.problem()));
        return false;
    }
    return true;
}

bool ScannerPerson::show(int person, QString *error)
{
    if (!runTool({QStringLiteral("show"), QString::number(person)}, error))
        return false;
    if (!waitServingEvents([this, person] { return m_scanner.shown_person() == person; }, kFramesTimeoutMs)) {
        *error = QStringLiteral("the scanner did not show person %1 (shows %2)")
                     .arg(person).arg(m_scanner.shown_person());
        return false;
    }
    const int frames = m_scanner.frame_count();
    if (!waitServingEvents([this, frames] { return m_scanner.frame_count() >= frames + 2; }, kFramesTimeoutMs)) {
        *error = QStringLiteral("no frames of person %1").arg(person);
        return false;
    }
    return true;
}

bool ScannerPerson::runTool(const QStringList &arguments, QString *error)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(m_simTool, arguments);
    // The window keeps taking frames meanwhile: wait in the event loop, not in waitForFinished.
    const bool ended = waitServingEvents(
        [&tool] { return tool.state() == QProcess::NotRunning; }, kToolTimeoutMs);
    if (!ended) {
        tool.kill();
        tool.waitForFinished(1000);
        *error = QStringLiteral("%1 %2 did not end").arg(m_simTool, arguments.join(' '));
        return false;
    }
    if (tool.error() == QProcess::FailedToStart || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        *error = QStringLiteral("%1 %2 failed (%3)")
                     .arg(m_simTool, arguments.join(' '), tool.errorString());
        return false;
    }
    return true;
}
