#include "mainwindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QMetaType>
#include <QPixmap>
#include <QTextCursor>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "operate.h"
#include "xvbiometric.h"
#include "xvglobaldef.h"
#include "xvsensor.h"

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    XV_TRACE();

    // The raw frame and the palm rectangle cross threads as pointers over blocking routes.
    qRegisterMetaType<unsigned char *>("unsigned char*");
    qRegisterMetaType<int *>("int*");

    pOperate = new Operate(nullptr);
    pXvBiometric = new XvBiometric(nullptr);
    pXvSensor = new XvSensor(nullptr);
    pXvBiometric->setEditId(ui->lineEdit_id);
    pOperate->setObjects(pXvBiometric, pXvSensor);
    XV_TRACE();

    connect(ui->pushButton_open, SIGNAL(clicked()), pOperate, SLOT(slotButtonOpen()));
    connect(ui->pushButton_close, SIGNAL(clicked()), pOperate, SLOT(slotButtonClose()));
    connect(ui->pushButton_enroll, SIGNAL(clicked()), pOperate, SLOT(slotButtonEnroll()));
    connect(ui->pushButton_delete, SIGNAL(clicked()), pOperate, SLOT(slotButtonDelete()));
    connect(ui->pushButton_clear, SIGNAL(clicked()), pOperate, SLOT(slotButtonClear()));
    connect(ui->pushButton_verify, SIGNAL(clicked()), pOperate, SLOT(slotButtonVerify()));
    connect(ui->pushButton_identify, SIGNAL(clicked()), pOperate, SLOT(slotButtonIdentify()));
    connect(ui->pushButton_getParam, SIGNAL(clicked()), pOperate, SLOT(slotButtonGetParam()));
    connect(pXvSensor, SIGNAL(signalStartLoopCapture()), pXvSensor, SLOT(slotStartLoopCapture()));
    connect(pXvSensor, SIGNAL(signalSendMsg(QString)), this, SLOT(slotRecvMsg(QString)));
    connect(pXvSensor, SIGNAL(signalSendImage(QImage)), this, SLOT(slotRecvImage(QImage)),
            Qt::BlockingQueuedConnection);
    connect(pXvSensor, SIGNAL(signalSendImageEx(unsigned char*,int,int)), pXvBiometric,
            SLOT(slotRecvImage(unsigned char*,int,int)), Qt::BlockingQueuedConnection);
    connect(pXvBiometric, SIGNAL(signalSendExtractSuccess()), pOperate,
            SLOT(slotRecvExtractSuccess()), Qt::UniqueConnection);
    connect(pXvBiometric, SIGNAL(signalSendMsg(QString)), this, SLOT(slotRecvMsg(QString)));
    connect(pXvBiometric, SIGNAL(signalSendRect(int*,int,int)), this,
            SLOT(slotRecvRect(int*,int,int)), Qt::BlockingQueuedConnection);
    XV_TRACE();

    threadXvSensor = new QThread(nullptr);
    pXvSensor->moveToThread(threadXvSensor);
    threadXvSensor->start(QThread::InheritPriority);

    threadXvBiometric = new QThread(nullptr);
    pXvBiometric->moveToThread(threadXvBiometric);
    threadXvBiometric->start(QThread::InheritPriority);

    threadOperate = new QThread(nullptr);
    pOperate->moveToThread(threadOperate);
    threadOperate->start(QThread::InheritPriority);
    XV_TRACE();
}

namespace {

// How long closing the window waits for the worker threads in all; once that is up, each thread
// still to be waited for gets a short grace (docs/deviations.md).
constexpr int kTeardownWaitMs = 3000;
constexpr int kTeardownGraceMs = 250;

std::atomic<bool> g_workerThreadsLeft{false};

}  // namespace

// Shutting down must end whatever runs. Three things could keep a worker thread from finishing
// once this thread has left its event loop:
//  - a running capture loop ends only when the scanner handle is cleared, not on quit();
//  - the loop's frames (and the recognition thread's palm outlines) are handed to this window
//    over blocking routes, and nothing serves them here any more;
//  - a dispatcher operation may wait for the recognition lock while frame intake, holding it,
//    waits for this window to take an outline; an enrolment may also wait for a palm for tens
//    of seconds.
// So the teardown first asks the capture loop to stop (without closing the scanner) and the palm
// operations to stop waiting for a palm, and every wait for a thread keeps delivering the calls
// that worker threads have posted to this window, so a blocked delivery always completes. The
// slots do nothing once the form record is gone.
// A call into a library that never returns (a driver or engine that hangs) would still keep a
// thread, and the process, alive: the waits are bounded, a thread still running then is left,
// and so are the workers, which it may still use (see workerThreadsLeft()).
MainWindow::~MainWindow()
{
    const QDeadlineTimer deadline(kTeardownWaitMs);
    XV_TRACE();
    pXvSensor->stopCapture();
    pXvBiometric->stopWaiting();
    pXvBiometric->stopNotices();

    XV_TRACE();
    delete ui;
    ui = nullptr;
    // In the order the routes need: the capture loop hands frames to frame intake, so the
    // recognition thread is ended last.
    struct WorkerThread {
        QThread *&thread;
        const char *name;
    };
    bool left = false;
    for (const WorkerThread &worker : {WorkerThread{threadOperate, "threadOperate"},
                                       WorkerThread{threadXvSensor, "threadXvSensor"},
                                       WorkerThread{threadXvBiometric, "threadXvBiometric"}}) {
        XV_TRACE();
        worker.thread->quit();
        XV_TRACE();
        if (!waitServingDeliveries(worker.thread, deadline)) {
            XV_TRACE() << QString("%1 left running: not finished within %2 ms, held up by a "
                                  "library call that has not returned")
                              .arg(QString::fromLatin1(worker.name))
                              .arg(kTeardownWaitMs);
            left = true;
            continue;
        }
        XV_TRACE();
        delete worker.thread;
        worker.thread = nullptr;
    }
    XV_TRACE();
    if (left) {
        g_workerThreadsLeft = true;
        XV_TRACE() << "workers not freed: a thread left running may still use them";
        return;
    }
    delete pXvBiometric;
    pXvBiometric = nullptr;
    delete pXvSensor;
    pXvSensor = nullptr;
    delete pOperate;
    pOperate = nullptr;
}

// False when the thread is still running at the deadline (or, once that has passed, after a
// short grace of its own).
bool MainWindow::waitServingDeliveries(QThread *thread, const QDeadlineTimer &deadline)
{
    const QDeadlineTimer grace(kTeardownGraceMs);
    while (!thread->wait(5)) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (deadline.hasExpired() && grace.hasExpired())
            return false;
    }
    return true;
}

bool MainWindow::workerThreadsLeft()
{
    return g_workerThreadsLeft.load();
}

void MainWindow::endProcessLeavingThreads(int exitCode)
{
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void MainWindow::slotRecvMsg(QString msg)
{
    XV_TRACE();
    if (!ui)
        return;
    QTextCursor cursor = ui->textEdit->textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor, 1);
    ui->textEdit->setTextCursor(cursor);
    ui->textEdit->append(msg);
    XV_TRACE();
}

void MainWindow::slotRecvImage(QImage image)
{
    XV_TRACE();
    if (!ui)
        return;
    const int height = ui->label_palm_image->height();
    const int width = ui->label_palm_image->width();
    const QPixmap pixmap = QPixmap::fromImage(image, Qt::AutoColor)
                               .scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    ui->label_palm_image->setPixmap(pixmap);
    XV_TRACE();
}

void MainWindow::slotRecvRect(int *rect, int width, int height)
{
    // A frame without width or height has no scale to map from: the outline is ignored.
    if (rect == nullptr || !ui || width <= 0 || height <= 0)
        return;
    const float xZoom = static_cast<float>(ui->label_palm_image->width()) / width;
    const float yZoom = static_cast<float>(ui->label_palm_image->height()) / height;
    for (int i = 0; i < 4; ++i) {
        rect[2 * i] = static_cast<int>(rect[2 * i] * xZoom);
        rect[2 * i + 1] = static_cast<int>(rect[2 * i + 1] * yZoom);
    }
    ui->label_palm_image->setPalmRect(rect);
    ui->label_palm_image->update();
}
