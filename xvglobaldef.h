// Declarations shared by the whole program: trace lines, message texts, pauses.
#ifndef XVGLOBALDEF_H
#define XVGLOBALDEF_H

#include <QByteArray>
#include <QDebug>
#include <QString>

// "[thread id][function][line]: ", in the local 8-bit encoding, that begins every trace line.
QByteArray xvTracePrefix(const char *function, int line);

#define XV_TRACE_PREFIX xvTracePrefix(__func__, __LINE__).constData()
// A trace line with the prefix alone, or followed by further items: XV_TRACE() << msg;
#define XV_TRACE() qDebug().noquote() << XV_TRACE_PREFIX
// The same in a helper that works for an operation: the prefix names that operation (its
// __func__, handed down), since the trace tells operations apart by name.
#define XV_TRACE_FOR(operation) qDebug().noquote() << xvTracePrefix((operation), __LINE__).constData()

// Writes a message line to the trace, then emits it for the log pane (in a class that has
// signalSendMsg). A macro, so the trace names the operation and not a helper.
#define XV_TRACE_AND_SEND(text) XV_TRACE_AND_SEND_FOR(__func__, text)
#define XV_TRACE_AND_SEND_FOR(operation, text)                                                     \
    do {                                                                                           \
        const QString xvMsg_ = (text);                                                             \
        XV_TRACE_FOR(operation) << xvMsg_;                                                         \
        emit signalSendMsg(xvMsg_);                                                                \
    } while (0)

// The program's message texts are UTF-8 literals. They are decoded as UTF-8 whatever the locale
// says, so that they read right under LANG=C as well.
inline QString xvText(const char *utf8) { return QString::fromUtf8(utf8); }

// Text a library wrote into a buffer: up to the first NUL, never past the buffer's size, also
// when the library wrote no NUL.
QString xvTextUpTo(const char *buffer, int size);

// Looks a function up in a loaded library and stores it in its (atomic) entry point; null when
// the library lacks it.
template <typename Library, typename Entry>
void xvResolve(Library &library, const char *name, Entry &entry)
{
    entry.store(reinterpret_cast<decltype(entry.load())>(library.resolve(name)));
}

// Pauses the calling thread for usec microseconds.
void xvusleep(int usec);

#endif
