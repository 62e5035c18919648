#include "trace_lines.h"

#include <QRegularExpression>

void TraceReader::feed(const QByteArray &bytes)
{
    m_pending.append(bytes);
    int start = 0;
    for (int end = m_pending.indexOf('\n', start); end >= 0; end = m_pending.indexOf('\n', start)) {
        // Qt writes the trace in the local 8-bit encoding, which is UTF-8 here (also for LANG=C).
        take(QString::fromUtf8(m_pending.constData() + start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
}

void TraceReader::take(const QString &line)
{
    static const QRegularExpression prefix(QStringLiteral("^\\[(\\d+)\\]\\[([^\\]]*)\\]\\[(\\d+)\\]: "));
    const QRegularExpressionMatch match = prefix.match(line);
    if (match.hasMatch()) {
        TraceLine trace;
        trace.thread = match.captured(1).toULongLong();
        trace.function = match.captured(2);
        trace.line = match.captured(3).toInt();
        QString text = line.mid(match.capturedEnd());
        // qDebug puts one blank between the prefix and the message.
        if (text.startsWith(QLatin1Char(' ')))
            text.remove(0, 1);
        trace.text = text;
        m_lines.append(trace);
        m_continues = !text.isEmpty();
        return;
    }
    if (m_continues && !m_lines.isEmpty()) {
        m_lines.last().text += QLatin1Char('\n') + line;
        // An empty line ends a message that ended with a line break.
        m_continues = !line.isEmpty();
        return;
    }
    m_other.append(line);
}
