#include "xvpalm_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

bool waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (cond())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
}

XvPalmProcess::XvPalmProcess(const QString &program, const QByteArray &display,
                             const XvPalmSettings &settings)
    : m_program(program)
{
    // The run's own settings only: nothing of the caller's simulator or engine settings leaks in.
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : m_environment.keys()) {
        if (name.startsWith(QLatin1String("XVPALM_")) || name.startsWith(QLatin1String("QT_"))
            || name == QLatin1String("LD_PRELOAD") || name == QLatin1String("LD_LIBRARY_PATH")
            || name.startsWith(QLatin1String("LC_")) || name == QLatin1String("LANGUAGE"))
            m_environment.remove(name);
    }
    m_environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_environment.insert(QStringLiteral("LANG"), settings.locale);
    m_environment.insert(QStringLiteral("LC_ALL"), settings.locale);
    m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    m_environment.insert(QStringLiteral("XVPALM_SIM_SOURCE"), settings.source);
    m_environment.insert(QStringLiteral("XVPALM_SIM_FPS"), QString::number(settings.fps));
    m_environment.insert(QStringLiteral("XVPALM_SIM_DIFFICULTY"), settings.difficulty);
    m_environment.insert(QStringLiteral("XVPALM_SIM_CONTROL"), controlFile());
    if (!settings.simFaults.isEmpty())
        m_environment.insert(QStringLiteral("XVPALM_SIM_FAULTS"), settings.simFaults);
    if (!settings.engineFaults.isEmpty())
        m_environment.insert(QStringLiteral("XVPALM_ENGINE_FAULTS"), settings.engineFaults);

    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_reader.feed(m_process.readAllStandardError()); });
}

XvPalmProcess::~XvPalmProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool XvPalmProcess::start(QString *error)
{
    QFile::setPermissions(m_runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_process.setProcessEnvironment(m_environment);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardError);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setProgram(m_program);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        *error = m_process.errorString();
        return false;
    }
    return true;
}

bool XvPalmProcess::waitForExit(int timeoutMs)
{
    const bool ended = waitUntil([this] { return m_process.state() == QProcess::NotRunning; },
                                 timeoutMs);
    if (ended)
        m_reader.feed(m_process.readAllStandardError());
    return ended;
}

void XvPalmProcess::readPendingTrace()
{
    // Emits readyReadStandardError for whatever the pipe holds.
    while (m_process.waitForReadyRead(0)) {
    }
    m_reader.feed(m_process.readAllStandardError());
}

int XvPalmProcess::count(const std::function<bool(const TraceLine &)> &which) const
{
    int n = 0;
    for (const TraceLine &line : m_reader.lines())
        n += which(line) ? 1 : 0;
    return n;
}

int XvPalmProcess::countFunction(const QString &function) const
{
    return count([&](const TraceLine &line) { return line.function == function; });
}

int XvPalmProcess::countTextStarting(const QString &text) const
{
    return count([&](const TraceLine &line) { return line.text.startsWith(text); });
}

QString XvPalmProcess::messagesSince(int from) const
{
    QString text;
    const QVector<TraceLine> &lines = m_reader.lines();
    for (int i = qMax(0, from); i < lines.size(); ++i) {
        if (lines[i].text.isEmpty() || lines[i].text.startsWith(QLatin1String("palmSensorCapture")))
            continue;
        text += QStringLiteral("  [%1][%2]: %3\n").arg(lines[i].function).arg(lines[i].line)
                    .arg(lines[i].text.trimmed());
    }
    return text;
}

QString XvPalmProcess::allOutput() const
{
    QString text;
    for (const TraceLine &line : m_reader.lines())
        text += QStringLiteral("[%1][%2][%3]: %4\n").arg(line.thread).arg(line.function)
                    .arg(line.line).arg(line.text);
    for (const QString &line : m_reader.otherOutput())
        text += line + QLatin1Char('\n');
    return text;
}
