#include <QApplication>

#include "mainwindow.h"

int main(int argc, char **argv)
{
    // Must precede the application object to take effect (docs/deviations.md).
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication a(argc, argv);
    int exitCode = 0;
    {
        MainWindow w(nullptr);
        w.show();
        exitCode = a.exec();
    }
    if (MainWindow::workerThreadsLeft())
        MainWindow::endProcessLeavingThreads(exitCode);
    return exitCode;
}
