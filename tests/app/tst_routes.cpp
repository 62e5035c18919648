// The window's fifteen routes: which thread each call lands in, which routes block the sender,
// and that clicks queue up in the dispatcher's thread in click order. Runs without any library,
// so every operation ends at once with its own refusal.
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QTextEdit>

#include <atomic>
#include <cstring>

#include "operate.h"
#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "support/window_probe.h"
#include "xvbiometric.h"
#include "xvsensor.h"

class RoutesTest : public QObject
{
    Q_OBJECT

private slots:
    void clicksReturnAtOnceAndRunInOrderInDispatcherThread();
    void framesBlockTheSensorUntilViewAndRecognitionTookThem();
    void outlineBlocksRecognitionAndIsScaledInPlace();
    void captureStartRunsInSensorThread();
    void palmNoticeReachesDispatcherOncePerEmission();
    void messagesReachTheLogAsExactChineseText();

private:
    // Runs fn in the object's thread without waiting for it.
    template <typename Fn>
    static void post(QObject *target, Fn fn)
    {
        QMetaObject::invokeMethod(target, fn, Qt::QueuedConnection);
    }
};

void RoutesTest::clicksReturnAtOnceAndRunInOrderInDispatcherThread()
{
    TraceRecorder trace;
    MainWindow w(nullptr);
    MainWindowProbe probe(w);
    Ui::MainWindow *ui = probe.ui();
    ui->lineEdit_id->setText("1");

    // Keep the dispatcher busy: every click must wait in its queue, and the GUI must not.
    QSemaphore gate;
    post(probe.operate(), [&gate] { gate.acquire(); });

    QElapsedTimer timer;
    timer.start();
    const QList<QPushButton *> buttons = {ui->pushButton_getParam, ui->pushButton_enroll,
                                          ui->pushButton_delete,   ui->pushButton_clear,
                                          ui->pushButton_verify,   ui->pushButton_identify,
                                          ui->pushButton_close,    ui->pushButton_open};
    for (QPushButton *b : buttons)
        b->click();
    QVERIFY2(timer.elapsed() < 1000, "a click waited for the dispatcher");
    QCOMPARE(trace.count("getParam") + trace.count("add") + trace.count("slotButtonOpen"), 0);

    // Queued behind the clicks, so it runs once every click has run to its end.
    std::atomic<bool> clicksDone{false};
    post(probe.operate(), [&clicksDone] { clicksDone = true; });

    trace.clear();
    gate.release();
    QTRY_VERIFY(clicksDone.load());

    // The first trace line of each operation, in the dispatcher's thread, in click order.
    QStringList sequence;
    for (const TraceLine &line : trace.lines()) {
        if (line.thread != probe.threadOperate() || line.function == "slotRecvMsg")
            continue;
        if (sequence.isEmpty() || sequence.last() != line.function)
            sequence << line.function;
    }
    const QStringList expected = {"getParam", "add", "del", "clear", "verify", "identify",
                                  "slotButtonClose", "free", "close", "slotButtonClose",
                                  "slotButtonOpen", "loadLibrary", "open", "slotButtonOpen",
                                  "loadLibrary", "slotButtonOpen"};
    QCOMPARE(sequence, expected);
}

void RoutesTest::framesBlockTheSensorUntilViewAndRecognitionTookThem()
{
    TraceRecorder trace;
    MainWindow w(nullptr);
    MainWindowProbe probe(w);
    XvSensor *sensor = probe.sensor();

    static unsigned char frame[64 * 48];
    std::memset(frame, 128, sizeof(frame));
    std::atomic<int> viewLinesAfterImage{-1};
    std::atomic<int> intakeLinesAfterRaw{-1};
    post(sensor, [&, sensor] {
        QImage image(frame, 64, 48, 64, QImage::Format_Indexed8);
        emit sensor->signalSendImage(image);
        viewLinesAfterImage = trace.count("slotRecvImage", QCoreApplication::instance()->thread());
        emit sensor->signalSendImageEx(frame, 64, 48);
        intakeLinesAfterRaw = trace.count("slotRecvImage", probe.threadXvBiometric());
    });
    QTRY_VERIFY(intakeLinesAfterRaw.load() >= 0);
    QCOMPARE(viewLinesAfterImage.load(), 2);  // the view's slot had finished when the emit returned
    QCOMPARE(intakeLinesAfterRaw.load(), 1);  // and so had frame intake, in its own thread
    QVERIFY(!probe.ui()->label_palm_image->pixmap(Qt::ReturnByValue).isNull());
}

void RoutesTest::outlineBlocksRecognitionAndIsScaledInPlace()
{
    MainWindow w(nullptr);
    MainWindowProbe probe(w);
    probe.ui()->label_palm_image->setFixedSize(480, 640);
    XvBiometric *biometric = probe.biometric();

    static int rect[8];
    std::atomic<bool> done{false};
    post(biometric, [&, biometric] {
        const int frameRect[8] = {240, 320, 480, 320, 480, 640, 240, 640};
        std::memcpy(rect, frameRect, sizeof(rect));
        emit biometric->signalSendRect(rect, 240, 320);
        done = true;
    });
    QTRY_VERIFY(done.load());
    // Scaled to label pixels before the emit returned: 480/240 = 2 and 640/320 = 2.
    QCOMPARE(QVector<int>(rect, rect + 8), QVector<int>({480, 640, 960, 640, 960, 1280, 480, 1280}));
}

void RoutesTest::captureStartRunsInSensorThread()
{
    TraceRecorder trace;
    MainWindow w(nullptr);
    MainWindowProbe probe(w);
    XvSensor *sensor = probe.sensor();
    post(probe.operate(), [sensor] { emit sensor->signalStartLoopCapture(); });
    // No scanner is open, so the loop ends at once: its two lines, in the sensor's thread.
    QTRY_COMPARE(trace.count("slotStartLoopCapture", probe.threadXvSensor()), 2);
    QCOMPARE(trace.count("slotStartLoopCapture"), 2);
}

void RoutesTest::palmNoticeReachesDispatcherOncePerEmission()
{
    TraceRecorder trace;
    MainWindow w(nullptr);
    MainWindowProbe probe(w);
    XvBiometric *biometric = probe.biometric();

    // The route is unique: a second identical connection is refused.
    QVERIFY(!QObject::connect(biometric, SIGNAL(signalSendExtractSuccess()), probe.operate(),
                              SLOT(slotRecvExtractSuccess()), Qt::UniqueConnection));
    post(biometric, [biometric] {
        emit biometric->signalSendExtractSuccess();
        emit biometric->signalSendExtractSuccess();
    });
    // Each notice becomes one parameter write, which with no scanner open reports so.
    QTRY_COMPARE(trace.count("setParam", probe.threadOperate()), 2);
    QTRY_COMPARE(probe.ui()->textEdit->toPlainText().count(QString::fromUtf16(u"设备未打开,请先打开设备")), 2);
}

void RoutesTest::messagesReachTheLogAsExactChineseText()
{
    MainWindow w(nullptr);
    MainWindowProbe probe(w);
    probe.ui()->pushButton_clear->click();
    probe.ui()->pushButton_close->click();
    const QString expected = QString::fromUtf16(u"软件运行信息提示\n"
                                                u"算法未初始化,请先初始化算法\n\n"
                                                u"算法未初始化,请先初始化算法\n"
                                                u"设备未打开,请先打开设备\n");
    QTRY_COMPARE(probe.ui()->textEdit->toPlainText(), expected);
}

XVPALM_TEST_MAIN(RoutesTest)
#include "tst_routes.moc"
