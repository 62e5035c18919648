#include <QApplication>

#include "mainwindow.h"

int main(int argc, char **argv)
{
    // Must precede the application object to take effect.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication a(argc, argv);
    MainWindow w(nullptr);
    w.show();
    return a.exec();
}
