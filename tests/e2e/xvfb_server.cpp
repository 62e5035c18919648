#include "xvfb_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(const QByteArray &screen, int timeoutMs)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        m_error = QString::fromLocal8Bit(strerror(errno));
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // The server must not outlive a test program that crashed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        // Xvfb writes the display number it took to this descriptor, which must survive exec.
        const int fd = dup(fds[1]);
        char fdText[16];
        std::snprintf(fdText, sizeof fdText, "%d", fd);
        execlp("Xvfb", "Xvfb", "-displayfd", fdText, "-screen", "0", screen.constData(),
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;

    QByteArray number;
    const qint64 deadline = nowMs() + timeoutMs;
    while (!number.endsWith('\n')) {
        const qint64 left = deadline - nowMs();
        if (left <= 0) {
            m_error = QStringLiteral("Xvfb did not report a display within %1 ms").arg(timeoutMs);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            m_error = QStringLiteral("Xvfb ended before it reported a display (is it installed?)");
            break;
        }
        number.append(buffer, int(n));
    }
    close(fds[0]);
    if (!number.endsWith('\n')) {
        stop();
        return false;
    }
    m_display = ':' + number.trimmed();
    return true;
}

void XvfbServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}
