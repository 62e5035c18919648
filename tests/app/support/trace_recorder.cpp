#include "trace_recorder.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <cstdio>

namespace {
// Recorders nest: the newest one records, and gives way to the one before it when it goes.
TraceRecorder *g_recorder = nullptr;
QtMessageHandler g_handlerBefore = nullptr;  // the handler in place before the first recorder
// Worker threads trace while a test makes and drops recorders: a recorder is swapped and
// recorded into only under this lock, so none goes away while a line is being added to it.
QBasicMutex g_recorderMutex;
}

TraceRecorder::TraceRecorder()
{
    QMutexLocker locker(&g_recorderMutex);
    m_outer = g_recorder;
    g_recorder = this;
    if (m_outer == nullptr)
        g_handlerBefore = qInstallMessageHandler(&TraceRecorder::handler);
}

TraceRecorder::~TraceRecorder()
{
    QMutexLocker locker(&g_recorderMutex);
    g_recorder = m_outer;
    if (m_outer == nullptr)
        qInstallMessageHandler(g_handlerBefore);
}

void TraceRecorder::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    QtMessageHandler before = nullptr;
    {
        QMutexLocker locker(&g_recorderMutex);
        if (g_recorder && type == QtDebugMsg) {
            g_recorder->record(msg);
        } else {
            before = g_handlerBefore;
            if (before == nullptr)
                std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        }
    }
    if (before)
        before(type, context, msg);
    if (qEnvironmentVariableIsSet("XVPALM_TEST_SHOW_TRACE") && type == QtDebugMsg)
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

void TraceRecorder::record(const QString &msg)
{
    static const QRegularExpression prefix(QStringLiteral("^\\[(\\d+)\\]\\[([^\\]]*)\\]\\[(\\d+)\\]: ?"));
    TraceLine line;
    line.thread = QThread::currentThread();
    const QRegularExpressionMatch m = prefix.match(msg);
    if (m.hasMatch()) {
        line.function = m.captured(2);
        line.sourceLine = m.captured(3).toInt();
        line.text = msg.mid(m.capturedLength());
    } else {
        line.text = msg;
    }
    QMutexLocker locker(&m_mutex);
    m_lines.append(line);
}

QVector<TraceLine> TraceRecorder::lines() const
{
    QMutexLocker locker(&m_mutex);
    // A copy of its own: a shared one would be appended to in place once the caller's copy is
    // gone, and QVector sees that from a relaxed load, which orders nothing against its reads.
    QVector<TraceLine> copy = m_lines;
    copy.detach();
    return copy;
}

void TraceRecorder::clear()
{
    QMutexLocker locker(&m_mutex);
    m_lines.clear();
}

int TraceRecorder::count(const QString &function, QThread *thread) const
{
    QMutexLocker locker(&m_mutex);
    int n = 0;
    for (const TraceLine &line : m_lines)
        if (line.function == function && (thread == nullptr || line.thread == thread))
            ++n;
    return n;
}

QStringList TraceRecorder::functionSequence() const
{
    QMutexLocker locker(&m_mutex);
    QStringList sequence;
    for (const TraceLine &line : m_lines)
        if (!line.function.isEmpty() && (sequence.isEmpty() || sequence.last() != line.function))
            sequence.append(line.function);
    return sequence;
}

bool TraceRecorder::contains(const QString &text) const
{
    QMutexLocker locker(&m_mutex);
    for (const TraceLine &line : m_lines)
        if (line.text.contains(text))
            return true;
    return false;
}
