/*
 * Lays the form out in a throwaway window and copies the rectangles of its visible, named widgets,
 * so the result outlives them.
 */
#include "form_geometry.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include "ui_mainwindow.h"

FormGeometry FormGeometry::layOut(const QSize &windowSize)
{
    QMainWindow window;
    Ui_MainWindow form;
    form.setupUi(&window);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(windowSize);
    window.show(); // lays the form out without mapping a window on the display
    QApplication::processEvents();

    FormGeometry geometry;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty() || !widget->isVisible())
            continue;
        // A widget's own position is relative to its parent, so nested ones must be mapped to the
        // window.
        geometry.m_rects.insert(widget->objectName(),
                                QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()));
    }
    return geometry;
}
