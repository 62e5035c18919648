// What the live image area shows, measured on a screenshot of it.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

struct PalmViewMeasures {
    double placeholderShare = 0; // the label's green background, rgb(25, 237, 161)
    double greyShare = 0;        // pixels with red = green = blue
    double brightShare = 0;      // grey pixels of 110 or more: lit skin
    double darkShare = 0;        // grey pixels under 50: background
    int outlinePixels = 0;       // the outline's blue, but for the label's origin pixel
    QRect outlineBox;            // bounding box of the blue pixels
    double meanInsideOutline = 0; // mean grey inside outlineBox
    double meanOutsideOutline = 0;
};

PalmViewMeasures measurePalmView(const QImage &view);

inline const QColor kPlaceholderGreen(25, 237, 161);
