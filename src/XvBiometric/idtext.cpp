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

bool palmIdFromText(const QString &text, char (&szId)[kPalmIdSize])
{
    bool isInteger = false;
    const int id = text.toInt(&isInteger, 10);
    if (!isInteger) {
        szId[0] = '\0';
        return false;
    }
    std::snprintf(szId, kPalmIdSize, "%d", id);
    return true;
}

QString palmIdText(const char (&szId)[kPalmIdSize])
{
    return xvTextUpTo(szId, kPalmIdSize);
}
