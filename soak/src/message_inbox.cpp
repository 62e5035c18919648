#include "message_inbox.h"

#include "xvbiometric.h"
#include "xvsensor.h"

void MessageInbox::listenTo(XvSensor *sensor)
{
    QObject::connect(sensor, &XvSensor::signalSendMsg, sensor,
                     [this](const QString &line) { put(line); }, Qt::DirectConnection);
}

void MessageInbox::listenTo(XvBiometric *biometric)
{
    QObject::connect(biometric, &XvBiometric::signalSendMsg, biometric,
                     [this](const QString &line) { put(line); }, Qt::DirectConnection);
}

QStringList MessageInbox::take()
{
    QMutexLocker locker(&m_mutex);
    QStringList lines;
    lines.swap(m_lines);
    return lines;
}

void MessageInbox::put(const QString &line)
{
    QMutexLocker locker(&m_mutex);
    m_lines << line;
}
