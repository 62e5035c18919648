// The sensor object against the simulated scanner: every message of open, close and the
// parameter operations, driven by the scanner's fault plan, and the capture loop's behaviour.
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

#include "support/sim_control.h"
#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "xvglobaldef.h"
#include "xvsensor.h"

// Stands in for the window and for recognition: takes the frames over the same blocking routes,
// in a thread of its own so that the test thread stays free to call operations.
class FrameSink : public QObject
{
    Q_OBJECT
public:
    // Both counters go up as the last step of their slots, so a test that sees a new count knows
    // that slot has stored its copy. A frame that has passed through both slots leaves the two
    // counters equal.
    std::atomic<int> images{0};
    std::atomic<int> raws{0};
    // Starts true and is cleared by the first image that arrives while the counters differ. With
    // images = 4 and raws = 3, the previous frame's raw bytes are still due, so a new image now is
    // out of order. Nothing sets it back within a test.
    std::atomic<bool> viewFirst{true};
    // One-shot request from the test to hold the next image inside the slot. The slot signals
    // parked once it has stopped there and goes on after the test releases release; because the
    // route blocks, the capture loop stands still for the same time.
    std::atomic<bool> parkNextImage{false};
    QSemaphore parked;
    QSemaphore release;
    QImage lastImage;        // copies, read by the test only once the sink is quiet
    QByteArray lastRaw;
    QByteArray imageBytesAfterPark;

public slots:
    void slotRecvImage(QImage image)
    {
        if (images.load() != raws.load())
            viewFirst = false;
        // exchange() reads and clears the request in one step, so a single image parks and the
        // following ones pass without a second release.
        if (parkNextImage.exchange(false)) {
            parked.release();
            release.acquire();
            // Taken after the wait on purpose: it records what the pixels look like once the test
            // has done its work, not what they were on arrival. constBits() does not detach the
            // image, so a buffer shared with the sender is read as it is now.
            imageBytesAfterPark = QByteArray(reinterpret_cast<const char *>(image.constBits()),
                                             image.bytesPerLine() * image.height());
        }
        lastImage = image.copy();
        ++images;
    }
    void slotRecvImageEx(unsigned char *raw, int width, int height)
    {
        // The raw frame is one byte per pixel with no padding between rows, so pixel (x, y) is at
        // y * width + x. The bytes are copied because the sender may reuse its buffer as soon as
        // this slot returns.
        lastRaw = QByteArray(reinterpret_cast<const char *>(raw), width * height);
        ++raws;
    }
};

// Three threads take part. The test thread calls open, close and the parameter operations directly
// on the sensor, the sensor's own thread runs the capture loop, and the sink's thread takes the
// frames. Waiting in the test thread therefore holds up neither capture nor delivery.
class SensorTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openReportsEachStep_data();
    void openReportsEachStep();
    void sourceThatCannotBeShownFailsTheOpen_data();
    void sourceThatCannotBeShownFailsTheOpen();
    void closeReportsAndEndsTheLoop_data();
    void closeReportsAndEndsTheLoop();
    void failedCloseStillEndsLoopAndNextOpenStartsOver();
    void versionWithoutItsNulIsReadUpToTheBuffer();
    void openTwiceRunsOneLoop();
    void reopenedLoopsRunOneAfterAnother();
    void getParamReportsWhatTheScannerAnswers_data();
    void getParamReportsWhatTheScannerAnswers();
    void getParamWhileCapturingPausesTheLoopOnly();
    void setParamIsSilentOnlyForAnAcceptedNotice_data();
    void setParamIsSilentOnlyForAnAcceptedNotice();
    void closeWaitsForBlockedCaptureWhoseFrameIsStillDelivered();
    void closeDuringDeliveryLeavesTheFrameIntact();
    void framesWithoutSizeAreCapturedButNotDelivered();
    void framesThatDoNotFitAreNotDelivered_data();
    void framesThatDoNotFitAreNotDelivered();
    void oddWidthFramesAreShownUndistorted();
    void failingCapturesAreSkippedSilently_data();
    void failingCapturesAreSkippedSilently();

private:
    QStringList messages() const;
    void startSensor();
    bool openScanner();
    void waitForFrames(int n);

    SimControl sim;
    QThread *sensorThread = nullptr;
    QThread *sinkThread = nullptr;
    XvSensor *sensor = nullptr;
    FrameSink *sink = nullptr;
    QSignalSpy *spy = nullptr;
    TraceRecorder *trace = nullptr;
};

// Runs before each test and each data row, so every row gets a reset scanner, a new sensor and new
// threads. No scanner is opened here: tests that need one open it themselves, after planning their
// faults where the open must meet them.
void SensorTest::init()
{
    sim = SimControl::fromPreloaded();
    QVERIFY2(sim.complete(), qPrintable("the simulated scanner is not preloaded: " + QString::fromStdString(sim.problem())));
    sim.reset();
    sim.set_source("subject:3");
    sim.set_fps(0);
    trace = new TraceRecorder;
    startSensor();
}

// The order matters. close() makes the capture loop return, without which the sensor's thread
// would not get back to its event loop to obey quit(). The sink's thread must outlive the
// sensor's, because the loop may still be blocked handing over a frame. The objects are deleted
// after both threads have finished, when no slot can be running in them.
void SensorTest::cleanup()
{
    sensor->close();
    sensorThread->quit();
    sensorThread->wait();
    sinkThread->quit();
    sinkThread->wait();
    delete spy;
    delete sensor;
    delete sink;
    delete sensorThread;
    delete sinkThread;
    delete trace;
    sim.reset();
}

// Neither object has a parent, since Qt refuses to move a child object to another thread. The
// connections are made before the move, which does no harm: the automatic one picks direct or
// queued when the signal is emitted, and the blocking ones would deadlock only if emitted while
// sender and receiver shared a thread.
void SensorTest::startSensor()
{
    sensor = new XvSensor(nullptr);
    sink = new FrameSink;
    // The spy records in the thread that emits, so messages sent by an operation called from the
    // test thread are in the list when that call returns.
    spy = new QSignalSpy(sensor, SIGNAL(signalSendMsg(QString)));
    // A queued call stores its arguments by type name, so the raw pointer type has to be
    // registered under the spelling used in the signature; otherwise Qt drops the call with a
    // warning.
    qRegisterMetaType<unsigned char *>("unsigned char*");
    QObject::connect(sensor, SIGNAL(signalStartLoopCapture()), sensor, SLOT(slotStartLoopCapture()));
    QObject::connect(sensor, SIGNAL(signalSendImage(QImage)), sink, SLOT(slotRecvImage(QImage)),
                     Qt::BlockingQueuedConnection);
    QObject::connect(sensor, SIGNAL(signalSendImageEx(unsigned char*,int,int)), sink,
                     SLOT(slotRecvImageEx(unsigned char*,int,int)), Qt::BlockingQueuedConnection);
    sensorThread = new QThread;
    sinkThread = new QThread;
    sensor->moveToThread(sensorThread);
    sink->moveToThread(sinkThread);
    sensorThread->start();
    sinkThread->start();
}

QStringList SensorTest::messages() const
{
    QStringList list;
    for (const QList<QVariant> &args : *spy)
        list << args.at(0).toString();
    return list;
}

// Drops the messages of a good or failed open, so that messages() afterwards holds just what the
// operation under test reports.
bool SensorTest::openScanner()
{
    const bool opened = sensor->open();
    spy->clear();
    return opened;
}

// Counts from the present number: with 7 raw frames taken and n = 3 it waits for 10. On time-out
// the macro marks the test as failed and returns from this helper only, so the caller still runs
// on.
void SensorTest::waitForFrames(int n)
{
    const int target = sink->raws.load() + n;
    QTRY_VERIFY_WITH_TIMEOUT(sink->raws.load() >= target, 20000);
}

static QString t(const char16_t *text)
{
    return QString::fromUtf16(text);
}

void SensorTest::openReportsEachStep_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("expected");  // "VERSION" stands for the driver's version line
    // Number of palmSensorFree calls the open must make itself. An open that gives up after a
    // successful palmSensorInit has to undo it, hence 1; one that fails earlier has nothing to
    // undo, and a successful one keeps the library initialised, hence 0.
    QTest::addColumn<int>("frees");
    const QString version = "VERSION";
    QTest::newRow("success") << "" << true
                             << QStringList{version, t(u"设备初始化成功"), t(u"找到1采集设备！"),
                                            t(u"采集设备打开成功！"), t(u"图片宽:480 高:640")}
                             << 0;
    QTest::newRow("version query fails")
        << "palmSensorGetVersion=-7" << false
        << QStringList{t(u"获取SDK版本号失败,error code:-7\n")} << 0;
    QTest::newRow("init fails, no free")
        << "palmSensorInit=-3" << false
        << QStringList{version, t(u"设备初始化失败,error code:-3\n")} << 0;
    QTest::newRow("no scanner")
        << "palmSensorGetCount=0" << false
        << QStringList{version, t(u"设备初始化成功"), t(u"找不到采集设备,error code:0")} << 1;
    QTest::newRow("negative count")
        << "palmSensorGetCount=-2" << false
        << QStringList{version, t(u"设备初始化成功"), t(u"找不到采集设备,error code:-2")} << 1;
    QTest::newRow("open returns null")
        << "palmSensorOpen=null" << false
        << QStringList{version, t(u"设备初始化成功"), t(u"找到1采集设备！"), t(u"采集设备打开失败！")}
        << 1;
    QTest::newRow("two scanners, the first is opened")
        << "palmSensorGetCount=2" << true
        << QStringList{version, t(u"设备初始化成功"), t(u"找到2采集设备！"),
                       t(u"采集设备打开成功！"), t(u"图片宽:480 高:640")}
        << 0;
    QTest::newRow("width zero is shown as it is")
        << "palmSensorGetParameter@1=0" << true
        << QStringList{version, t(u"设备初始化成功"), t(u"找到1采集设备！"),
                       t(u"采集设备打开成功！"), t(u"图片宽:0 高:640")}
        << 0;
}

void SensorTest::openReportsEachStep()
{
    QFETCH(QString, faults);
    QFETCH(bool, opened);
    QFETCH(QStringList, expected);
    QFETCH(int, frees);
    expected.replaceInStrings("VERSION", t(u"采集库SDK版本号 Version:") + sim.versionText());
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    const int freesBefore = sim.call_count("palmSensorFree");
    QCOMPARE(sensor->open(), opened);
    QCOMPARE(messages(), expected);
    QCOMPARE(sim.call_count("palmSensorFree") - freesBefore, frees);
    // With width 0 no frame is delivered, so waiting would time out. The colon in the suffix keeps
    // the rows apart: "宽:0 高:640" matches, while "宽:480 高:640" does not, because its 0 follows an
    // 8.
    if (opened && !expected.last().endsWith(":0 " + t(u"高:640")))
        waitForFrames(1);
}

// A camera or video named at start-up that is not there used to become the demo: the log said
// the scanner was found and opened, and synthetic people appeared. Now the log shows the failure,
// and the open after switching to a good source succeeds.
void SensorTest::sourceThatCannotBeShownFailsTheOpen_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("failure");
    QTest::newRow("camera not there") << "camera:9999" << t(u"找不到采集设备,error code:0");
    QTest::newRow("video not there") << "video:/nonexistent/palm.mp4" << t(u"采集设备打开失败！");
}

void SensorTest::sourceThatCannotBeShownFailsTheOpen()
{
    QFETCH(QString, source);
    QFETCH(QString, failure);
    // The variable is set just around reset(), which is the step meant to see it. Left in the
    // environment, it would reach the resets of later tests in this process too.
    qputenv("XVPALM_SIM_SOURCE", source.toUtf8());
    sim.reset();
    qunsetenv("XVPALM_SIM_SOURCE");
    sim.set_fps(0);
    QVERIFY(!sensor->open());
    QCOMPARE(messages().last(), failure);
    QVERIFY(!messages().contains(t(u"采集设备打开成功！")));
    // The same sensor object is used again without a close(), which shows that the failed open
    // left nothing behind that would stop the next one.
    QCOMPARE(sim.set_source("subject:3"), 0);
    spy->clear();
    QVERIFY(sensor->open());
    QVERIFY(messages().contains(t(u"采集设备打开成功！")));
    waitForFrames(1);
}

// palmSensorFree is expected only after palmSensorClose succeeded: a refused close reports the
// code and leaves the library initialised. The capture loop has to end in both cases.
void SensorTest::closeReportsAndEndsTheLoop_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("frees");
    QTest::newRow("closed") << true << "" << t(u"设备关闭成功\n") << 1;
    QTest::newRow("close refused") << true << "palmSensorClose=-9"
                                   << t(u"设备关闭失败,error code:-9\n") << 0;
    QTest::newRow("nothing open") << false << "" << t(u"设备未打开,请先打开设备\n") << 0;
}

void SensorTest::closeReportsAndEndsTheLoop()
{
    QFETCH(bool, open);
    QFETCH(QString, faults);
    QFETCH(QString, expected);
    QFETCH(int, frees);
    if (open) {
        QVERIFY(openScanner());
        waitForFrames(2);
    }
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    const int closes = sim.call_count("palmSensorClose");
    const int freesBefore = sim.call_count("palmSensorFree");
    sensor->close();
    QCOMPARE(messages(), QStringList{expected});
    QCOMPARE(sim.call_count("palmSensorClose") - closes, open ? 1 : 0);
    QCOMPARE(sim.call_count("palmSensorFree") - freesBefore, frees);
    // The loop has ended: its closing trace line, and no more captures.
    QTRY_COMPARE(trace->count("slotStartLoopCapture", sensorThread), open ? 2 : 0);
    const int captures = sim.call_count("palmSensorCapture");
    QTest::qWait(50);
    QCOMPARE(sim.call_count("palmSensorCapture"), captures);
}

// A refused close must not leave the sensor believing it is open. The second open therefore has to
// run in full, with one more palmSensorInit and the five messages of a success, and not answer
// with the single line that the scanner is already open.
void SensorTest::failedCloseStillEndsLoopAndNextOpenStartsOver()
{
    QVERIFY(openScanner());
    sim.set_faults("palmSensorClose=-9*1");
    sensor->close();
    QTRY_COMPARE(trace->count("slotStartLoopCapture", sensorThread), 2);
    const int inits = sim.call_count("palmSensorInit");
    spy->clear();
    QVERIFY(sensor->open());
    QCOMPARE(sim.call_count("palmSensorInit"), inits + 1);
    QCOMPARE(messages().size(), 5);
    waitForFrames(1);
}

void SensorTest::versionWithoutItsNulIsReadUpToTheBuffer()
{
    QCOMPARE(sim.set_faults("palmSensorGetVersion=nonul*1"), 0);
    QVERIFY(sensor->open());
    const QString prefix = t(u"采集库SDK版本号 Version:");
    // value() gives an empty string for a missing entry, so too few messages end in a failed
    // comparison and not in an assertion inside the list.
    QVERIFY(messages().value(0).startsWith(prefix));
    QCOMPARE(messages().value(0).size(), prefix.size() + 64);  // the 64-byte buffer, no further
    QCOMPARE(messages().value(4), t(u"图片宽:480 高:640"));
}

void SensorTest::openTwiceRunsOneLoop()
{
    QVERIFY(openScanner());
    waitForFrames(1);
    const int opens = sim.call_count("palmSensorOpen");
    QVERIFY(sensor->open());
    QCOMPARE(messages(), QStringList{t(u"采集器已打开！")});
    QCOMPARE(sim.call_count("palmSensorOpen"), opens);
    waitForFrames(3);
    QCOMPARE(trace->count("slotStartLoopCapture"), 1);  // one loop started, none ended
}

// Each round opens again without waiting for the previous loop to leave the sensor's thread, so a
// new start can arrive while the old loop is still finishing. Three rounds of two trace lines make
// 6.
void SensorTest::reopenedLoopsRunOneAfterAnother()
{
    for (int round = 0; round < 3; ++round) {
        QVERIFY(openScanner());
        waitForFrames(1);
        sensor->close();
    }
    QTRY_COMPARE(trace->count("slotStartLoopCapture", sensorThread), 6);
    // Each loop's start is followed by its own end before the next starts: the loop traces
    // once on entry and once on leaving, from two source lines, the entry's first.
    QVector<int> marks;
    for (const TraceLine &line : trace->lines())
        if (line.function == "slotStartLoopCapture")
            marks << line.sourceLine;
    // With a for the entry line and b for the leaving line, the loops must give a b a b a b. Two
    // overlapping loops would give a a first and fail the check that the first mark is less than
    // the second.
    QCOMPARE(marks.size(), 6);
    QVERIFY2(marks[0] < marks[1], "the first loop's end comes before its start");
    for (int i = 2; i < marks.size(); ++i)
        QCOMPARE(marks[i], marks[i - 2]);  // start, end, start, end, ...
    QVERIFY(sink->viewFirst.load());
}

void SensorTest::getParamReportsWhatTheScannerAnswers_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QStringList>("expected");  // "FIRMWARE", "SERIAL": the scanner's own lines
    const QString w = t(u"图片宽:480"), h = t(u"图片高:640");
    QTest::newRow("all four") << "" << QStringList{w, h, "FIRMWARE", "SERIAL"};
    QTest::newRow("firmware 0 is left out")
        << "palmSensorGetParameter@10010=0" << QStringList{w, h, "SERIAL"};
    // The version is the two low bytes, high byte first: 2565 is 0x0A05, shown as V10.5. In the
    // next row 65794 is 0x10102; without the bits above the low sixteen, 0x0102 remains, shown as
    // V1.2.
    QTest::newRow("firmware 0x0A05") << "palmSensorGetParameter@10010=2565"
                                     << QStringList{w, h, t(u"设备固件版本号:V10.5"), "SERIAL"};
    QTest::newRow("high bits ignored") << "palmSensorGetParameter@10010=65794"
                                       << QStringList{w, h, t(u"设备固件版本号:V1.2"), "SERIAL"};
    QTest::newRow("serial refused") << "palmSensorGetParameterEx=-6"
                                    << QStringList{w, h, "FIRMWARE"};
    QTest::newRow("every query fails")
        << "palmSensorGetParameter=-1;palmSensorGetParameterEx=-1" << QStringList{};
}

// The first query runs without faults to learn the scanner's own firmware and serial lines, which
// then replace the placeholders. The second query runs under the row's faults and is compared with
// the result.
void SensorTest::getParamReportsWhatTheScannerAnswers()
{
    QFETCH(QString, faults);
    QFETCH(QStringList, expected);
    QVERIFY(openScanner());
    sensor->getParam();
    const QStringList plain = messages();
    QCOMPARE(plain.size(), 4);
    QVERIFY(plain.at(2).startsWith(t(u"设备固件版本号:V")));
    QVERIFY(plain.at(3).startsWith(t(u"设备物理序列号:")));
    QVERIFY(plain.at(3).size() > t(u"设备物理序列号:").size());
    expected.replaceInStrings("FIRMWARE", plain.at(2));
    expected.replaceInStrings("SERIAL", plain.at(3));

    spy->clear();
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    sensor->getParam();
    QCOMPARE(messages(), expected);
}

void SensorTest::getParamWhileCapturingPausesTheLoopOnly()
{
    sensor->getParam();
    QCOMPARE(messages(), QStringList{t(u"设备未打开,请先打开设备\n")});
    QVERIFY(openScanner());
    waitForFrames(2);
    // Texts without their NUL are read up to the buffer's end and no further.
    sim.set_faults("palmSensorGetParameterEx=nonul*1");
    sensor->getParam();
    QCOMPARE(messages().size(), 4);
    // The prefix plus 128 characters is the whole buffer. A longer text would mean reading beyond
    // it, a shorter one that the text was cut too early.
    QCOMPARE(messages().at(3).size(), t(u"设备物理序列号:").size() + 128);
    waitForFrames(3);  // capturing goes on afterwards
}

// A write counts as the notice when code is 2010 and value is 3 together. The last two rows match
// one half of that pair each, value 3 with code 1 and code 2010 with value 4, and must be reported
// as ordinary writes.
void SensorTest::setParamIsSilentOnlyForAnAcceptedNotice_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("notices");
    QTest::newRow("notice accepted") << 2010 << 3 << "" << QStringList{} << 1;
    QTest::newRow("notice refused")
        << 2010 << 3 << "palmSensorSetParameter=-4"
        << QStringList{t(u":设备提取模板成功 通知设备失败,error code:-4")} << 0;
    QTest::newRow("other write accepted") << 1 << 3 << "palmSensorSetParameter=0"
                                          << QStringList{t(u":设置参数成功")} << 0;
    QTest::newRow("other write refused") << 2010 << 4 << "palmSensorSetParameter=-5"
                                         << QStringList{t(u":设置参数失败,error code:-5")} << 0;
}

void SensorTest::setParamIsSilentOnlyForAnAcceptedNotice()
{
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(QString, faults);
    QFETCH(QStringList, expected);
    QFETCH(int, notices);
    // Without an open scanner the answer is the same in each row, whatever the code and value.
    // openScanner() then clears that message before the real write.
    sensor->setParam(code, value);
    QCOMPARE(messages(), QStringList{t(u"设备未打开,请先打开设备\n")});
    QVERIFY(openScanner());
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    const int before = sim.notice_count();
    sensor->setParam(code, value);
    QCOMPARE(messages(), expected);
    QCOMPARE(sim.notice_count() - before, notices);
    // Silence alone could also mean that nothing happened, so the accepted notice must show up in
    // the trace, though not among the messages.
    if (expected.isEmpty())
        QVERIFY(trace->contains(t(u":设备提取模板成功 通知设备成功")));
}

namespace {
// Stops the capture loop inside one capture call. The hook runs in the thread that captures; when
// armed, it disarms itself, reports through parked and waits for release. Later calls pass
// straight through until the test arms it again.
struct CaptureGate {
    std::atomic<bool> armed{false};
    QSemaphore parked;
    QSemaphore release;
    static void hook(void *user)
    {
        auto *gate = static_cast<CaptureGate *>(user);
        if (gate->armed.exchange(false)) {
            gate->parked.release();
            gate->release.acquire();
        }
    }
};
}

void SensorTest::closeWaitsForBlockedCaptureWhoseFrameIsStillDelivered()
{
    CaptureGate gate;
    sim.set_capture_hook(&CaptureGate::hook, &gate);
    QVERIFY(openScanner());
    waitForFrames(1);
    gate.armed = true;
    QVERIFY(gate.parked.tryAcquire(1, 10000));  // the loop is inside palmSensorCapture
    // Capture and delivery take turns in the same thread, so while the loop is parked in the
    // capture call this number cannot change.
    const int delivered = sink->raws.load();

    std::atomic<bool> closed{false};
    // close() is expected to block here, so it runs in a thread of its own; called from the test
    // thread, it would keep the test from ever releasing the gate.
    std::thread closer([&] {
        sensor->close();
        closed = true;
    });
    QTest::qWait(100);
    QVERIFY2(!closed.load(), "close did not wait for the capture call");
    gate.release.release();
    closer.join();
    QTRY_COMPARE(trace->count("slotStartLoopCapture", sensorThread), 2);
    // The frame captured meanwhile still arrived. (The loop may win the mutex once more before
    // the woken close() takes it: the mutex is not fair, and the design does not ask for it.)
    QVERIFY(sink->raws.load() >= delivered + 1);
    QCOMPARE(messages(), QStringList{t(u"设备关闭成功\n")});
    // The gate lives on this function's stack, so the scanner must let go of the pointer before
    // the function returns.
    sim.set_capture_hook(nullptr, nullptr);
}

void SensorTest::closeDuringDeliveryLeavesTheFrameIntact()
{
    QVERIFY(openScanner());
    waitForFrames(1);
    sink->parkNextImage = true;
    QVERIFY(sink->parked.tryAcquire(1, 10000));  // a frame is being shown right now
    // Called in the test thread, which is also the one that releases the view two lines below. If
    // close() waited for the delivery, the test would hang here.
    sensor->close();                               // does not wait for the view
    QCOMPARE(messages(), QStringList{t(u"设备关闭成功\n")});
    sink->release.release();
    // The loop can leave only after its blocking delivery has returned, so from this point the
    // sink has finished writing the bytes read below.
    QTRY_COMPARE(trace->count("slotStartLoopCapture", sensorThread), 2);
    // The view still saw the frame's pixels, not a buffer cleared under it.
    const QByteArray bytes = sink->imageBytesAfterPark;
    QVERIFY(!bytes.isEmpty());
    // Some pixels may be black in a real picture, so the check is on the share of zeros: a buffer
    // cleared during the wait would be zero throughout.
    QVERIFY(bytes.count('\0') < bytes.size() / 2);
}

void SensorTest::framesWithoutSizeAreCapturedButNotDelivered()
{
    sim.set_faults("palmSensorGetParameter@1=0");
    QVERIFY(openScanner());
    QTRY_VERIFY(trace->count("capture", sensorThread) >= 5);
    // The captures themselves succeeded and were traced with their result, so the missing
    // deliveries come from the size and not from failed captures.
    QVERIFY(trace->contains("palmSensorCapture nRet="));
    QCOMPARE(sink->images.load() + sink->raws.load(), 0);
}

void SensorTest::framesThatDoNotFitAreNotDelivered_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<QString>("trace");  // what the capture loop writes instead of delivering
    // The scanner claims a size its frames do not have; the frames themselves are 480 x 640.
    QTest::newRow("2000 x 640 is more than 1 MiB")
        << "palmSensorGetParameter@1=2000" << "does not fit";
    QTest::newRow("70000 x 70000 overflows int")
        << "palmSensorGetParameter@1=70000;palmSensorGetParameter@2=70000" << "does not fit";
    QTest::newRow("negative width") << "palmSensorGetParameter@1=-480" << "nRet=";
}

void SensorTest::framesThatDoNotFitAreNotDelivered()
{
    QFETCH(QString, faults);
    QFETCH(QString, trace);
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    QVERIFY(openScanner());
    // The local string named trace hides the recorder, hence this->. The capture count checked
    // next shows that the loop goes on after turning a frame down.
    QTRY_VERIFY(this->trace->contains(trace));
    QTRY_VERIFY(sim.call_count("palmSensorCapture") > 3);
    QCOMPARE(sink->images.load() + sink->raws.load(), 0);
}

// Width 481 is not a multiple of 4, while Qt assumes rows padded to 4 bytes, here 484, unless told
// the row length. With that assumption each row would start 3 bytes too late, 960 bytes by row
// 320, and the picture would slant.
void SensorTest::oddWidthFramesAreShownUndistorted()
{
    sim.set_size(481, 640);
    QVERIFY(openScanner());
    waitForFrames(2);
    sensor->close();
    // The two copies are plain members without a lock, so they are read after the loop has ended
    // and the sink has no more frames to store.
    QTRY_COMPARE(trace->count("slotStartLoopCapture", sensorThread), 2);
    const QImage image = sink->lastImage;
    const QByteArray raw = sink->lastRaw;
    QCOMPARE(image.size(), QSize(481, 640));
    QCOMPARE(raw.size(), 481 * 640);
    // Samples the first, a middle and the last column over rows from top to bottom. pixelIndex()
    // allows for the row padding of the copied image, which the raw bytes do not have.
    for (int y : {0, 1, 320, 639})
        for (int x : {0, 240, 480})
            QCOMPARE(image.pixelIndex(x, y), int(static_cast<unsigned char>(raw.at(y * 481 + x))));
    // Index 200 must map to grey level 200; the index comparison above would pass even with a
    // wrong colour table.
    QCOMPARE(qRed(image.color(200)), 200);
}

void SensorTest::failingCapturesAreSkippedSilently_data()
{
    QTest::addColumn<QString>("faults");
    QTest::newRow("no frame") << "palmSensorCapture=0";
    QTest::newRow("an error at once, as unplugged") << "palmSensorCapture=-3";
}

// The loop pauses after each failed capture, goes on as soon as captures work again, and a
// close still ends it at once.
void SensorTest::failingCapturesAreSkippedSilently()
{
    QFETCH(QString, faults);
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    QVERIFY(openScanner());
    // More than 20 attempts show that failures do not end the loop, and the missing trace line
    // below that they are passed over without a word.
    QTRY_VERIFY(sim.call_count("palmSensorCapture") > 20);
    QCOMPARE(sink->raws.load(), 0);
    QVERIFY(!trace->contains("palmSensorCapture nRet="));
    sim.clear_faults();
    waitForFrames(3);
    QCOMPARE(sim.set_faults(faults.toUtf8().constData()), 0);
    const int captures = sim.call_count("palmSensorCapture");
    // A capture begun before the plan was set may still succeed, so several more calls are awaited
    // to have the loop failing when close() comes.
    QTRY_VERIFY(sim.call_count("palmSensorCapture") > captures + 5);
    sensor->close();
    // The shorter limit of 2 seconds is part of the test: the pause after a failed capture must
    // not hold up the end of the loop for long.
    QTRY_COMPARE_WITH_TIMEOUT(trace->count("slotStartLoopCapture", sensorThread), 2, 2000);
    QCOMPARE(messages(), QStringList{t(u"设备关闭成功\n")});
}

XVPALM_TEST_MAIN(SensorTest)
#include "tst_sensor.moc"
