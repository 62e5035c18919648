#include "idtext.h"

#include <QMutexLocker>

#include <cstdio>
#include <cstring>

void IdTextCopy::set(const QString &text)
{
    QMutexLocker locker(&m_mutex);
    m_text = text;
}

QString IdTextCopy::get() const
{
    QMutexLocker locker(&m_mutex);
    return m_text;
}

void palmIdFromText(const QString &text, char (&szId)[kPalmIdSize])
{
    const int id = text.toInt(nullptr, 10);
    std::snprintf(szId, kPalmIdSize, "%d", id);
}

QString palmIdText(const char (&szId)[kPalmIdSize])
{
    const void *nul = std::memchr(szId, '\0', kPalmIdSize);
    const int length = nul ? static_cast<int>(static_cast<const char *>(nul) - szId) : kPalmIdSize;
    return QString::fromUtf8(szId, length);
}
