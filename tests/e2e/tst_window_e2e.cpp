// XvPalm end to end: the real program with the simulated scanner and the engine on a private
// X server, driven through its window with pointer clicks and typed keys. The log pane is read
// back the way a person copies it (select all, copy), the live image from screenshots.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "palm_view.h"
#include "real_palm_video.h"
#include "window_session.h"
#include "xvfb_server.h"

namespace {

E2EPaths g_paths;

// The exit status ctest takes for "skipped" (SKIP_RETURN_CODE): Qt Test exits 0 after a QSKIP,
// which ctest would report as a pass of a scenario that never ran.
const int kSkippedExitCode = XVPALM_E2E_SKIPPED_EXIT_CODE;
// Test rows started, and those of them that skipped: the run counts as skipped only when every
// row it started skipped, so a run that also passed or failed something reports that instead.
int g_rowsStarted = 0;
int g_rowsSkipped = 0;

// QSKIP, counted. Qt 5 offers no way to ask afterwards whether a row skipped.
#define E2E_SKIP(message)                                                                          \
    do {                                                                                           \
        ++g_rowsSkipped;                                                                           \
        QSKIP(message);                                                                            \
    } while (0)

const int kScoreThreshold = 576;

// What "open" shows with the simulated scanner and the engine: the scanner's five lines, then the
// engine's version and start-up.
QStringList openLines(int width, int height)
{
    return {
        QStringLiteral("采集库SDK版本号 Version:\\S.*"),
        QStringLiteral("设备初始化成功"),
        QStringLiteral("找到1采集设备！"),
        QStringLiteral("采集设备打开成功！"),
        QStringLiteral("图片宽:%1 高:%2").arg(width).arg(height),
        QStringLiteral("算法版日期:\\d+ 版本号:\\d+\\.\\d+"),
        QStringLiteral("算法初始化成功\n"),
    };
}
const QStringList kOpenLines = openLines(480, 640);

QStringList enrolLines(const QString &id)
{
    return {QStringLiteral("提取第1个模板成功"), QStringLiteral("提取第2个模板成功"),
            QStringLiteral("提取第3个模板成功"), QStringLiteral("模板合成成功"),
            QStringLiteral("ID:%1 登记模板成功!\n").arg(id)};
}

const QStringList kCloseLines = {QStringLiteral("算法释放成功"), QStringLiteral("设备关闭成功\n")};

// The whole window as a user sees it, with the pointer out of the way. A frame is painted once
// before its outline arrives, so it waits for a paint with the outline.
void saveWindowShot(WindowSession &s, const QString &name)
{
    QString error;
    QVERIFY2(s.user().movePointerAway(&error), qPrintable(error));
    QImage window;
    E2E_STEP(s.waitFor([&] {
        window = s.user().grabWindow();
        return measurePalmView(window.copy(s.user().windowRect(QStringLiteral("label_palm_image")))).outlinePixels > 100;
    }, 10000, QStringLiteral("no outline in the window's picture")));
    s.saveShot(window, name);
}

} // namespace

class WindowEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void init() { ++g_rowsStarted; }
    void fullSession();
    void refusalsAndTimeOut();
    void closingWindowEndsAtOnce_data();
    void closingWindowEndsAtOnce();
    void realPalmVideo();
};

// Every button with a palm present, two people, and what the store keeps in between.
void WindowEndToEnd::fullSession()
{
    WindowSession s(g_paths, {QStringLiteral("subject:11"), 30});
    E2E_STEP(s.start());
    // High-DPI scaling is asked for before the application object exists, where it takes
    // effect; asked for later, Qt ignores it and says so.
    s.program().readPendingTrace();
    QVERIFY2(!s.program().allOutput().contains(QStringLiteral("must be set before QCoreApplication")),
             "high-DPI scaling was asked for too late");

    E2E_STEP(s.click(QStringLiteral("pushButton_open")));
    E2E_STEP(s.expectLog(kOpenLines));

    // The live image replaces the green placeholder: a grey near-infrared hand on a dark ground,
    // with the blue palm outline over the lit palm.
    PalmViewMeasures view;
    QImage shown;
    E2E_STEP(s.waitFor([&] {
        shown = s.grabView();
        view = measurePalmView(shown);
        return view.placeholderShare == 0 && view.outlinePixels > 100;
    }, 15000, QStringLiteral("no live palm with its outline in the image area")));
    s.saveShot(shown, QStringLiteral("live-view"));
    QVERIFY2(view.greyShare > 0.95, qPrintable(QString::number(view.greyShare)));
    QVERIFY2(view.darkShare > 0.15, qPrintable(QString::number(view.darkShare)));
    QVERIFY2(view.brightShare > 0.08 && view.brightShare < 0.8, qPrintable(QString::number(view.brightShare)));
    QVERIFY2(view.outlineBox.width() > 40 && view.outlineBox.height() > 40,
             qPrintable(QStringLiteral("outline box %1 x %2").arg(view.outlineBox.width()).arg(view.outlineBox.height())));
    QVERIFY2(view.meanInsideOutline > view.meanOutsideOutline + 30,
             qPrintable(QStringLiteral("inside %1, outside %2").arg(view.meanInsideOutline).arg(view.meanOutsideOutline)));

    E2E_STEP(s.setId(QStringLiteral("1001")));
    E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
    E2E_STEP(s.expectLog(enrolLines(QStringLiteral("1001"))));

    E2E_STEP(s.click(QStringLiteral("pushButton_verify")));
    QStringList got;
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:1比对ID:1001成功,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);

    // The picture for the README: a live palm, its outline, a log with a session in it.
    E2E_STEP(saveWindowShot(s, QStringLiteral("xvpalm-window")));

    E2E_STEP(s.setId(QString()));
    E2E_STEP(s.click(QStringLiteral("pushButton_verify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"),
                                QStringLiteral("1:1比对最后一个登记模板成功,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);

    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:N比对成功,id:1001,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);

    E2E_STEP(s.click(QStringLiteral("pushButton_getParam")));
    E2E_STEP(s.expectLog({QStringLiteral("图片宽:480"), QStringLiteral("图片高:640"),
                          QStringLiteral("设备固件版本号:V\\d+\\.\\d+"), QStringLiteral("设备物理序列号:\\S+")}));

    // Somebody else steps up: not person 1001, neither 1:N nor 1:1.
    E2E_STEP(s.tellScanner({QStringLiteral("show"), QStringLiteral("12")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:N比对失败,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() < kScoreThreshold);
    E2E_STEP(s.setId(QStringLiteral("1001")));
    E2E_STEP(s.click(QStringLiteral("pushButton_verify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:1比对ID:1001失败,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() < kScoreThreshold);

    // Enrolled as well, the second person is told apart from the first.
    E2E_STEP(s.setId(QStringLiteral("1002")));
    E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
    E2E_STEP(s.expectLog(enrolLines(QStringLiteral("1002"))));
    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:N比对成功,id:1002,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);

    // Deleted, 1002 is found no more; person 1001 is still stored.
    E2E_STEP(s.click(QStringLiteral("pushButton_delete")));
    E2E_STEP(s.expectLog({QStringLiteral("ID:1002删除成功\n")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:N比对失败,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() < kScoreThreshold);

    // Cleared, the store has nobody; the last enrolment's own copy still verifies its palm.
    E2E_STEP(s.click(QStringLiteral("pushButton_clear")));
    E2E_STEP(s.expectLog({QStringLiteral("数据清空成功\n")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:N比对失败,error code:-\\d+\n")}));
    E2E_STEP(s.setId(QString()));
    E2E_STEP(s.click(QStringLiteral("pushButton_verify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"),
                                QStringLiteral("1:1比对最后一个登记模板成功,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);

    // The hand withdrawn, the outline goes with it: each outline is drawn by one paint only.
    // Withdrawing first also means no palm-found notice is still queued behind "close", which
    // would find the scanner closed and say so.
    E2E_STEP(s.tellScanner({QStringLiteral("hide")}));
    E2E_STEP(s.waitFor([&] {
        view = measurePalmView(s.grabView());
        return view.outlinePixels == 0;
    }, 10000, QStringLiteral("the outline stays after the palm was withdrawn")));
    QVERIFY2(view.darkShare > 0.95, qPrintable(QString::number(view.darkShare)));

    // "close" ends the capture loop; the scanner is closed for later operations.
    E2E_STEP(s.click(QStringLiteral("pushButton_close")));
    E2E_STEP(s.expectLog(kCloseLines));
    E2E_STEP(s.waitFor([&] { return s.program().countFunction(QStringLiteral("slotStartLoopCapture")) >= 2; },
                       10000, QStringLiteral("the capture loop did not end after close")));
    E2E_STEP(s.click(QStringLiteral("pushButton_getParam")));
    E2E_STEP(s.expectLog({QStringLiteral("设备未打开,请先打开设备\n")}));

    E2E_STEP(s.closeWindow(4000));
}

// Operations out of order, empty IDs, an empty scanner; the messages must read right under
// LANG=C as well.
void WindowEndToEnd::refusalsAndTimeOut()
{
    XvPalmSettings settings(QStringLiteral("none"), 30);
    settings.locale = QStringLiteral("C");
    WindowSession s(g_paths, settings);
    E2E_STEP(s.start());

    E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
    E2E_STEP(s.expectLog({QStringLiteral("算法未初始化,请先初始化算法\n")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_getParam")));
    E2E_STEP(s.expectLog({QStringLiteral("设备未打开,请先打开设备\n")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_close")));
    E2E_STEP(s.expectLog({QStringLiteral("算法未初始化,请先初始化算法"), QStringLiteral("设备未打开,请先打开设备\n")}));

    E2E_STEP(s.click(QStringLiteral("pushButton_open")));
    E2E_STEP(s.expectLog(kOpenLines));
    E2E_STEP(s.click(QStringLiteral("pushButton_open")));
    E2E_STEP(s.expectLog({QStringLiteral("采集器已打开！"), QStringLiteral("算法已经初始化\n")}));

    // An empty scanner: live frames, dark and without an outline.
    const int frames = s.program().framesCaptured();
    E2E_STEP(s.waitFor([&] { return s.program().framesCaptured() >= frames + 10; }, 10000,
                       QStringLiteral("no frames from the empty scanner")));
    const PalmViewMeasures view = measurePalmView(s.grabView());
    QCOMPARE(view.placeholderShare, 0.0);
    QVERIFY2(view.greyShare > 0.99, qPrintable(QString::number(view.greyShare)));
    QVERIFY2(view.darkShare > 0.95, qPrintable(QString::number(view.darkShare)));
    QCOMPARE(view.outlinePixels, 0);

    E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
    E2E_STEP(s.expectLog({QStringLiteral("手掌 ID 为空，请输入你需要登记的ID")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_delete")));
    E2E_STEP(s.expectLog({QStringLiteral("手掌 ID 为空，请输入你需要删除的ID")}));
    // A typo is refused, not taken as ID 0.
    E2E_STEP(s.setId(QStringLiteral("12a")));
    E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
    E2E_STEP(s.expectLog({QStringLiteral("手掌 ID 无效，请输入整数")}));
    E2E_STEP(s.click(QStringLiteral("pushButton_delete")));
    E2E_STEP(s.expectLog({QStringLiteral("手掌 ID 无效，请输入整数")}));
    E2E_STEP(s.setId(QString()));

    // No palm comes: identification keeps trying for ten seconds, then says so once.
    const int attempts = s.program().countTextStarting(QStringLiteral("提取模板失败,error code:"));
    QElapsedTimer waited;
    waited.start();
    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(s.expectLog({QStringLiteral("10秒超时1:N比对失败")}, 30000));
    QVERIFY2(waited.elapsed() >= 10000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(s.program().countTextStarting(QStringLiteral("提取模板失败,error code:")) - attempts >= 20);

    E2E_STEP(s.click(QStringLiteral("pushButton_close")));
    E2E_STEP(s.expectLog(kCloseLines));
    E2E_STEP(s.closeWindow(4000));
}

void WindowEndToEnd::closingWindowEndsAtOnce_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("fps");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("enrol");
    QTest::addColumn<QString>("simFaults");
    QTest::addColumn<QString>("engineFaults");
    QTest::addColumn<int>("withinMs");

    QTest::newRow("scanner never opened") << QStringLiteral("demo") << 30 << false << false
                                          << QString() << QString() << 4000;
    // Frames and outlines are handed to the window over blocking calls, as fast as it takes them.
    QTest::newRow("palm live, capture unpaced") << QStringLiteral("subject:21") << 0 << true << false
                                                << QString() << QString() << 4000;
    // The enrolment would wait ten seconds for a palm.
    QTest::newRow("enrolment waiting for a palm") << QStringLiteral("none") << 30 << true << true
                                                  << QString() << QString() << 4000;
    // A driver or engine call that does not return for a minute: the program leaves the thread
    // it holds after a few seconds and ends.
    QTest::newRow("capture blocked for a minute")
        << QStringLiteral("subject:21") << 30 << true << false
        << QStringLiteral("palmSensorCapture=block:60000") << QString() << 10000;
    QTest::newRow("extraction blocked for a minute")
        << QStringLiteral("subject:21") << 30 << true << false << QString()
        << QStringLiteral("XvPalmServiceExtractTemplate=block:60000") << 10000;
}

void WindowEndToEnd::closingWindowEndsAtOnce()
{
    QFETCH(QString, source);
    QFETCH(int, fps);
    QFETCH(bool, open);
    QFETCH(bool, enrol);
    QFETCH(QString, simFaults);
    QFETCH(QString, engineFaults);
    QFETCH(int, withinMs);

    XvPalmSettings settings(source, fps);
    settings.simFaults = simFaults;
    settings.engineFaults = engineFaults;
    WindowSession s(g_paths, settings);
    E2E_STEP(s.start());
    if (open) {
        E2E_STEP(s.click(QStringLiteral("pushButton_open")));
        E2E_STEP(s.expectLog(kOpenLines));
    }
    const bool blocked = !simFaults.isEmpty() || !engineFaults.isEmpty();
    if (!simFaults.isEmpty()) {
        // The capture loop has started: its first capture is the blocked one.
        E2E_STEP(s.waitFor([&] {
            return s.program().countFunction(QStringLiteral("slotStartLoopCapture")) >= 1;
        }, 15000, QStringLiteral("the capture loop did not start")));
        QCOMPARE(s.program().framesCaptured(), 0);
    } else if (!engineFaults.isEmpty()) {
        // Frame intake is in its first extraction since the engine started: the capture loop,
        // which waits for it, has stopped bringing frames.
        int frames = s.program().framesCaptured();
        QElapsedTimer sinceLastFrame;
        sinceLastFrame.start();
        E2E_STEP(s.waitFor([&] {
            if (s.program().framesCaptured() != frames) {
                frames = s.program().framesCaptured();
                sinceLastFrame.restart();
            }
            return frames > 0 && sinceLastFrame.elapsed() > 1000;
        }, 15000, QStringLiteral("the live frames did not stop at a blocked extraction")));
    } else if (open && !enrol) {
        E2E_STEP(s.waitFor([&] {
            return s.program().countTextStarting(QStringLiteral(":设备提取模板成功 通知设备")) >= 10;
        }, 15000,
                           QStringLiteral("no palm found in the live frames")));
    }
    if (enrol) {
        E2E_STEP(s.setId(QStringLiteral("7")));
        E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
        E2E_STEP(s.waitFor([&] {
            return s.program().countTextStarting(QStringLiteral("提取模板失败,error code:")) >= 3;
        }, 10000, QStringLiteral("the enrolment did not start looking for a palm")));
    }
    E2E_STEP(s.closeWindow(withinMs));
    if (blocked)
        QVERIFY2(s.program().countTextStarting(QStringLiteral("threadXvSensor left running")) == 1,
                 "the trace does not name the thread that was left");
}

// Recordings of a real hand played as the scanner, at their own size (640 x 480, landscape): the
// palm found and outlined live, enrolled from one recording, then recognised 1:1 and 1:N in
// another of the same hand, switched to at run time. As the engine's own report on these frames
// does, the enrolment sees frames 1-3 and the probes frames 4 and 5, whichever of them the
// moment of each click catches. Frames 1 and 3 are the hardest pair (556 alone, docs/eval), so
// the enrolment's recording goes 1 2 3 2: captures half a second apart meet 1 and 3 together
// only beside 2, which merges with either.
void WindowEndToEnd::realPalmVideo()
{
    const QStringList frames = realPalmFrames(QStringLiteral(XVPALM_NIR_DATA_DIR));
    if (frames.size() != 5)
        E2E_SKIP(qPrintable(QStringLiteral("not the five real frames in %1").arg(XVPALM_NIR_DATA_DIR)));
    const QTemporaryDir dir;
    const QString enrolment = dir.filePath(QStringLiteral("real-palm-enrolment.avi"));
    const QString probes = dir.filePath(QStringLiteral("real-palm-probes.avi"));
    QString error;
    // Each frame for half a second, as a hand held still and then moved a little.
    QVERIFY2(writeRealPalmVideo({frames[0], frames[1], frames[2], frames[1]}, enrolment, 15, &error),
             qPrintable(error));
    QVERIFY2(writeRealPalmVideo({frames[3], frames[4]}, probes, 15, &error), qPrintable(error));

    WindowSession s(g_paths, {QStringLiteral("video:") + enrolment, 30});
    E2E_STEP(s.start());
    E2E_STEP(s.click(QStringLiteral("pushButton_open")));
    E2E_STEP(s.expectLog(openLines(640, 480)));

    PalmViewMeasures view;
    QImage shown;
    E2E_STEP(s.waitFor([&] {
        shown = s.grabView();
        view = measurePalmView(shown);
        return view.placeholderShare == 0 && view.outlinePixels > 100;
    }, 15000, QStringLiteral("no live palm with its outline in the image area")));
    s.saveShot(shown, QStringLiteral("live-view"));
    QVERIFY2(view.greyShare > 0.95, qPrintable(QString::number(view.greyShare)));
    QVERIFY2(view.meanInsideOutline > view.meanOutsideOutline,
             qPrintable(QStringLiteral("inside %1, outside %2").arg(view.meanInsideOutline).arg(view.meanOutsideOutline)));

    E2E_STEP(s.setId(QStringLiteral("2001")));
    E2E_STEP(s.click(QStringLiteral("pushButton_enroll")));
    E2E_STEP(s.expectLog(enrolLines(QStringLiteral("2001"))));

    E2E_STEP(s.tellScanner({QStringLiteral("video"), probes}));
    QStringList got;
    E2E_STEP(s.click(QStringLiteral("pushButton_verify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:1比对ID:2001成功,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);
    E2E_STEP(s.click(QStringLiteral("pushButton_identify")));
    E2E_STEP(got = s.expectLog({QStringLiteral("提取模板成功"), QStringLiteral("1:N比对成功,id:2001,score:(\\d+)\n")}));
    QVERIFY(got.value(0).toInt() >= kScoreThreshold);
    E2E_STEP(saveWindowShot(s, QStringLiteral("real-video-window")));

    E2E_STEP(s.click(QStringLiteral("pushButton_getParam")));
    E2E_STEP(s.expectLog({QStringLiteral("图片宽:640"), QStringLiteral("图片高:480"),
                          QStringLiteral("设备固件版本号:V\\d+\\.\\d+"), QStringLiteral("设备物理序列号:\\S+")}));

    // The hand taken away before "close", so that no palm-found notice is queued behind it.
    E2E_STEP(s.tellScanner({QStringLiteral("hide")}));
    E2E_STEP(s.waitFor([&] { return measurePalmView(s.grabView()).outlinePixels == 0; }, 10000,
                       QStringLiteral("the outline stays after the video was switched off")));
    E2E_STEP(s.click(QStringLiteral("pushButton_close")));
    E2E_STEP(s.expectLog(kCloseLines));
    E2E_STEP(s.closeWindow(4000));
}

int main(int argc, char **argv)
{
    XvfbServer xvfb;
    if (!xvfb.start("1024x768x24")) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", qPrintable(xvfb.error()));
        return 1;
    }
    qputenv("DISPLAY", xvfb.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    const QTemporaryDir runtimeDir;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    // As XvPalm's own main does, so the form lays out the same here.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);

    g_paths.program = QStringLiteral(XVPALM_E2E_PROGRAM);
    g_paths.simTool = QStringLiteral(XVPALM_E2E_SIM_TOOL);
    g_paths.shotDir = qEnvironmentVariable("XVPALM_E2E_SHOT_DIR");
    g_paths.display = xvfb.display();

    WindowEndToEnd test;
    const int failures = QTest::qExec(&test, argc, argv);
    if (failures == 0 && g_rowsStarted > 0 && g_rowsSkipped == g_rowsStarted)
        return kSkippedExitCode;
    return failures;
}

#include "tst_window_e2e.moc"
