#include "xvsensor.h"

#include <QLibrary>
#include <QVector>

#include <cstring>

#include "xvglobaldef.h"

namespace {

const char kLibraryName[] = "libxvpalmcap.so";
// After a failed capture: about one frame period at 30 frames/s (docs/deviations.md).
constexpr int kFailedCapturePauseUs = 33000;

const QVector<QRgb> &greyColourTable()
{
    static const QVector<QRgb> table = [] {
        QVector<QRgb> t(256);
        for (int i = 0; i < 256; ++i)
            t[i] = qRgb(i, i, i);
        return t;
    }();
    return table;
}

}  // namespace

XvSensor::XvSensor(QObject *parent)
    : QObject(parent)
    , mutex(QMutex::NonRecursive)
{
    m_hDevice = nullptr;
    m_nDeviceCount = 0;
    m_nImgWidth = 0;
    m_nImgHeight = 0;
    m_bStopCapture = false;
    m_nDeliveryState = Idle;
    m_pcImgRaw = new unsigned char[kFrameBufferSize];
    std::memset(m_pcImgRaw, 0, kFrameBufferSize);
    m_pcVersion = new char[kVersionSize];
    std::memset(m_pcVersion, 0, kVersionSize);
}

XvSensor::~XvSensor()
{
    m_hDevice = nullptr;
    m_nDeviceCount = 0;
    delete[] m_pcImgRaw;
    m_pcImgRaw = nullptr;
    delete[] m_pcVersion;
    m_pcVersion = nullptr;
}

bool XvSensor::loadLibrary()
{
    QLibrary library(QString::fromLatin1(kLibraryName));
    if (!library.load()) {
        XV_TRACE() << QString("%1 load failed\n").arg(kLibraryName);
        return false;
    }
    xvResolve(library, "palmSensorInit", palmSensorInit);
    XV_TRACE();
    xvResolve(library, "palmSensorFree", palmSensorFree);
    XV_TRACE();
    xvResolve(library, "palmSensorGetCount", palmSensorGetCount);
    XV_TRACE();
    xvResolve(library, "palmSensorGetVersion", palmSensorGetVersion);
    XV_TRACE();
    xvResolve(library, "palmSensorOpen", palmSensorOpen);
    XV_TRACE();
    xvResolve(library, "palmSensorClose", palmSensorClose);
    XV_TRACE();
    xvResolve(library, "palmSensorCapture", palmSensorCapture);
    XV_TRACE();
    xvResolve(library, "palmSensorGetParameter", palmSensorGetParameter);
    XV_TRACE();
    xvResolve(library, "palmSensorSetParameter", palmSensorSetParameter);
    XV_TRACE();
    xvResolve(library, "palmSensorGetParameterEx", palmSensorGetParameterEx);
    XV_TRACE();
    xvResolve(library, "palmSensorSetParameterEx", palmSensorSetParameterEx);
    XV_TRACE();
    // The library is never unloaded: QLibrary's destructor leaves it loaded.
    return palmSensorInit && palmSensorFree && palmSensorGetCount && palmSensorGetVersion
        && palmSensorOpen && palmSensorClose && palmSensorCapture && palmSensorGetParameter
        && palmSensorSetParameter && palmSensorGetParameterEx && palmSensorSetParameterEx;
}

bool XvSensor::open()
{
    if (!loadLibrary()) {
        XV_TRACE_AND_SEND(xvText("sensor library load failed\n"));
        return false;
    }
    if (m_hDevice.load() != nullptr) {
        XV_TRACE_AND_SEND(xvText("采集器已打开！"));
        return true;
    }

    std::memset(m_pcVersion, 0, kVersionSize);
    int nRet = palmSensorGetVersion.load()(m_pcVersion, kVersionSize);
    XV_TRACE();
    if (nRet != 0) {
        XV_TRACE_AND_SEND(xvText("获取SDK版本号失败,error code:%1\n").arg(nRet));
        return false;
    }
    XV_TRACE_AND_SEND(
        xvText("采集库SDK版本号 Version:%1").arg(xvTextUpTo(m_pcVersion, kVersionSize)));

    nRet = palmSensorInit.load()();
    if (nRet != 0) {
        XV_TRACE_AND_SEND(xvText("设备初始化失败,error code:%1\n").arg(nRet));
        return false;
    }
    XV_TRACE_AND_SEND(xvText("设备初始化成功"));

    m_nDeviceCount = palmSensorGetCount.load()();
    if (m_nDeviceCount <= 0) {
        XV_TRACE_AND_SEND(xvText("找不到采集设备,error code:%1").arg(m_nDeviceCount));
        palmSensorFree.load()();
        return false;
    }
    XV_TRACE_AND_SEND(xvText("找到%1采集设备！").arg(m_nDeviceCount));

    void *device = palmSensorOpen.load()(0);
    if (device == nullptr) {
        emit signalSendMsg(xvText("采集设备打开失败！"));
        palmSensorFree.load()();
        return false;
    }
    XV_TRACE_AND_SEND(xvText("采集设备打开成功！"));

    // The size comes before the handle, so a capture loop that sees the handle sees the size.
    m_nImgWidth = palmSensorGetParameter.load()(device, XVPALMCAP_PARAM_WIDTH);
    m_nImgHeight = palmSensorGetParameter.load()(device, XVPALMCAP_PARAM_HEIGHT);
    m_hDevice = device;
    XV_TRACE_AND_SEND(xvText("图片宽:%1 高:%2").arg(m_nImgWidth.load()).arg(m_nImgHeight.load()));

    emit signalStartLoopCapture();
    return true;
}

void XvSensor::close()
{
    QString msg;
    void *device = m_hDevice.load();
    if (device == nullptr) {
        msg = xvText("设备未打开,请先打开设备\n");
    } else {
        mutex.lock();
        clearFrameBufferUnlessDelivering();
        std::memset(m_pcVersion, 0, kVersionSize);
        const int nRet = palmSensorClose.load()(device);
        m_hDevice = nullptr;
        if (nRet == 0) {
            msg = xvText("设备关闭成功\n");
            palmSensorFree.load()();
        } else {
            msg = xvText("设备关闭失败,error code:%1\n").arg(nRet);
        }
        mutex.unlock();
    }
    XV_TRACE_AND_SEND(msg);
}

// Called with the mutex held, so no capture into the buffer can start meanwhile. A frame still
// being handed out (also one that an earlier close already asked to clear) is cleared by the
// capture thread once the receivers are done with it; only an idle buffer is cleared here.
void XvSensor::clearFrameBufferUnlessDelivering()
{
    int expected = Delivering;
    if (m_nDeliveryState.compare_exchange_strong(expected, DeliveringClearAfter)
        || expected == DeliveringClearAfter)
        return;
    std::memset(m_pcImgRaw, 0, kFrameBufferSize);
}

void XvSensor::stopCapture()
{
    m_bStopCapture = true;
}

void XvSensor::slotStartLoopCapture()
{
    XV_TRACE();
    while (m_hDevice.load() != nullptr && !m_bStopCapture.load())
        capture();
    XV_TRACE();
}

void XvSensor::capture()
{
    if (!mutex.tryLock(0))
        return;
    void *device = m_hDevice.load();
    if (device == nullptr) {
        mutex.unlock();
        return;
    }
    std::memset(m_pcImgRaw, 0, kFrameBufferSize);
    const int nRet = palmSensorCapture.load()(device, m_pcImgRaw, kFrameBufferSize);
    const int width = m_nImgWidth.load();
    const int height = m_nImgHeight.load();
    if (nRet > 0)
        m_nDeliveryState = Delivering;
    mutex.unlock();
    if (nRet <= 0) {
        // A scanner that fails at once (an unplugged one, say) would otherwise have this thread
        // spin a whole core. The mutex is free meanwhile, so a close is not held up, and the
        // loop sees its cleared handle right after the pause.
        xvusleep(kFailedCapturePauseUs);
        return;
    }

    XV_TRACE() << QString("palmSensorCapture nRet=%1").arg(nRet);
    deliverFrame(width, height);
    int expected = Delivering;
    if (!m_nDeliveryState.compare_exchange_strong(expected, Idle)) {
        // A close came meanwhile: the buffer is cleared before it turns idle, so that a close
        // seeing it idle clears it after this, never at the same time.
        std::memset(m_pcImgRaw, 0, kFrameBufferSize);
        m_nDeliveryState = Idle;
    }
}

void XvSensor::deliverFrame(int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    if (static_cast<qint64>(width) * height > kFrameBufferSize) {
        XV_TRACE() << QString("frame %1x%2 does not fit the %3-byte frame buffer, not shown")
                          .arg(width).arg(height).arg(kFrameBufferSize);
        return;
    }
    // Rows are exactly `width` bytes long, so frames of any width are shown undistorted.
    QImage image(m_pcImgRaw, width, height, width, QImage::Format_Indexed8);
    image.setColorTable(greyColourTable());
    if (image.isNull())
        return;
    emit signalSendImage(image);
    emit signalSendImageEx(m_pcImgRaw, width, height);
}

void XvSensor::getParam()
{
    char text[kTextParamSize];
    std::memset(text, 0, sizeof(text));
    int length = kTextParamSize;

    mutex.lock();
    void *device = m_hDevice.load();
    if (device == nullptr) {
        XV_TRACE_AND_SEND(xvText("设备未打开,请先打开设备\n"));
        mutex.unlock();
        return;
    }
    const int width = palmSensorGetParameter.load()(device, XVPALMCAP_PARAM_WIDTH);
    if (width > 0)
        XV_TRACE_AND_SEND(xvText("图片宽:%1").arg(width));
    const int height = palmSensorGetParameter.load()(device, XVPALMCAP_PARAM_HEIGHT);
    if (height > 0)
        XV_TRACE_AND_SEND(xvText("图片高:%1").arg(height));
    const int firmware = palmSensorGetParameter.load()(device, XVPALMCAP_PARAM_FIRMWARE);
    if (firmware > 0)
        XV_TRACE_AND_SEND(
            xvText("设备固件版本号:V%1.%2").arg((firmware >> 8) & 255).arg(firmware & 255));
    if (palmSensorGetParameterEx.load()(device, XVPALMCAP_PARAM_SERIAL, text, &length) == 0)
        XV_TRACE_AND_SEND(xvText("设备物理序列号:%1").arg(xvTextUpTo(text, kTextParamSize)));
    mutex.unlock();
}

void XvSensor::setParam(int paramCode, int paramValue)
{
    void *device = m_hDevice.load();
    if (device == nullptr) {
        XV_TRACE_AND_SEND(xvText("设备未打开,请先打开设备\n"));
        return;
    }
    mutex.lock();
    const int nRet = palmSensorSetParameter.load()(device, paramCode, paramValue);
    mutex.unlock();

    QString msg;
    if (paramCode == XVPALMCAP_PARAM_TEMPLATE_NOTICE && paramValue == 3) {
        if (nRet == 0) {
            // An accepted notice stays out of the log: it comes for every frame with a palm.
            XV_TRACE() << xvText(":设备提取模板成功 通知设备成功");
            return;
        }
        msg = xvText(":设备提取模板成功 通知设备失败,error code:%1").arg(nRet);
    } else if (nRet == 0) {
        msg = xvText(":设置参数成功");
    } else {
        msg = xvText(":设置参数失败,error code:%1").arg(nRet);
    }
    XV_TRACE_AND_SEND(msg);
}
