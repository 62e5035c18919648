#include "window_session.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "palm_view.h"

namespace {

const char kWindowTitle[] = "Morvane手掌SDK软件";
const char kFirstLogLine[] = "软件运行信息提示";

// Names this scenario's failure evidence: the test function and its data row.
QString failureName()
{
    QString name = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        name += QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

} // namespace

WindowSession::WindowSession(const E2EPaths &paths, const XvPalmSettings &settings)
    : m_paths(paths), m_program(paths.program, paths.display, settings), m_x11(paths.display)
{
    if (m_paths.shotDir.isEmpty())
        return;
    // Evidence of an earlier failed run would mislead.
    const QDir dir(m_paths.shotDir);
    QFile::remove(dir.filePath(failureName() + QStringLiteral("-failed.png")));
    QFile::remove(dir.filePath(failureName() + QStringLiteral("-trace.txt")));
}

WindowSession::~WindowSession()
{
    if (!QTest::currentTestFailed() || m_paths.shotDir.isEmpty())
        return;
    // Leave what a person needs to see why: the screen and the whole trace.
    if (m_user)
        saveShot(m_user->grabWindow(), failureName() + QStringLiteral("-failed"));
    QFile trace(QDir(m_paths.shotDir).filePath(failureName() + QStringLiteral("-trace.txt")));
    if (trace.open(QIODevice::WriteOnly))
        trace.write(m_program.allOutput().toUtf8());
}

void WindowSession::fail(const QString &message)
{
    QTest::qFail(message.toUtf8().constData(), __FILE__, __LINE__);
}

void WindowSession::start()
{
    if (!m_x11.connected())
        return fail(QStringLiteral("cannot reach the X display %1").arg(QString::fromLatin1(m_paths.display)));
    QString error;
    if (!m_program.start(&error))
        return fail(QStringLiteral("XvPalm did not start: %1").arg(error));
    if (!waitUntil([&] { return (m_window = m_x11.findViewableWindow(m_program.pid())) != 0
                                || !m_program.running(); }, 30000) || m_window == 0)
        return fail(QStringLiteral("XvPalm showed no window:\n%1").arg(m_program.allOutput()));

    const QString title = QString::fromUtf8(m_x11.title(m_window));
    if (title != QString::fromUtf8(kWindowTitle))
        return fail(QStringLiteral("window title \"%1\"").arg(title));
    const QRect onScreen = m_x11.geometry(m_window);
    if (onScreen.size() != QSize(796, 660))
        return fail(QStringLiteral("the window is %1 x %2, not 796 x 660").arg(onScreen.width()).arg(onScreen.height()));
    m_user = std::make_unique<WindowUser>(onScreen, FormGeometry::layOut(onScreen.size()));

    // The form's image label must sit exactly where the window shows its green placeholder:
    // that is what makes every click land on the widget it aims at.
    PalmViewMeasures view;
    if (!waitUntil([&] { view = measurePalmView(grabView()); return view.placeholderShare > 0.97; }, 15000))
        return fail(QStringLiteral("the image area is not the green placeholder (%1 of it is)").arg(view.placeholderShare));
    const QRect label = m_user->screenRect(QStringLiteral("label_palm_image"));
    const QImage besideLabel = m_user->grabScreen(QRect(label.left() - 3, label.top(), 3, label.height()));
    const QImage belowLabel = m_user->grabScreen(QRect(label.left(), label.bottom() + 1, label.width(), 3));
    if (measurePalmView(besideLabel).placeholderShare > 0 || measurePalmView(belowLabel).placeholderShare > 0)
        return fail(QStringLiteral("the green placeholder reaches beyond the form's image label"));
}

void WindowSession::click(const QString &widget)
{
    QString error;
    if (!m_user->click(widget, &error))
        fail(error);
}

void WindowSession::setId(const QString &text)
{
    QString error;
    if (!m_user->setId(text, &error))
        fail(error);
}

QStringList WindowSession::expectLog(const QStringList &patterns, int timeoutMs)
{
    const int wanted = m_messagesChecked + patterns.size();
    if (!waitUntil([&] { return m_program.messagesAppended() >= wanted || !m_program.running(); }, timeoutMs)
        || m_program.messagesAppended() < wanted) {
        fail(QStringLiteral("the log pane got %1 of %2 expected messages (%3) within %4 ms; trace messages:\n%5")
                 .arg(m_program.messagesAppended() - m_messagesChecked).arg(patterns.size())
                 .arg(patterns.join(QStringLiteral(" | "))).arg(timeoutMs).arg(m_program.messagesSince(0)));
        return {};
    }

    QString error;
    const QString pane = m_user->copyLog(&error);
    if (pane.isNull()) {
        fail(error);
        return {};
    }
    const QStringList paragraphs = pane.split(QLatin1Char('\n'));
    if (paragraphs.value(0) != QString::fromUtf8(kFirstLogLine)) {
        fail(QStringLiteral("the log pane no longer begins with its first line:\n%1").arg(pane));
        return {};
    }

    QStringList captures;
    int at = m_paragraphsChecked;
    for (const QString &pattern : patterns) {
        for (const QString &piece : pattern.split(QLatin1Char('\n'))) {
            const QRegularExpression re(QRegularExpression::anchoredPattern(piece));
            const QRegularExpressionMatch match = re.match(paragraphs.value(at));
            if (at >= paragraphs.size() || !match.hasMatch()) {
                fail(QStringLiteral("log line %1 is \"%2\", expected \"%3\"; the pane holds:\n%4")
                         .arg(at).arg(paragraphs.value(at), piece, pane));
                return {};
            }
            for (int i = 1; i <= re.captureCount(); ++i)
                captures << match.captured(i);
            ++at;
        }
    }
    if (at != paragraphs.size() || m_program.messagesAppended() != wanted) {
        fail(QStringLiteral("the log pane holds more than expected after \"%1\":\n%2")
                 .arg(paragraphs.value(at - 1), pane));
        return {};
    }
    for (int i = m_paragraphsChecked; i < at; ++i)
        if (!paragraphs[i].isEmpty())
            qInfo().noquote() << "log:" << paragraphs[i];
    m_messagesChecked = wanted;
    m_paragraphsChecked = at;
    return captures;
}

void WindowSession::waitFor(const std::function<bool()> &cond, int timeoutMs, const QString &what)
{
    if (!waitUntil(cond, timeoutMs))
        fail(QStringLiteral("%1 within %2 ms; trace messages:\n%3").arg(what).arg(timeoutMs)
                 .arg(m_program.messagesSince(0)));
}

void WindowSession::tellScanner(const QStringList &arguments)
{
    QProcess tool;
    tool.setProcessEnvironment(m_program.environment());
    tool.start(m_paths.simTool, arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return fail(QStringLiteral("xvpalm-sim %1 failed: %2").arg(arguments.join(QLatin1Char(' ')),
                    QString::fromLocal8Bit(tool.readAllStandardError())));
    // The scanner reads the control file before each frame, and one frame may be on its way:
    // three frames after the trace read up to now, recognition holds one of the new source.
    m_program.readPendingTrace();
    const int frames = m_program.framesCaptured();
    waitFor([&] { return m_program.framesCaptured() >= frames + 3; }, 10000,
            QStringLiteral("no new frames after xvpalm-sim"));
}

void WindowSession::closeWindow(int withinMs)
{
    if (!m_x11.acceptsDeleteRequest(m_window))
        return fail(QStringLiteral("the window does not take WM_DELETE_WINDOW"));
    QElapsedTimer timer;
    timer.start();
    if (!m_x11.sendDeleteRequest(m_window))
        return fail(QStringLiteral("could not send the close request"));
    // The window goes at once, whatever the program's teardown then waits for.
    const qint64 pid = m_program.pid();
    if (!waitUntil([&] { return !m_program.running() || m_x11.findViewableWindow(pid) == 0; }, 2000))
        return fail(QStringLiteral("the window is still shown %1 ms after the close request")
                        .arg(timer.elapsed()));
    // Wait well past the bound, so a slow exit is told apart from one that never comes.
    const bool ended = m_program.waitForExit(withinMs + 20000);
    const qint64 took = timer.elapsed();
    qInfo("XvPalm ended %lld ms after the close request", took);
    if (!ended)
        return fail(QStringLiteral("XvPalm still runs %1 ms after the close request").arg(took));
    if (m_program.exitStatus() != QProcess::NormalExit || m_program.exitCode() != 0)
        return fail(QStringLiteral("XvPalm ended with status %1, code %2:\n%3").arg(int(m_program.exitStatus()))
                        .arg(m_program.exitCode()).arg(m_program.allOutput().right(4000)));
    if (took > withinMs)
        fail(QStringLiteral("XvPalm took %1 ms to exit after the close request, more than %2").arg(took).arg(withinMs));
}

void WindowSession::saveShot(const QImage &image, const QString &name) const
{
    if (m_paths.shotDir.isEmpty())
        return;
    QDir().mkpath(m_paths.shotDir);
    image.save(QDir(m_paths.shotDir).filePath(name + QStringLiteral(".png")), "PNG", 0);
}
