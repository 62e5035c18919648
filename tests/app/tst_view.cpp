// The live view: frames stretched over the image label, palm outlines scaled to it and drawn
// by one paint only, and the log pane that follows its newest line.
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

#include "picturelabel.h"
#include "support/test_main.h"
#include "support/window_probe.h"

namespace {

// Compares red, green and blue only; the mask drops the alpha byte, which may differ between image
// formats.
int countPixels(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                ++n;
    return n;
}

// A consumed (all-zero) outline is still drawn, as zero-length lines on the label's origin.
int countOutlinePixels(const QImage &image)
{
    // A blue pixel at (0, 0) is taken off the count, so a consumed outline gives 0 while a real
    // one still gives hundreds.
    const bool origin = (image.pixel(0, 0) & 0xffffff) == (qRgb(0, 0, 255) & 0xffffff);
    return countPixels(image, qRgb(0, 0, 255)) - (origin ? 1 : 0);
}

// Builds an evenly grey frame. The table maps each index to the same grey level, so filling with
// 90 gives qRgb(90, 90, 90).
QImage greyFrame(int width, int height, int level)
{
    QImage frame(width, height, QImage::Format_Indexed8);
    QVector<QRgb> table;
    for (int i = 0; i < 256; ++i)
        table << qRgb(i, i, i);
    frame.setColorTable(table);
    frame.fill(level);
    return frame;
}

// The colour the label shows before its first frame; any of it left afterwards means the frame
// does not cover the label.
const QRgb kLabelGreen = qRgb(25, 237, 161);
const QRgb kOutlineBlue = qRgb(0, 0, 255);

}  // namespace

class ViewTest : public QObject
{
    Q_OBJECT

private slots:
    void outlineIsScaledFromFrameToLabel_data();
    void outlineIsScaledFromFrameToLabel();
    void outlineIsDrawnByOnePaintOnly();
    void newerOutlineReplacesOneNotYetPainted();
    void frameCoversTheWholeLabel_data();
    void frameCoversTheWholeLabel();
    void logJumpsToItsNewestLine();
};

void ViewTest::outlineIsScaledFromFrameToLabel_data()
{
    QTest::addColumn<QSize>("label");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QVector<int>>("rect");
    QTest::addColumn<QVector<int>>("scaled");  // empty: the outline is ignored
    const QVector<int> r = {100, 100, 200, 100, 200, 200, 100, 200};
    // x: 100 * 500 / 300 = 166.7 becomes 166 and 200 gives 333; y keeps its value as both heights
    // are 300.
    QTest::newRow("500 over 300 truncates") << QSize(500, 300) << QSize(300, 300) << r
                                            << QVector<int>({166, 100, 333, 100, 333, 200, 166, 200});
    QTest::newRow("same size") << QSize(480, 640) << QSize(480, 640) << r << r;
    // The axes scale separately: x 100 * 480 / 640 = 75, y 100 * 640 / 480 = 133.
    QTest::newRow("landscape frame on portrait label")
        << QSize(480, 640) << QSize(640, 480) << r
        << QVector<int>({75, 133, 150, 133, 150, 266, 75, 266});
    // -100 * 500 / 300 is -166.7 and becomes -166; rounding down would give -167.
    QTest::newRow("negative coordinates truncate toward zero")
        << QSize(500, 300) << QSize(300, 300) << QVector<int>({-100, -1, 0, 0, 0, 0, 0, 0})
        << QVector<int>({-166, -1, 0, 0, 0, 0, 0, 0});
    // A zero size would be a divisor in the scaling, so such an outline is ignored.
    QTest::newRow("zero frame width") << QSize(480, 640) << QSize(0, 640) << r << QVector<int>();
    QTest::newRow("zero frame height") << QSize(480, 640) << QSize(480, 0) << r << QVector<int>();
}

void ViewTest::outlineIsScaledFromFrameToLabel()
{
    QFETCH(QSize, label);
    QFETCH(QSize, frame);
    QFETCH(QVector<int>, rect);
    QFETCH(QVector<int>, scaled);
    MainWindow w(nullptr);
    PictureLabel *image = MainWindowProbe(w).ui()->label_palm_image;
    image->setFixedSize(label);

    // A copy, because the slot scales the numbers in place and the fetched row is needed for
    // comparison.
    QVector<int> values = rect;
    w.slotRecvRect(values.data(), frame.width(), frame.height());
    int stored[8];
    image->getPalmRect(stored);
    if (scaled.isEmpty()) {
        QCOMPARE(values, rect);  // untouched, and nothing handed to the label
        // A new label holds eight zeros, so zeros here mean that nothing was stored.
        QCOMPARE(QVector<int>(stored, stored + 8), QVector<int>(8, 0));
    } else {
        QCOMPARE(values, scaled);  // scaled in place, for the caller to see
        QCOMPARE(QVector<int>(stored, stored + 8), scaled);
    }
}

void ViewTest::outlineIsDrawnByOnePaintOnly()
{
    MainWindow w(nullptr);
    PictureLabel *image = MainWindowProbe(w).ui()->label_palm_image;
    image->setFixedSize(480, 640);
    // A black frame of the label's own size: blue can then come only from the outline, and
    // coordinates stay unscaled.
    w.slotRecvImage(greyFrame(480, 640, 0));

    int rect[8] = {100, 100, 300, 120, 280, 400, 90, 380};
    w.slotRecvRect(rect, 480, 640);
    // grab() paints the label, and that paint uses up the outline.
    const QImage first = image->grab().toImage();
    QVERIFY2(countPixels(first, kOutlineBlue) > 400, "the outline is missing");
    // The edge runs from (100, 100) to (300, 120), so its middle is (200, 110).
    QCOMPARE(first.pixel(200, 110) & 0xffffff, kOutlineBlue & 0xffffff);  // on edge 0 -> 1

    const QImage second = image->grab().toImage();
    QCOMPARE(countOutlinePixels(second), 0);

    // A null outline changes nothing.
    w.slotRecvRect(nullptr, 480, 640);
    QCOMPARE(countOutlinePixels(image->grab().toImage()), 0);
}

void ViewTest::newerOutlineReplacesOneNotYetPainted()
{
    MainWindow w(nullptr);
    PictureLabel *image = MainWindowProbe(w).ui()->label_palm_image;
    image->setFixedSize(480, 640);
    w.slotRecvImage(greyFrame(480, 640, 0));
    int older[8] = {10, 10, 100, 10, 100, 100, 10, 100};
    int newer[8] = {200, 300, 400, 300, 400, 500, 200, 500};
    w.slotRecvRect(older, 480, 640);
    // Both outlines arrive before any paint, so the label must keep just the second.
    w.slotRecvRect(newer, 480, 640);
    const QImage shot = image->grab().toImage();
    // (50, 10) lies on the older outline's top edge, and (300, 300) below on the newer one's.
    QCOMPARE(shot.pixel(50, 10) & 0xffffff, 0u);  // the older one is gone
    QCOMPARE(shot.pixel(300, 300) & 0xffffff, kOutlineBlue & 0xffffff);
}

void ViewTest::frameCoversTheWholeLabel_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::newRow("scanner size") << QSize(480, 640);
    QTest::newRow("other aspect") << QSize(100, 30);
    QTest::newRow("odd width") << QSize(481, 640);
}

void ViewTest::frameCoversTheWholeLabel()
{
    QFETCH(QSize, frame);
    MainWindow w(nullptr);
    PictureLabel *image = MainWindowProbe(w).ui()->label_palm_image;
    // Differs from each frame size in both directions, so every row needs real stretching.
    image->setFixedSize(483, 611);
    // Makes sure the green is there to begin with; otherwise finding none later would prove
    // nothing.
    QVERIFY(countPixels(image->grab().toImage(), kLabelGreen) > 483 * 611 / 2);  // placeholder
    w.slotRecvImage(greyFrame(frame.width(), frame.height(), 90));
    const QImage shot = image->grab().toImage();
    QCOMPARE(countPixels(shot, kLabelGreen), 0);
    // Each of the 295113 pixels must be the frame's grey, apart from blue ones such as the origin
    // pixel of an empty outline.
    QCOMPARE(countPixels(shot, qRgb(90, 90, 90)), 483 * 611 - countPixels(shot, kOutlineBlue));
}

void ViewTest::logJumpsToItsNewestLine()
{
    MainWindow w(nullptr);
    w.show();
    // The scroll bar has a meaningful range only once the window is laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTextEdit *log = MainWindowProbe(w).ui()->textEdit;
    for (int i = 0; i < 100; ++i)
        w.slotRecvMsg(QString("line %1").arg(i));
    QScrollBar *bar = log->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // View and text cursor are both moved to the top, so reaching the end again must be the new
    // message's doing.
    bar->setValue(0);
    log->moveCursor(QTextCursor::Start);

    const QString newest = QString::fromUtf16(u"提取模板成功");
    w.slotRecvMsg(newest);
    QCOMPARE(log->document()->lastBlock().text(), newest);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // 102 lines, the first one, 100 numbered and the newest, are parted by 101 line breaks.
    QCOMPARE(log->toPlainText().count('\n'), 101);  // the first line, then one per message
}

XVPALM_TEST_MAIN(ViewTest)
#include "tst_view.moc"
