// The palm operations end to end in the real window, with the simulated scanner providing the
// palms and our engine recognising them: enrol one person, recognise them, refuse another.
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>

#include <atomic>

#include "support/engine_control.h"
#include "support/sim_control.h"
#include "support/test_main.h"
#include "support/trace_recorder.h"
#include "support/window_probe.h"
#include "xvbiometric.h"
#include "xvsensor.h"

static QString t(const char16_t *text)
{
    return QString::fromUtf16(text);
}

class PalmFlowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enrolledPersonIsRecognisedAndAnotherIsNot();
    void firstOpenEnrolsAtTheScannersSize_data();
    void firstOpenEnrolsAtTheScannersSize();
    void scannerSizeTheEngineCannotTakeFailsItsStartUp();
    void eachPalmFrameNotifiesTheScannerOnce();
    void noticesEndWhileOutlinesGoOn();
    void framesAreTakenInBeforeTheEngineStarts();
    void clicksDuringAnEnrolmentRunAfterIt();
    void thousandOpenCloseCyclesEachSucceed();

private:
    // Every message line of both workers, in emission order.
    QStringList messages() const;
    int messageCount() const;
    QStringList messagesSince(int first) const;
    void openScanner();
    // Clicks and waits until `lines` further messages have arrived; returns them.
    QStringList click(QPushButton *button, int lines, int timeoutMs = 40000);

    SimControl sim;
    EngineControl engine;
    MainWindow *window = nullptr;
    Ui::MainWindow *ui = nullptr;
    mutable QMutex mutex;
    QStringList log;
    std::atomic<int> notices{0};
    TraceRecorder *quiet = nullptr;  // keeps the trace out of the test's output
};

void PalmFlowTest::init()
{
    sim = SimControl::fromPreloaded();
    engine = EngineControl::fromPreloaded();
    QVERIFY(sim.complete() && engine.complete());
    sim.reset();
    sim.set_fps(30);
    sim.set_source("subject:101");
    engine.clear_faults();
    engine.DBClear(nullptr);
    log.clear();
    notices = 0;
    quiet = new TraceRecorder;
    window = new MainWindow(nullptr);
    MainWindowProbe probe(*window);
    ui = probe.ui();
    auto record = [this](const QString &msg) {
        QMutexLocker locker(&mutex);
        log << msg;
    };
    connect(probe.sensor(), &XvSensor::signalSendMsg, probe.sensor(), record, Qt::DirectConnection);
    connect(probe.biometric(), &XvBiometric::signalSendMsg, probe.biometric(), record,
            Qt::DirectConnection);
    connect(probe.biometric(), &XvBiometric::signalSendExtractSuccess, probe.biometric(),
            [this] { ++notices; }, Qt::DirectConnection);
    window->show();
}

void PalmFlowTest::cleanup()
{
    delete window;
    window = nullptr;
    delete quiet;
    quiet = nullptr;
    sim.reset();
    engine.clear_faults();
}

QStringList PalmFlowTest::messages() const
{
    return messagesSince(0);
}

int PalmFlowTest::messageCount() const
{
    QMutexLocker locker(&mutex);
    return log.size();
}

// A copy of its own, never shared with the list the workers append to: QList tells that it is
// no longer shared from a relaxed load, which orders nothing against this thread's reads.
QStringList PalmFlowTest::messagesSince(int first) const
{
    QMutexLocker locker(&mutex);
    QStringList copy = log.mid(first);  // the whole list itself when first is 0
    copy.detach();
    return copy;
}

QStringList PalmFlowTest::click(QPushButton *button, int lines, int timeoutMs)
{
    const int first = messageCount();
    button->click();
    if (!QTest::qWaitFor([&] { return messageCount() >= first + lines; }, timeoutMs))
        qWarning("timed out waiting for %d message lines", lines);
    return messagesSince(first);
}

void PalmFlowTest::openScanner()
{
    const QStringList lines = click(ui->pushButton_open, 7);
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.last(), t(u"算法初始化成功\n"));
}

static int scoreOf(const QString &line)
{
    const QRegularExpressionMatch m = QRegularExpression("score:(\\d+)").match(line);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

void PalmFlowTest::enrolledPersonIsRecognisedAndAnotherIsNot()
{
    openScanner();
    ui->lineEdit_id->setText("1");
    const QStringList enrolment = click(ui->pushButton_enroll, 5);
    QCOMPARE(enrolment, QStringList({t(u"提取第1个模板成功"), t(u"提取第2个模板成功"),
                                     t(u"提取第3个模板成功"), t(u"模板合成成功"),
                                     t(u"ID:1 登记模板成功!\n")}));

    QStringList lines = click(ui->pushButton_verify, 2);
    QCOMPARE(lines.value(0), t(u"提取模板成功"));
    QVERIFY2(lines.value(1).startsWith(t(u"1:1比对ID:1成功,score:")), qPrintable(lines.value(1)));
    QVERIFY(scoreOf(lines.value(1)) >= 576);

    ui->lineEdit_id->clear();
    lines = click(ui->pushButton_verify, 2);
    QVERIFY2(lines.value(1).startsWith(t(u"1:1比对最后一个登记模板成功,score:")),
             qPrintable(lines.value(1)));

    lines = click(ui->pushButton_identify, 2);
    QVERIFY2(lines.value(1).startsWith(t(u"1:N比对成功,id:1,score:")), qPrintable(lines.value(1)));

    // Somebody else holds a palm over the scanner.
    QVERIFY(sim.showAndWait(202));
    ui->lineEdit_id->setText("1");
    lines = click(ui->pushButton_verify, 2);
    QVERIFY2(lines.value(1).startsWith(t(u"1:1比对ID:1失败,score:")), qPrintable(lines.value(1)));
    ui->lineEdit_id->clear();
    lines = click(ui->pushButton_verify, 2);
    QVERIFY2(lines.value(1).startsWith(t(u"1:1比对最后一个登记模板失败,score:")),
             qPrintable(lines.value(1)));
    lines = click(ui->pushButton_identify, 2);
    QVERIFY2(lines.value(1).startsWith(t(u"1:N比对失败,score:")), qPrintable(lines.value(1)));

    // Deleting and clearing leave the last enrolled template for verification without an ID.
    ui->lineEdit_id->setText("1");
    QCOMPARE(click(ui->pushButton_delete, 1), QStringList{t(u"ID:1删除成功\n")});
    QCOMPARE(click(ui->pushButton_clear, 1), QStringList{t(u"数据清空成功\n")});
    QVERIFY(sim.showAndWait(101));
    ui->lineEdit_id->clear();
    lines = click(ui->pushButton_verify, 2);
    QVERIFY2(lines.value(1).startsWith(t(u"1:1比对最后一个登记模板成功,score:")),
             qPrintable(lines.value(1)));
}

void PalmFlowTest::firstOpenEnrolsAtTheScannersSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("640 x 480") << 640 << 480;
    QTest::newRow("1024 x 1024, the whole frame buffer") << 1024 << 1024;
}

// The service learns the frame size only when it starts, which "open" does before the first
// frame has been taken in: it must be the scanner's size, or no palm is ever found.
void PalmFlowTest::firstOpenEnrolsAtTheScannersSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QCOMPARE(sim.set_size(width, height), 0);
    const QStringList lines = click(ui->pushButton_open, 7);
    QCOMPARE(lines.value(4), t(u"图片宽:%1 高:%2").arg(width).arg(height));
    QCOMPARE(lines.value(6), t(u"算法初始化成功\n"));
    ui->lineEdit_id->setText("3");
    // The engine may refuse to merge the templates of an awkward pose (as different palms); the
    // palm is then presented anew. Started at another size, it finds no palm at all.
    QStringList enrolment;
    for (int attempt = 0; attempt < 3 && !enrolment.contains(t(u"ID:3 登记模板成功!\n")); ++attempt) {
        if (attempt > 0)
            QVERIFY(sim.showAndWait(101));
        const int first = messageCount();
        ui->pushButton_enroll->click();
        // Every line that ends an enrolment, and only those, ends with a line feed.
        QVERIFY(QTest::qWaitFor([&] {
            enrolment = messagesSince(first);
            return !enrolment.isEmpty() && enrolment.last().endsWith('\n');
        }, 40000));
        QCOMPARE(enrolment.value(0), t(u"提取第1个模板成功"));
    }
    QCOMPARE(enrolment.value(4), t(u"ID:3 登记模板成功!\n"));
    const QStringList verified = click(ui->pushButton_verify, 2);
    QVERIFY2(verified.value(1).startsWith(t(u"1:1比对ID:3成功,score:")), qPrintable(verified.value(1)));
}

// A scanner that reports no width delivers no frame: the start-up says so rather than start the
// engine at a size no frame has.
void PalmFlowTest::scannerSizeTheEngineCannotTakeFailsItsStartUp()
{
    QCOMPARE(sim.set_faults("palmSensorGetParameter@1=0"), 0);
    const QStringList lines = click(ui->pushButton_open, 7);
    QCOMPARE(lines.value(4), t(u"图片宽:0 高:640"));
    QCOMPARE(lines.value(6), t(u"算法初始化失败,error code:-102\n"));
}

// What the window does before it ends the dispatcher's thread: the frames still taken in give
// their outline but post no notice any more.
void PalmFlowTest::noticesEndWhileOutlinesGoOn()
{
    MainWindowProbe probe(*window);
    std::atomic<int> outlines{0};
    connect(probe.biometric(), &XvBiometric::signalSendRect, probe.biometric(),
            [&outlines](int *, int, int) { ++outlines; }, Qt::DirectConnection);
    openScanner();
    QTRY_VERIFY_WITH_TIMEOUT(notices.load() >= 3, 20000);
    probe.biometric()->stopNotices();
    const int noticesAtStop = notices.load(), outlinesAtStop = outlines.load();
    QTRY_VERIFY_WITH_TIMEOUT(outlines.load() >= outlinesAtStop + 10, 20000);
    QCOMPARE(notices.load(), noticesAtStop);
    click(ui->pushButton_close, 2);
}

void PalmFlowTest::eachPalmFrameNotifiesTheScannerOnce()
{
    const int before = sim.notice_count();
    openScanner();
    QTRY_VERIFY_WITH_TIMEOUT(notices.load() >= 10, 20000);
    click(ui->pushButton_close, 2);
    // Every palm found became exactly one parameter write: accepted silently while the scanner
    // was open, refused as "not open" for notices still queued when "close" had run.
    const QString notOpen = t(u"设备未打开,请先打开设备\n");
    QTRY_COMPARE(sim.notice_count() - before + messages().count(notOpen), notices.load());
    for (const QString &line : messages())
        QVERIFY(!line.contains(t(u"通知设备")));
}

void PalmFlowTest::framesAreTakenInBeforeTheEngineStarts()
{
    TraceRecorder trace;
    engine.set_faults("XvPalmServiceInit=-8");
    const QStringList lines = click(ui->pushButton_open, 7);
    QCOMPARE(lines.last(), t(u"算法初始化失败,error code:-8\n"));
    MainWindowProbe probe(*window);
    QTRY_VERIFY(trace.count("slotRecvImage", probe.threadXvBiometric()) >= 10);
    QCOMPARE(notices.load(), 0);  // taken in, but nobody looked for a palm

    // "open" again: the scanner is open already, the engine starts now and finds the palm.
    engine.clear_faults();
    const QStringList again = click(ui->pushButton_open, 3);
    QCOMPARE(again.value(0), t(u"采集器已打开！"));
    QCOMPARE(again.value(2), t(u"算法初始化成功\n"));
    QTRY_VERIFY_WITH_TIMEOUT(notices.load() > 0, 20000);
}

void PalmFlowTest::clicksDuringAnEnrolmentRunAfterIt()
{
    openScanner();
    QVERIFY(sim.showAndWait(0));  // the newest frame is an empty one by now
    ui->lineEdit_id->setText("5");
    const int first = messageCount();
    ui->pushButton_enroll->click();
    ui->pushButton_getParam->click();
    ui->pushButton_clear->click();
    QTRY_VERIFY_WITH_TIMEOUT(messageCount() >= first + 6, 30000);
    const QStringList lines = messagesSince(first);
    QCOMPARE(lines.value(0), t(u"10秒超时登记失败\n"));
    QVERIFY(lines.value(1).startsWith(t(u"图片宽:")));
    QCOMPARE(lines.value(5), t(u"数据清空成功\n"));
}

void PalmFlowTest::thousandOpenCloseCyclesEachSucceed()
{
    constexpr int cycles = 1000;
    sim.set_fps(0);
    // No palm: a palm found just before a close would be noticed to the scanner after it, and
    // be refused with its own line ("设备未打开,请先打开设备"), as designed but not a cycle's.
    sim.set_source("none");
    for (int i = 0; i < cycles; ++i) {
        ui->pushButton_open->click();
        ui->pushButton_close->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(messages().count(t(u"设备关闭成功\n")) == cycles, 300000);
    // Every cycle said exactly what a clean open and close say, and nothing else was said.
    const QStringList lines = messages();
    const QStringList perCycle = {
        t(u"采集库SDK版本号 Version:") + sim.versionText(), t(u"设备初始化成功"),
        t(u"找到1采集设备！"), t(u"采集设备打开成功！"), t(u"图片宽:480 高:640"),
        lines.value(5), t(u"算法初始化成功\n"), t(u"算法释放成功"), t(u"设备关闭成功\n")};
    QVERIFY(lines.value(5).startsWith(t(u"算法版日期:")));
    // Line by line first, so that a stray line is shown where it came.
    for (int i = 0; i < lines.size(); ++i)
        QCOMPARE(lines.at(i), perCycle.at(i % perCycle.size()));
    QCOMPARE(lines.size(), cycles * perCycle.size());
    QCOMPARE(sim.call_count("palmSensorInit"), cycles);
}

XVPALM_TEST_MAIN(PalmFlowTest)
#include "tst_palm_flow.moc"
