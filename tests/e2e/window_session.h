// One scenario's XvPalm: the program started on the private display, its window found and mapped
// to the form, and the checks every scenario makes on it. Failures are recorded with QTest; after
// each step the scenario returns when the test has failed (E2E_STEP).
#pragma once

#include <QImage>
#include <memory>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>

#include "window_user.h"
#include "x11_window.h"
#include "xvpalm_process.h"

#define E2E_STEP(call)                                                                             \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed()) {                                                          \
            qInfo("failed step, %s:%d: %s", __FILE__, __LINE__, #call);                            \
            return;                                                                                \
        }                                                                                          \
    } while (0)

struct E2EPaths {
    QString program;  // XvPalm, with both libraries beside it
    QString simTool;  // xvpalm-sim
    QString shotDir;  // where screenshots and, on failure, the trace go; empty: nowhere
    QByteArray display;
};

class WindowSession
{
public:
    WindowSession(const E2EPaths &paths, const XvPalmSettings &settings);
    ~WindowSession();

    // Starts XvPalm and waits for its window; checks it shows the image placeholder where the
    // form puts the image label.
    void start();

    void click(const QString &widget);
    void setId(const QString &text);
    // Waits until the log pane has received one message per pattern after those already checked,
    // then reads the pane and matches each new message in full against its pattern (a regular
    // expression; "\n" inside it stands for the paragraph break a line feed makes). Nothing else
    // may have arrived. Returns the patterns' captures in order.
    QStringList expectLog(const QStringList &patterns, int timeoutMs = 30000);
    // Waits for a condition on the trace.
    void waitFor(const std::function<bool()> &cond, int timeoutMs, const QString &what);
    // Makes the simulated scanner show something else ("show", "2"), effective for later frames.
    void tellScanner(const QStringList &arguments);
    // Closes the window the way a window manager does; expects the window to go at once and the
    // program to end with exit code 0 within withinMs.
    void closeWindow(int withinMs);

    QImage grabView() const { return m_user->grabWidget(QStringLiteral("label_palm_image")); }
    void saveShot(const QImage &image, const QString &name) const;

    XvPalmProcess &program() { return m_program; }
    WindowUser &user() { return *m_user; }

private:
    void fail(const QString &message);

    E2EPaths m_paths;
    XvPalmProcess m_program;
    X11Windows m_x11;
    unsigned long m_window = 0;
    std::unique_ptr<WindowUser> m_user;
    int m_messagesChecked = 0;
    int m_paragraphsChecked = 1; // the pane's first line, from the form
};
