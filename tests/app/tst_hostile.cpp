// The recognition object against an engine that fills every buffer to its end and reports
// outlines far outside the frame, and against frames whose size does not fit.
#include <QSignalSpy>

#include <vector>

#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "xvbiometric.h"

class HostileEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void identifiedIdIsReadUpToItsBufferOnly_data();
    void identifiedIdIsReadUpToItsBufferOnly();
    void framesThatDoNotFitAreDroppedUnread_data();
    void framesThatDoNotFitAreDroppedUnread();
};

namespace {
void (*setIdLength)(int) = nullptr;
int (*extractions)() = nullptr;

bool bindHostile()
{
    void *library = xvpalmPreloadedLibrary("libxvirpalmserver.so");
    if (!library)
        return false;
    xvpalmBind(library, "hostile_set_id_length", setIdLength);
    xvpalmBind(library, "hostile_extractions", extractions);
    return setIdLength && extractions;
}
}

void HostileEngineTest::identifiedIdIsReadUpToItsBufferOnly_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("63 characters and the NUL") << 63;
    QTest::newRow("64 characters, no NUL") << 64;
}

void HostileEngineTest::identifiedIdIsReadUpToItsBufferOnly()
{
    QFETCH(int, length);
    QVERIFY2(bindHostile(), "the hostile engine is not preloaded");
    setIdLength(length);
    XvBiometric biometric(nullptr);
    QSignalSpy spy(&biometric, SIGNAL(signalSendMsg(QString)));
    biometric.init();
    spy.clear();
    biometric.identify();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(),
             QString::fromUtf16(u"1:N比对成功,id:%1,score:900\n").arg(QString(length, 'A')));
}

void HostileEngineTest::framesThatDoNotFitAreDroppedUnread_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("no width") << 0 << 640;
    QTest::newRow("negative") << -1 << -1;
    QTest::newRow("one row too many") << 1024 << 1025;
    QTest::newRow("wider than the buffer") << 2000 << 640;
    QTest::newRow("product overflows int") << 70000 << 70000;
}

void HostileEngineTest::framesThatDoNotFitAreDroppedUnread()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QVERIFY2(bindHostile(), "the hostile engine is not preloaded");
    TraceRecorder trace;
    XvBiometric biometric(nullptr);
    biometric.init();
    QSignalSpy rects(&biometric, SIGNAL(signalSendRect(int*,int,int)));
    const int before = extractions();
    // The frame is far smaller than it claims: reading it would run past its end.
    std::vector<unsigned char> frame(16, 7);
    biometric.slotRecvImage(frame.data(), width, height);
    QCOMPARE(extractions(), before);
    QCOMPARE(rects.count(), 0);
    QVERIFY(trace.contains("dropped"));
    // A frame that fits is still taken in and searched, outline and all.
    biometric.slotRecvImage(frame.data(), 4, 4);
    QCOMPARE(extractions(), before + 1);
    QCOMPARE(rects.count(), 1);
}

XVPALM_TEST_MAIN(HostileEngineTest)
#include "tst_hostile.moc"
