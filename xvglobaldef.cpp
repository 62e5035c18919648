#include "xvglobaldef.h"

#include <QThread>

#include <unistd.h>

QByteArray xvTracePrefix(const char *function, int line)
{
    const auto threadId = reinterpret_cast<quintptr>(QThread::currentThreadId());
    return QString("[%1][%2][%3]: ")
        .arg(threadId)
        .arg(QString::fromLatin1(function))
        .arg(line)
        .toLocal8Bit();
}

void xvusleep(int usec)
{
    usleep(static_cast<useconds_t>(usec));
}
