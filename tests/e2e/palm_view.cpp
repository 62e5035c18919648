/*
 * Measures a screenshot in two passes over its pixels. The first counts colour classes and grows a
 * box around the blue outline; the second needs that finished box to average the grey inside and
 * outside it. Without outline pixels the second pass is skipped, and the box and both means keep
 * their defaults.
 */
#include "palm_view.h"

#include <cstdlib>

namespace {

bool near(int a, int b, int tolerance)
{
    return std::abs(a - b) <= tolerance;
}

bool isOutline(QRgb p)
{
    // Neither a grey pixel nor the placeholder, whose blue is 161, can pass these limits.
    return qBlue(p) >= 180 && qRed(p) <= 60 && qGreen(p) <= 60;
}

bool isGrey(QRgb p)
{
    return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
}

} // namespace

PalmViewMeasures measurePalmView(const QImage &view)
{
    PalmViewMeasures m;
    // In this format each pixel is one 32-bit QRgb, which the scan line casts below rely on.
    const QImage image = view.convertToFormat(QImage::Format_RGB32);
    const int total = image.width() * image.height();
    if (total == 0)
        return m;

    int placeholder = 0, grey = 0, bright = 0, dark = 0;
    // Inverted start values: the first outline pixel replaces all four.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = row[x];
            if (near(qRed(p), kPlaceholderGreen.red(), 2) && near(qGreen(p), kPlaceholderGreen.green(), 2)
                && near(qBlue(p), kPlaceholderGreen.blue(), 2))
                ++placeholder;
            if (isGrey(p)) {
                ++grey;
                // Greys from 50 to 109 count as neither bright nor dark.
                bright += qRed(p) >= 110 ? 1 : 0;
                dark += qRed(p) < 50 ? 1 : 0;
            }
            // A consumed outline is still painted, as four zero-length lines at the origin.
            if (isOutline(p) && (x != 0 || y != 0)) {
                ++m.outlinePixels;
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    m.placeholderShare = double(placeholder) / total;
    m.greyShare = double(grey) / total;
    m.brightShare = double(bright) / total;
    m.darkShare = double(dark) / total;
    if (m.outlinePixels == 0)
        return m;

    // Both corners belong to the rectangle, so a single blue pixel gives a 1 x 1 box.
    m.outlineBox = QRect(QPoint(left, top), QPoint(right, bottom));
    qint64 inside = 0, outside = 0;
    int insideCount = 0, outsideCount = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (!isGrey(row[x]))
                continue;
            if (m.outlineBox.contains(x, y)) {
                inside += qRed(row[x]);
                ++insideCount;
            } else {
                outside += qRed(row[x]);
                ++outsideCount;
            }
        }
    }
    m.meanInsideOutline = insideCount ? double(inside) / insideCount : 0;
    m.meanOutsideOutline = outsideCount ? double(outside) / outsideCount : 0;
    return m;
}
