// Collects the message lines the workers emit for the log pane, from whichever thread emits
// them, for the driver to read after each operation. Taken lines are gone, so a long run keeps
// only the lines of the operation at hand.
#pragma once

#include <QMutex>
#include <QStringList>

class XvBiometric;
class XvSensor;

class MessageInbox
{
public:
    // Listens in the emitting thread, beside the window's own routes to the log pane.
    void listenTo(XvSensor *sensor);
    void listenTo(XvBiometric *biometric);
    QStringList take();

private:
    void put(const QString &line);

    QMutex m_mutex;
    QStringList m_lines;
};
