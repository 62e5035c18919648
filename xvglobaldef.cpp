#include "xvglobaldef.h"

#include <QThread>

#include <cstring>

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

QString xvTextUpTo(const char *buffer, int size)
{
    const void *nul = std::memchr(buffer, '\0', static_cast<size_t>(size));
    const int length = nul ? static_cast<int>(static_cast<const char *>(nul) - buffer) : size;
    return QString::fromUtf8(buffer, length);
}
