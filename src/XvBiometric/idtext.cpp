#include "idtext.h"

#include <QMutexLocker>

#include <cstdio>
#include "xvglobaldef.h"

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
    return xvTextUpTo(szId, kPalmIdSize);
}
