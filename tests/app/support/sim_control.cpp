#include "sim_control.h"

#include <QtTest>

#include "test_main.h"

SimControl SimControl::fromPreloaded()
{
    return SimControl{xvpalm::support::ScannerLibrary::bind(xvpalmPreloadedLibrary("libxvpalmcap.so"))};
}

QString SimControl::versionText() const
{
    char text[64] = {0};
    GetVersion(text, 64);
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, 64)));
}

bool SimControl::showAndWait(int person, int timeoutMs) const
{
    const QByteArray source = person > 0 ? "subject:" + QByteArray::number(person) : "none";
    const int atSwitch = frame_count();
    if (set_source(source.constData()) != 0)
        return false;
    // A capture under way at the switch may still render the old source: the second frame after
    // the switch is the first one certainly of the new source.
    if (!QTest::qWaitFor([this, person, atSwitch] {
            return frame_count() >= atSwitch + 2 && shown_person() == person;
        }, timeoutMs))
        return false;
    // Once the frame after that has been captured, that one has been handed on.
    const int frames = frame_count();
    return QTest::qWaitFor([this, frames] { return frame_count() >= frames + 2; }, timeoutMs);
}
