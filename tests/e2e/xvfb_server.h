// A private X server for one test program: Xvfb picks a free display number itself
// (-displayfd), so tests running side by side never race for one.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts Xvfb with one screen of the given geometry ("1024x768x24") and waits until it
    // accepts clients. On failure, error() says why.
    bool start(const QByteArray &screen, int timeoutMs = 15000);
    void stop();

    QByteArray display() const { return m_display; } // ":N"
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    QByteArray m_display;
    QString m_error;
};
