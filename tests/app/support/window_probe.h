// Reaches the main window's form, workers and threads for tests.
#pragma once

#include "mainwindow.h"

// Holds a reference, so the window must outlive the probe. Each pointer is read from the window at
// the call, so it is the one the window holds at that moment.
class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow &window) : w(window) {}
    Ui::MainWindow *ui() const { return w.ui; }
    Operate *operate() const { return w.pOperate; }
    XvBiometric *biometric() const { return w.pXvBiometric; }
    XvSensor *sensor() const { return w.pXvSensor; }
    QThread *threadOperate() const { return w.threadOperate; }
    QThread *threadXvSensor() const { return w.threadXvSensor; }
    QThread *threadXvBiometric() const { return w.threadXvBiometric; }

private:
    MainWindow &w;
};
