// Captures the program's trace lines (Qt debug output) with the thread that wrote them, so
// tests can see which function ran in which thread, and in what order.
#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

struct TraceLine {
    QThread *thread = nullptr;
    QString function;  // from the "[thread][function][line]: " prefix; empty for other output
    QString text;      // what follows the prefix
    int sourceLine = 0; // the source line in the prefix; tells a function's trace points apart
};

class TraceRecorder
{
public:
    TraceRecorder();   // installs itself as the message handler
    ~TraceRecorder();  // restores the previous one

    QVector<TraceLine> lines() const;
    void clear();
    // Lines written by `function`, optionally only those from `thread`.
    int count(const QString &function, QThread *thread = nullptr) const;
    // The functions of all prefixed lines, in order, with consecutive repeats folded.
    QStringList functionSequence() const;
    bool contains(const QString &text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);
    void record(const QString &msg);

    TraceRecorder *m_outer;
    mutable QMutex m_mutex;
    QVector<TraceLine> m_lines;
};
