// The live palm image: a plain label that also draws the palm outline handed to it, once.
#ifndef PICTURELABEL_H
#define PICTURELABEL_H

#include <QLabel>

class PictureLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PictureLabel(QWidget *parent = nullptr);
    ~PictureLabel() override;

    // Both copy eight ints: four corner points as x, y pairs in label pixels.
    void setPalmRect(int *palmRect);
    void getPalmRect(int *palmRect);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int palmRect[8];
};

#endif
