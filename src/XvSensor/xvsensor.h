// The sensor object: binds the scanner driver, opens and closes the scanner, runs the capture
// loop that hands every frame to the view and to recognition, reads and writes parameters.
#ifndef XVSENSOR_H
#define XVSENSOR_H

#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

#include "XvPalmCap.h"

class XvSensor : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFrameBufferSize = 1048576;
    static constexpr int kVersionSize = 64;
    static constexpr int kTextParamSize = 128;

    explicit XvSensor(QObject *parent = nullptr);
    ~XvSensor() override;

    bool open();
    void close();
    void getParam();
    void setParam(int paramCode, int paramValue);
    void capture();
    // The frame size the scanner reported at the last open.
    int imageWidth() const { return m_nImgWidth.load(); }
    int imageHeight() const { return m_nImgHeight.load(); }

    // Ends a running capture loop for good without closing the scanner: only for shutdown,
    // when nobody will press "close" any more.
    void stopCapture();

signals:
    void signalStartLoopCapture();
    void signalSendMsg(QString msg);
    void signalSendImageEx(unsigned char *raw, int width, int height);
    void signalSendImage(QImage image);

public slots:
    void slotStartLoopCapture();

private:
    bool loadLibrary();
    void deliverFrame(int width, int height);
    void clearFrameBufferUnlessDelivering();

    // The capture loop reads the handle, the frame size and the entry points without the mutex
    // while the dispatcher thread writes them, hence atomics.
    std::atomic<void *> m_hDevice;
    int m_nDeviceCount;
    unsigned char *m_pcImgRaw;
    std::atomic<int> m_nImgWidth;
    std::atomic<int> m_nImgHeight;
    char *m_pcVersion;
    QMutex mutex;
    std::atomic<P_palmSensorInit> palmSensorInit{nullptr};
    std::atomic<P_palmSensorFree> palmSensorFree{nullptr};
    std::atomic<P_palmSensorGetCount> palmSensorGetCount{nullptr};
    std::atomic<P_palmSensorGetVersion> palmSensorGetVersion{nullptr};
    std::atomic<P_palmSensorOpen> palmSensorOpen{nullptr};
    std::atomic<P_palmSensorClose> palmSensorClose{nullptr};
    std::atomic<P_palmSensorCapture> palmSensorCapture{nullptr};
    std::atomic<P_palmSensorGetParameter> palmSensorGetParameter{nullptr};
    std::atomic<P_palmSensorSetParameter> palmSensorSetParameter{nullptr};
    std::atomic<P_palmSensorGetParameterEx> palmSensorGetParameterEx{nullptr};
    std::atomic<P_palmSensorSetParameterEx> palmSensorSetParameterEx{nullptr};

    std::atomic<bool> m_bStopCapture;
    // Who may clear the frame buffer on close: close() itself, or, while a frame is being
    // handed out, the capture thread once the receivers are done with it. Only the capture
    // thread (under the mutex) leaves Idle, and only it returns there.
    enum DeliveryState { Idle, Delivering, DeliveringClearAfter };
    std::atomic<int> m_nDeliveryState;
};

#endif
