// The one window: form, workers, their threads and the routes between them.
#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QImage>
#include <QMainWindow>
#include <QString>

// uic makes Ui_MainWindow and the empty Ui::MainWindow derived from it.
#include "ui_mainwindow.h"

class Operate;
class QThread;
class XvBiometric;
class XvSensor;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

public slots:
    void slotRecvMsg(QString msg);
    void slotRecvImage(QImage image);
    void slotRecvRect(int *rect, int width, int height);

private:
    friend class MainWindowProbe;  // tests reach the workers and threads through it

    void waitServingDeliveries(QThread *thread);

    Ui::MainWindow *ui;
    Operate *pOperate;
    XvBiometric *pXvBiometric;
    XvSensor *pXvSensor;
    QThread *threadXvSensor;
    QThread *threadXvBiometric;
    QThread *threadOperate;
};

#endif
