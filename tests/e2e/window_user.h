// A person at XvPalm's window: moves the pointer to a widget and clicks, types into the ID field,
// copies the log pane's text, looks at the screen. Input goes through xdotool (XTEST), so the
// program sees real pointer and key events.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include "form_geometry.h"

class WindowUser
{
public:
    WindowUser(const QRect &windowOnScreen, const FormGeometry &form);

    bool click(const QString &widget, QString *error);
    // Replaces the ID field's text with `text` (empty: clears it).
    bool setId(const QString &text, QString *error);
    // The log pane's whole text, as select-all and copy give it; null on failure.
    QString copyLog(QString *error);
    // Takes the pointer off the window, so no button shows its hover look.
    bool movePointerAway(QString *error);

    QImage grabWindow() const;
    QImage grabWidget(const QString &widget) const;
    QImage grabScreen(const QRect &rect) const;
    QRect screenRect(const QString &widget) const;
    QRect windowRect(const QString &widget) const { return m_form.rect(widget); }

private:
    bool xdotool(const QStringList &arguments, QString *error);
    bool clickAt(const QPoint &screenPoint, QString *error);

    QRect m_window;
    FormGeometry m_form;
    int m_copies = 0;
};
