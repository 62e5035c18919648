// Binding the two libraries when they are absent or incomplete: each open reports it, and
// nothing is called. Which case a run checks comes from XVPALM_TEST_BINDING (absent, incomplete).
#include <QSignalSpy>

#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "xvbiometric.h"
#include "xvsensor.h"

// Runs the scanner and recognition objects directly in the test's thread, without a window, and
// records their message signals with a spy. The environment variable picks the expected texts, and
// a check for preloaded libraries skips or fails a run whose surroundings do not match it.
class LibraryBindingTest : public QObject
{
    Q_OBJECT

private slots:
    void sensorOpenReportsTheLibraryEveryTime();
    void algorithmStartReportsTheLibraryOnly();
};

static QString binding()
{
    // Unset, this is an empty string: nothing is skipped, and the expectations are those of the
    // incomplete case.
    return qEnvironmentVariable("XVPALM_TEST_BINDING");
}

void LibraryBindingTest::sensorOpenReportsTheLibraryEveryTime()
{
    if (xvpalmPreloadedLibrary("libxvpalmcap.so") == nullptr && binding() == "incomplete")
        QSKIP("no incomplete scanner library preloaded");
    if (xvpalmPreloadedLibrary("libxvpalmcap.so") != nullptr && binding() == "absent")
        QFAIL("a scanner library is preloaded");
    TraceRecorder trace;
    XvSensor sensor(nullptr);
    QSignalSpy spy(&sensor, SIGNAL(signalSendMsg(QString)));
    // The second round shows that a failed open is reported again rather than only the first time.
    for (int i = 0; i < 2; ++i)
        QVERIFY(!sensor.open());
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("sensor library load failed\n"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("sensor library load failed\n"));
    // Works in both directions: the trace line must be there when the library is absent and must
    // not be when it is merely incomplete.
    QCOMPARE(trace.contains("libxvpalmcap.so load failed\n"), binding() == "absent");
}

void LibraryBindingTest::algorithmStartReportsTheLibraryOnly()
{
    const bool preloaded = xvpalmPreloadedLibrary("libxvirpalmserver.so") != nullptr;
    if (!preloaded && binding() == "incomplete")
        QSKIP("no incomplete engine preloaded");
    XvBiometric biometric(nullptr);
    QSignalSpy spy(&biometric, SIGNAL(signalSendMsg(QString)));
    biometric.init();
    biometric.add();  // still not started
    const QString expected = binding() == "absent"
        ? QStringLiteral("biometric library libxvirpalmserver.so load failed\n")
        : QStringLiteral("biometric library libxvirpalmserver.so func relolve failed\n");
    // One message comes from init() and one from add(). A third would mean that add() had reported
    // the library again instead of just refusing.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), expected);
    QCOMPARE(spy.at(1).at(0).toString(), QString::fromUtf16(u"算法未初始化,请先初始化算法\n"));
}

XVPALM_TEST_MAIN(LibraryBindingTest)
#include "tst_library_binding.moc"
