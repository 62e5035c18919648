// Where each widget of XvPalm's window lies, from the window's own form: the same form laid out
// at the real window's size, by the same Qt, style and fonts on the same display, puts every
// widget where the real window has it.
#pragma once

#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>

class FormGeometry
{
public:
    static FormGeometry layOut(const QSize &windowSize);

    // The widget's rectangle inside the window; empty for an unknown name.
    QRect rect(const QString &objectName) const { return m_rects.value(objectName); }
    QPoint centre(const QString &objectName) const { return rect(objectName).center(); }

private:
    QHash<QString, QRect> m_rects;
};
