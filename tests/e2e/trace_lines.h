// XvPalm's trace lines on standard error: "[thread id][function][line]: " then, after one blank,
// the message when the statement carries one. A message with line breaks continues on lines of
// its own without the prefix.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

struct TraceLine {
    quint64 thread = 0;
    QString function;
    int line = 0;
    QString text; // the message, empty for a prefix-only line; line breaks kept
};

class TraceReader
{
public:
    // Takes the next bytes of the stream; complete lines become trace lines.
    void feed(const QByteArray &bytes);

    const QVector<TraceLine> &lines() const { return m_lines; }
    // Lines of other output (Qt's own warnings, the libraries' setting warnings).
    const QStringList &otherOutput() const { return m_other; }

private:
    void take(const QString &line);

    QByteArray m_pending;
    QVector<TraceLine> m_lines;
    QStringList m_other;
    bool m_continues = false; // the last trace line's message may go on on the next line
};
