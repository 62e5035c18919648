#include "window_user.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include "xvpalm_process.h"

WindowUser::WindowUser(const QRect &windowOnScreen, const FormGeometry &form)
    : m_window(windowOnScreen), m_form(form)
{
}

bool WindowUser::xdotool(const QStringList &arguments, QString *error)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("xdotool %1 failed: %2 %3").arg(arguments.join(QLatin1Char(' ')),
                 process.errorString(), QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

QRect WindowUser::screenRect(const QString &widget) const
{
    const QRect inWindow = m_form.rect(widget);
    return inWindow.isEmpty() ? QRect() : inWindow.translated(m_window.topLeft());
}

bool WindowUser::clickAt(const QPoint &p, QString *error)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(p.x()),
                    QString::number(p.y()), QStringLiteral("click"), QStringLiteral("1")},
                   error);
}

bool WindowUser::click(const QString &widget, QString *error)
{
    const QRect rect = screenRect(widget);
    if (rect.isEmpty()) {
        *error = QStringLiteral("the form has no widget %1").arg(widget);
        return false;
    }
    return clickAt(rect.center(), error);
}

bool WindowUser::setId(const QString &text, QString *error)
{
    if (!click(QStringLiteral("lineEdit_id"), error)
        || !xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")},
                    error))
        return false;
    return text.isEmpty()
           || xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text},
                      error);
}

QString WindowUser::copyLog(QString *error)
{
    // Own the clipboard with a text of our own first, so the copy is seen when it lands.
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString before = QStringLiteral("xvpalm-e2e copy %1").arg(++m_copies);
    clipboard->setText(before);
    // Ctrl+End drops the selection again, so the pane looks as before.
    if (!click(QStringLiteral("textEdit"), error)
        || !xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c"),
                     QStringLiteral("ctrl+End")}, error))
        return QString();
    QString copied;
    if (!waitUntil([&] {
            copied = clipboard->text();
            return !copied.isEmpty() && copied != before;
        }, 10000)) {
        *error = QStringLiteral("the log pane's text never reached the clipboard");
        return QString();
    }
    return copied;
}

bool WindowUser::movePointerAway(QString *error)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QString::number(screen.right()), QString::number(screen.bottom())},
                   error);
}

QImage WindowUser::grabScreen(const QRect &rect) const
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height())
        .toImage();
}

QImage WindowUser::grabWindow() const
{
    return grabScreen(m_window);
}

QImage WindowUser::grabWidget(const QString &widget) const
{
    return grabScreen(screenRect(widget));
}
