// The one window: form, workers, their threads and the routes between them.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QImage>
#include <QMainWindow>
#include <QString>

// uic makes Ui_MainWindow and the empty Ui::MainWindow derived from it.
#include "ui_mainwindow.h"

class Operate;
class QDeadlineTimer;
class QThread;
class XvBiometric;
class XvSensor;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // True once a teardown has left a worker thread inside a library call that did not return.
    static bool workerThreadsLeft();
    // The end of a process whose teardown left such a thread: at once, without destroying the
    // application object or the libraries' globals, which that thread may wake up and use.
    [[noreturn]] static void endProcessLeavingThreads(int exitCode);

public slots:
    void slotRecvMsg(QString msg);
    void slotRecvImage(QImage image);
    void slotRecvRect(int *rect, int width, int height);

private:
    friend class MainWindowProbe;  // tests reach the workers and threads through it

    bool waitServingDeliveries(QThread *thread, const QDeadlineTimer &deadline);

    Ui::MainWindow *ui;
    Operate *pOperate;
    XvBiometric *pXvBiometric;
    XvSensor *pXvSensor;
    QThread *threadXvSensor;
    QThread *threadXvBiometric;
    QThread *threadOperate;
};

#endif
