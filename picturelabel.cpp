#include "picturelabel.h"

#include <QPainter>
#include <QPen>

#include <cstring>

PictureLabel::PictureLabel(QWidget *parent)
    : QLabel(parent)
{
    std::memset(palmRect, 0, sizeof(palmRect));
}

PictureLabel::~PictureLabel() = default;

void PictureLabel::setPalmRect(int *rect)
{
    std::memcpy(palmRect, rect, sizeof(palmRect));
}

void PictureLabel::getPalmRect(int *rect)
{
    std::memcpy(rect, palmRect, sizeof(palmRect));
}

void PictureLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);

    QPainter painter(this);
    QPen pen;
    pen.setColor(Qt::blue);
    pen.setWidth(1);
    painter.setPen(pen);

    int rect[8] = {0};
    getPalmRect(rect);
    for (int i = 0; i < 4; ++i) {
        painter.drawLine(rect[2 * i], rect[2 * i + 1],
                         rect[(2 * i + 2) % 8], rect[(2 * i + 3) % 8]);
    }

    // An outline is shown by one paint only: the next frame comes with its own, or with none.
    std::memset(rect, 0, sizeof(rect));
    setPalmRect(rect);
}
