// Puts a synthetic person over the simulated scanner the way an operator does, with the
// xvpalm-sim tool, and waits until the program's newest frame shows them.
#pragma once

#include <QString>

#include "scanner_library.h"

class ScannerPerson
{
public:
    explicit ScannerPerson(const QString &simTool);

    // Reaches the simulator's frame and person counters in the libxvpalmcap.so that the program
    // has loaded (so only after "open"); false with `error` set when they are not there.
    bool bind(QString *error);
    // Runs `xvpalm-sim show N` (a new entry of the palm, in a new pose) and waits until two
    // frames of that person have been captured: the first was handed on in full by then.
    bool show(int person, QString *error);

    int frameCount() const { return m_scanner.frame_count(); }
    int noticeCount() const { return m_scanner.notice_count(); }

private:
    bool runTool(const QStringList &arguments, QString *error);

    QString m_simTool;
    xvpalm::support::ScannerLibrary m_scanner;
};
