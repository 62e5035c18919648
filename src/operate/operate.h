// The dispatcher: turns button clicks and palm-found notices into sensor and recognition
// operations, one at a time, in its own thread.
#ifndef OPERATE_H
#define OPERATE_H

#include <QObject>

class XvBiometric;
class XvSensor;

class Operate : public QObject
{
    Q_OBJECT

public:
    explicit Operate(QObject *parent = nullptr);
    ~Operate() override;

    // Called once by the main window before this object moves to its thread.
    void setObjects(XvBiometric *pXvBiometric, XvSensor *pXvSensor);

signals:
    // Declared for the sensor's capture start; the sensor emits its own, this one is unused.
    void signalStartLoopCapture();

public slots:
    void slotButtonOpen();
    void slotButtonClose();
    void slotButtonEnroll();
    void slotButtonDelete();
    void slotButtonClear();
    void slotButtonVerify();
    void slotButtonIdentify();
    void slotButtonGetParam();
    void slotRecvExtractSuccess();

private:
    XvBiometric *pXvBiometric = nullptr;
    XvSensor *pXvSensor = nullptr;
};

#endif
