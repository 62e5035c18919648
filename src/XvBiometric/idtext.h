// The palm ID as the operations see it: a thread-safe copy of the ID field's text, and its
// conversion to the decimal text that the algorithm service receives.
#ifndef IDTEXT_H
#define IDTEXT_H

#include <QMutex>
#include <QString>

// The ID field is a widget of the GUI thread; operations running in the dispatcher's thread read
// this copy instead, which the GUI thread keeps up to date.
class IdTextCopy
{
public:
    void set(const QString &text);
    QString get() const;

private:
    mutable QMutex m_mutex;
    QString m_text;
};

constexpr int kPalmIdSize = 64;

// The typed text read as a base-10 32-bit integer, as QString::toInt reads it (a sign, leading
// zeros and surrounding blanks are taken: " 007" gives 7), printed back with "%d" into szId.
// False, with szId empty, for text that is no such integer ("abc", "12a", "2147483648", "１２",
// blanks only): such an ID is refused rather than taken as 0, which is somebody else's palm.
[[nodiscard]] bool palmIdFromText(const QString &text, char (&szId)[kPalmIdSize]);

// An ID the service wrote: its bytes up to the first NUL, never past the buffer.
QString palmIdText(const char (&szId)[kPalmIdSize]);

#endif
