#include "sim_control.h"

#include <QtTest>


#include "test_main.h"

bool SimControl::ok() const
{
    return setSource && setFaults && clearFaults && setSize && setFps && callCount && noticeCount
        && setCaptureHook && reset && getVersion && frameCount && shownPerson;
}

SimControl SimControl::fromPreloaded()
{
    SimControl c;
    void *library = xvpalmPreloadedLibrary("libxvpalmcap.so");
    if (!library)
        return c;
    xvpalmBind(library, "xvpalmcap_sim_set_source", c.setSource);
    xvpalmBind(library, "xvpalmcap_sim_set_faults", c.setFaults);
    xvpalmBind(library, "xvpalmcap_sim_clear_faults", c.clearFaults);
    xvpalmBind(library, "xvpalmcap_sim_set_size", c.setSize);
    xvpalmBind(library, "xvpalmcap_sim_set_fps", c.setFps);
    xvpalmBind(library, "xvpalmcap_sim_call_count", c.callCount);
    xvpalmBind(library, "xvpalmcap_sim_notice_count", c.noticeCount);
    xvpalmBind(library, "xvpalmcap_sim_set_capture_hook", c.setCaptureHook);
    xvpalmBind(library, "xvpalmcap_sim_reset", c.reset);
    xvpalmBind(library, "palmSensorGetVersion", c.getVersion);
    xvpalmBind(library, "xvpalmcap_sim_frame_count", c.frameCount);
    xvpalmBind(library, "xvpalmcap_sim_shown_person", c.shownPerson);
    return c;
}

QString SimControl::versionText() const
{
    char text[64] = {0};
    getVersion(text, 64);
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, 64)));
}

bool SimControl::showAndWait(int person, int timeoutMs) const
{
    const QByteArray source = person > 0 ? "subject:" + QByteArray::number(person) : "none";
    const int atSwitch = frameCount();
    if (setSource(source.constData()) != 0)
        return false;
    // A capture under way at the switch may still render the old source: the second frame after
    // the switch is the first one certainly of the new source.
    if (!QTest::qWaitFor([this, person, atSwitch] {
            return frameCount() >= atSwitch + 2 && shownPerson() == person;
        }, timeoutMs))
        return false;
    // Once the frame after that has been captured, that one has been handed on.
    const int frames = frameCount();
    return QTest::qWaitFor([this, frames] { return frameCount() >= frames + 2; }, timeoutMs);
}
