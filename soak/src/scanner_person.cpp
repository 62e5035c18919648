#include "scanner_person.h"

#include <QProcess>

#include <dlfcn.h>

#include "event_wait.h"

namespace {
constexpr int kToolTimeoutMs = 10000;
constexpr int kFramesTimeoutMs = 10000;
}  // namespace

ScannerPerson::ScannerPerson(const QString &simTool) : m_simTool(simTool) {}

bool ScannerPerson::bind(QString *error)
{
    // The library the program loaded by bare name; RTLD_NOLOAD never loads a second copy.
    void *library = dlopen("libxvpalmcap.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!library) {
        *error = QStringLiteral("libxvpalmcap.so is not loaded");
        return false;
    }
    m_shownPerson = reinterpret_cast<int (*)()>(dlsym(library, "xvpalmcap_sim_shown_person"));
    m_frameCount = reinterpret_cast<int (*)()>(dlsym(library, "xvpalmcap_sim_frame_count"));
    m_noticeCount = reinterpret_cast<int (*)()>(dlsym(library, "xvpalmcap_sim_notice_count"));
    if (!m_shownPerson || !m_frameCount || !m_noticeCount) {
        *error = QStringLiteral("the loaded libxvpalmcap.so is not the simulated scanner");
        return false;
    }
    return true;
}

bool ScannerPerson::show(int person, QString *error)
{
    if (!runTool({QStringLiteral("show"), QString::number(person)}, error))
        return false;
    if (!waitServingEvents([this, person] { return m_shownPerson() == person; }, kFramesTimeoutMs)) {
        *error = QStringLiteral("the scanner did not show person %1 (shows %2)")
                     .arg(person).arg(m_shownPerson());
        return false;
    }
    const int frames = m_frameCount();
    if (!waitServingEvents([this, frames] { return m_frameCount() >= frames + 2; }, kFramesTimeoutMs)) {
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
