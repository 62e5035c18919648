#include "xvbiometric.h"

#include <QDateTime>
#include <QLibrary>
#include <QLineEdit>

#include <cstring>
#include <vector>

#include "xvglobaldef.h"

namespace {

const char kLibraryName[] = "libxvirpalmserver.so";
constexpr int kFailedExtractionPauseUs = 100000;
constexpr int kExtractedPauseUs = 500000;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A typed ID that is not a base-10 32-bit integer (docs/deviations.md): refused by enrolment,
// verification and deletion alike, where it used to become ID 0.
QString invalidIdMessage()
{
    return xvText("手掌 ID 无效，请输入整数");
}

}  // namespace

XvBiometric::XvBiometric(QObject *parent)
    : QObject(parent)
    , mutex(QMutex::NonRecursive)
{
    lineEdit = nullptr;
    m_hDbcache = nullptr;
    m_nImgWidth = 480;
    m_nImgHeight = 640;
    m_bStopWaiting = false;

    m_pcImgRaw = new unsigned char[kFrameBufferSize];
    m_pcAddTemplate = new unsigned char[kRegTemplateSize];
    m_pcLastAddTemplate = new unsigned char[kRegTemplateSize];
    m_pcVerTemplate = new unsigned char[kCmpTemplateSize];
    m_gpcAddTemplates = new unsigned char *[kAddTemplateCount];
    for (int i = 0; i < kAddTemplateCount; ++i)
        m_gpcAddTemplates[i] = new unsigned char[kRegTemplateSize];
    m_gnImgRect = new int[8];
}

XvBiometric::~XvBiometric()
{
    QObject::disconnect(m_idTextConnection);
    m_hDbcache = nullptr;
    m_nImgWidth = 0;
    m_nImgHeight = 0;
    delete[] m_pcImgRaw;
    m_pcImgRaw = nullptr;
    delete[] m_pcAddTemplate;
    m_pcAddTemplate = nullptr;
    delete[] m_pcLastAddTemplate;
    m_pcLastAddTemplate = nullptr;
    delete[] m_pcVerTemplate;
    m_pcVerTemplate = nullptr;
    for (int i = 0; i < kAddTemplateCount; ++i) {
        delete[] m_gpcAddTemplates[i];
        m_gpcAddTemplates[i] = nullptr;
    }
    delete[] m_gpcAddTemplates;
    m_gpcAddTemplates = nullptr;
    delete[] m_gnImgRect;
    m_gnImgRect = nullptr;
}

void XvBiometric::setEditId(QLineEdit *edit)
{
    lineEdit = edit;
    QObject::disconnect(m_idTextConnection);
    if (lineEdit == nullptr) {
        m_idText.set(QString());
        return;
    }
    m_idText.set(lineEdit->text());
    // The field's own thread keeps the copy current; the lambda runs there, at each change.
    m_idTextConnection = connect(lineEdit, &QLineEdit::textChanged, lineEdit,
                                 [this](const QString &text) { m_idText.set(text); });
}

void XvBiometric::setImageSize(int width, int height)
{
    // Frame intake writes the same two members under the lock.
    QMutexLocker locker(&mutex);
    m_nImgWidth = width;
    m_nImgHeight = height;
}

void XvBiometric::stopWaiting()
{
    m_bStopWaiting = true;
}

void XvBiometric::stopNotices()
{
    QMutexLocker locker(&m_noticeMutex);
    m_bNoticesStopped = true;
}

// True when the program is shutting down: the palm operations then give up at once, so that
// closing the window never waits out their ten-second windows. `operation` is the caller's
// __func__, which the trace line is written under.
bool XvBiometric::stopped(const char *operation)
{
    if (!m_bStopWaiting.load())
        return false;
    XV_TRACE_FOR(operation) << "abandoned: shutting down";
    return true;
}

bool XvBiometric::loadLibrary()
{
    QLibrary library(QString::fromLatin1(kLibraryName));
    if (!library.load()) {
        XV_TRACE_AND_SEND(xvText("biometric library %1 load failed\n").arg(kLibraryName));
        return false;
    }
    xvResolve(library, "XvPalmServiceVersion", XvPalmServiceVersion);
    xvResolve(library, "XvPalmServiceInit", XvPalmServiceInit);
    xvResolve(library, "XvPalmServiceFinal", XvPalmServiceFinal);
    xvResolve(library, "XvPalmServiceSetParam", XvPalmServiceSetParam);
    xvResolve(library, "XvPalmServiceExtractTemplate", XvPalmServiceExtractTemplate);
    xvResolve(library, "XvPalmServiceVerify", XvPalmServiceVerify);
    xvResolve(library, "XvPalmServiceVerifyByID", XvPalmServiceVerifyByID);
    xvResolve(library, "XvPalmServiceMergeTemplates", XvPalmServiceMergeTemplates);
    xvResolve(library, "XvPalmServiceDBAdd", XvPalmServiceDBAdd);
    xvResolve(library, "XvPalmServiceDBDel", XvPalmServiceDBDel);
    xvResolve(library, "XvPalmServiceDBCount", XvPalmServiceDBCount);
    xvResolve(library, "XvPalmServiceDBClear", XvPalmServiceDBClear);
    xvResolve(library, "XvPalmServiceDBIdentify", XvPalmServiceDBIdentify);
    xvResolve(library, "XvPalmServiceEnrollDBIdentify", XvPalmServiceEnrollDBIdentify);
    if (XvPalmServiceVersion && XvPalmServiceInit && XvPalmServiceFinal && XvPalmServiceSetParam
        && XvPalmServiceExtractTemplate && XvPalmServiceVerify && XvPalmServiceVerifyByID
        && XvPalmServiceMergeTemplates && XvPalmServiceDBAdd && XvPalmServiceDBDel
        && XvPalmServiceDBCount && XvPalmServiceDBClear && XvPalmServiceDBIdentify
        && XvPalmServiceEnrollDBIdentify)
        return true;
    XV_TRACE_AND_SEND(xvText("biometric library %1 func relolve failed\n").arg(kLibraryName));
    return false;
}

void XvBiometric::init()
{
    int nRet = 0;
    QString msg;
    int nVersionDate = 0;
    int nMajor = 0;
    int nMinor = 0;
    char szVersion[64];
    std::memset(szVersion, 0, sizeof(szVersion));
    const bool bIsMallocDb = true;

    if (!loadLibrary())
        return;
    if (m_hDbcache != nullptr) {
        msg = xvText("算法已经初始化\n");
    } else {
        nRet = XvPalmServiceVersion.load()(&nVersionDate, &nMajor, &nMinor, szVersion, 64);
        if (nRet != 0) {
            msg = xvText("获取算法版本信息失败\n");
        } else {
            XV_TRACE_AND_SEND(xvText("算法版日期:%1 版本号:%2.%3").arg(nVersionDate).arg(nMajor).arg(nMinor));
            // Under the lock, frame intake sees the handle only once the start-up has returned,
            // and the frame size it writes is read here without a race.
            mutex.lock();
            nRet = XvPalmServiceInit.load()(&m_hDbcache, m_nImgWidth, m_nImgHeight, bIsMallocDb);
            mutex.unlock();
            XV_TRACE();
            if (nRet != 0)
                msg = xvText("算法初始化失败,error code:%1\n").arg(nRet);
            else
                msg = xvText("算法初始化成功\n");
        }
    }
    XV_TRACE_AND_SEND(msg);
}

void XvBiometric::free()
{
    int nRet = 0;
    QString msg;
    if (m_hDbcache == nullptr) {
        msg = xvText("算法未初始化,请先初始化算法");
    } else {
        mutex.lock();
        nRet = XvPalmServiceFinal.load()();
        m_hDbcache = nullptr;
        mutex.unlock();
        if (nRet != 0)
            msg = xvText("算法释放失败,error code:%1").arg(nRet);
        else
            msg = xvText("算法释放成功");
    }
    XV_TRACE_AND_SEND(msg);
}

void XvBiometric::slotRecvImage(unsigned char *raw, int width, int height)
{
    XV_TRACE();
    // A frame that does not fit the buffer is dropped rather than copied past its end.
    if (raw == nullptr || width <= 0 || height <= 0
        || static_cast<qint64>(width) * height > kFrameBufferSize) {
        XV_TRACE() << QString("frame %1x%2 dropped: does not fit the frame buffer")
                          .arg(width).arg(height);
        return;
    }
    if (!mutex.tryLock(0))
        return;
    getRect(raw, width, height);
    m_nImgWidth = width;
    m_nImgHeight = height;
    std::memcpy(m_pcImgRaw, raw, static_cast<size_t>(width) * static_cast<size_t>(height));
    mutex.unlock();
}

void XvBiometric::getRect(unsigned char *image, int width, int height)
{
    int nRet = 0;
    int nExtractType = 1;
    int nQuality = 0;
    int nImgRect[8] = {0};
    int nAddTemplateSize = kRegTemplateSize;
    int nVerTemplateSize = kCmpTemplateSize;

    if (m_hDbcache == nullptr)
        return;
    std::vector<unsigned char> pcAddTemplate(kRegTemplateSize, 0);
    std::vector<unsigned char> pcVerTemplate(kCmpTemplateSize, 0);
    nRet = XvPalmServiceExtractTemplate.load()(nullptr, image, nExtractType, pcAddTemplate.data(),
                                               &nAddTemplateSize, pcVerTemplate.data(),
                                               &nVerTemplateSize, &nQuality, nImgRect);
    if (nRet == 0) {
        {
            QMutexLocker locker(&m_noticeMutex);
            if (!m_bNoticesStopped)
                emit signalSendExtractSuccess();
        }
        emit signalSendRect(nImgRect, width, height);
    }
}

void XvBiometric::add()
{
    int nRet = -1;
    QString msg;
    int nAddCnt = 0;
    const int extractType = 1;
    qint64 tickStart = 0;
    qint64 tickCurrent = 0;
    int nRawTemplateSize = 0;
    int nVerTemplateSize = 0;
    int nAddTemplateSize = 0;
    int nQuality = 0;
    char szId[kPalmIdSize];
    std::memset(szId, 0, sizeof(szId));

    if (m_hDbcache == nullptr) {
        XV_TRACE_AND_SEND(xvText("算法未初始化,请先初始化算法\n"));
        return;
    }
    const QString idAtStart = m_idText.get();
    if (idAtStart.isEmpty()) {
        msg = xvText("手掌 ID 为空，请输入你需要登记的ID");
        XV_TRACE();
        emit signalSendMsg(msg);
        return;
    }
    // Refused before the palm is asked for; the value stored is still the one read after merging.
    if (!palmIdFromText(idAtStart, szId)) {
        XV_TRACE_AND_SEND(invalidIdMessage());
        return;
    }

    tickStart = nowMs();
    while (nAddCnt < kAddTemplateCount) {
        tickCurrent = nowMs();
        if (tickCurrent - tickStart > kPalmWindowMs) {
            XV_TRACE_AND_SEND(xvText("10秒超时登记失败\n"));
            return;
        }
        if (stopped(__func__))
            return;
        nRawTemplateSize = kRegTemplateSize;
        nVerTemplateSize = kCmpTemplateSize;
        nQuality = 0;
        std::memset(m_gpcAddTemplates[nAddCnt], 0, kRegTemplateSize);
        std::memset(m_pcVerTemplate, 0, kCmpTemplateSize);
        mutex.lock();
        nRet = XvPalmServiceExtractTemplate.load()(nullptr, m_pcImgRaw, extractType,
                                                   m_gpcAddTemplates[nAddCnt], &nRawTemplateSize,
                                                   m_pcVerTemplate, &nVerTemplateSize, &nQuality,
                                                   m_gnImgRect);
        mutex.unlock();
        if (nRet != 0) {
            XV_TRACE() << xvText("提取模板失败,error code:%1").arg(nRet);
            xvusleep(kFailedExtractionPauseUs);
            continue;
        }
        xvusleep(kExtractedPauseUs);
        tickStart = nowMs();
        XV_TRACE_AND_SEND(xvText("提取第%1个模板成功").arg(nAddCnt + 1));
        ++nAddCnt;
    }

    nAddTemplateSize = kRegTemplateSize;
    std::memset(m_pcAddTemplate, 0, kRegTemplateSize);
    mutex.lock();
    nRet = XvPalmServiceMergeTemplates.load()(nullptr, m_gpcAddTemplates, kAddTemplateCount,
                                              m_pcAddTemplate, &nAddTemplateSize);
    mutex.unlock();
    if (nRet != 0) {
        XV_TRACE_AND_SEND(xvText("模板合成失败,error code:%1\n").arg(nRet));
        return;
    }
    XV_TRACE_AND_SEND(xvText("模板合成成功"));

    if (!palmIdFromText(m_idText.get(), szId)) {
        XV_TRACE_AND_SEND(invalidIdMessage());
        return;
    }
    mutex.lock();
    nRet = XvPalmServiceDBAdd.load()(nullptr, szId, m_pcAddTemplate, 1);
    mutex.unlock();
    if (nRet != 0) {
        msg = xvText("ID:%1登记模板失败,error code:%2\n").arg(QString(szId)).arg(nRet);
    } else {
        msg = xvText("ID:%1 登记模板成功!\n").arg(QString(szId));
        std::memcpy(m_pcLastAddTemplate, m_pcAddTemplate, kRegTemplateSize);
    }
    XV_TRACE_AND_SEND(msg);
}

// One comparison template from the newest frames into m_pcVerTemplate, retried after each
// failed extraction within one ten-second window that failures never restart. False when the
// window ran out (its message has been sent) or the program is shutting down. Its lines are
// traced under `operation`, the caller's __func__ (verify or identify).
bool XvBiometric::extractComparisonTemplate(const QString &timeoutMsg, const char *operation)
{
    int nRet = -1;
    const int extractType = 2;
    int nAddTemplateSize = 0;
    int nVerTemplateSize = 0;
    int nQuality = 0;
    const qint64 tickStart = nowMs();
    for (;;) {
        const qint64 tickCurrent = nowMs();
        if (tickCurrent - tickStart > kPalmWindowMs) {
            XV_TRACE_AND_SEND_FOR(operation, timeoutMsg);
            return false;
        }
        if (stopped(operation))
            return false;
        nQuality = 0;
        nAddTemplateSize = kRegTemplateSize;
        nVerTemplateSize = kCmpTemplateSize;
        std::memset(m_pcAddTemplate, 0, kRegTemplateSize);
        std::memset(m_pcVerTemplate, 0, kCmpTemplateSize);
        mutex.lock();
        nRet = XvPalmServiceExtractTemplate.load()(nullptr, m_pcImgRaw, extractType,
                                                   m_pcAddTemplate, &nAddTemplateSize,
                                                   m_pcVerTemplate, &nVerTemplateSize, &nQuality,
                                                   m_gnImgRect);
        mutex.unlock();
        if (nRet == 0) {
            XV_TRACE_AND_SEND_FOR(operation, xvText("提取模板成功"));
            return true;
        }
        XV_TRACE_FOR(operation) << xvText("提取模板失败,error code:%1").arg(nRet);
        xvusleep(kFailedExtractionPauseUs);
    }
}

void XvBiometric::verify()
{
    int nRet = -1;
    QString msg;
    char szId[kPalmIdSize];
    std::memset(szId, 0, sizeof(szId));
    bool bIsLineEditEmpty = false;

    if (m_hDbcache == nullptr) {
        XV_TRACE_AND_SEND(xvText("算法未初始化,请先初始化算法\n"));
        return;
    }
    // An ID that can never be compared is refused before the palm is asked for.
    const QString idAtStart = m_idText.get();
    if (!idAtStart.isEmpty() && !palmIdFromText(idAtStart, szId)) {
        XV_TRACE_AND_SEND(invalidIdMessage());
        return;
    }
    if (!extractComparisonTemplate(xvText("10秒超时1:1比对失败"), __func__))
        return;

    const QString idText = m_idText.get();
    bIsLineEditEmpty = idText.isEmpty();
    if (bIsLineEditEmpty) {
        mutex.lock();
        nRet = XvPalmServiceVerify.load()(nullptr, m_pcLastAddTemplate, m_pcVerTemplate);
        mutex.unlock();
        if (nRet < 0)
            msg = xvText("1:1比对最后一个登记模板失败,error code:%1\n").arg(nRet);
        else if (nRet < kMatchScore)
            msg = xvText("1:1比对最后一个登记模板失败,score:%1\n").arg(nRet);
        else
            msg = xvText("1:1比对最后一个登记模板成功,score:%1\n").arg(nRet);
    } else if (!palmIdFromText(idText, szId)) {
        msg = invalidIdMessage();
    } else {
        mutex.lock();
        nRet = XvPalmServiceVerifyByID.load()(nullptr, m_pcVerTemplate, szId);
        mutex.unlock();
        if (nRet < 0)
            msg = xvText("1:1比对ID:%1失败,error code:%2\n").arg(QString(szId)).arg(nRet);
        else if (nRet < kMatchScore)
            msg = xvText("1:1比对ID:%1失败,score:%2\n").arg(QString(szId)).arg(nRet);
        else
            msg = xvText("1:1比对ID:%1成功,score:%2\n").arg(QString(szId)).arg(nRet);
    }
    XV_TRACE_AND_SEND(msg);
}

void XvBiometric::identify()
{
    int nRet = -1;
    QString msg;
    char szId[kPalmIdSize];
    std::memset(szId, 0, sizeof(szId));

    if (m_hDbcache == nullptr) {
        XV_TRACE_AND_SEND(xvText("算法未初始化,请先初始化算法\n"));
        return;
    }
    if (!extractComparisonTemplate(xvText("10秒超时1:N比对失败"), __func__))
        return;

    mutex.lock();
    nRet = XvPalmServiceDBIdentify.load()(nullptr, m_pcVerTemplate, szId, kMatchScore, 1000);
    mutex.unlock();
    if (nRet < 0)
        msg = xvText("1:N比对失败,error code:%1\n").arg(nRet);
    else if (nRet < kMatchScore)
        msg = xvText("1:N比对失败,score:%1\n").arg(nRet);
    else
        msg = xvText("1:N比对成功,id:%1,score:%2\n").arg(palmIdText(szId)).arg(nRet);
    XV_TRACE_AND_SEND(msg);
}

void XvBiometric::del()
{
    int nRet = 0;
    QString msg;
    char szId[kPalmIdSize];
    std::memset(szId, 0, sizeof(szId));

    if (m_hDbcache == nullptr) {
        msg = xvText("算法未初始化,请先初始化算法\n");
    } else if (m_idText.get().isEmpty()) {
        msg = xvText("手掌 ID 为空，请输入你需要删除的ID");
    } else if (!palmIdFromText(m_idText.get(), szId)) {
        msg = invalidIdMessage();
    } else {
        mutex.lock();
        nRet = XvPalmServiceDBDel.load()(nullptr, szId);
        mutex.unlock();
        if (nRet != 0)
            msg = xvText("ID:%1删除失败,error code:%2\n").arg(QString(szId)).arg(nRet);
        else
            msg = xvText("ID:%1删除成功\n").arg(QString(szId));
    }
    XV_TRACE_AND_SEND(msg);
}

void XvBiometric::clear()
{
    int nRet = 0;
    QString msg;
    if (m_hDbcache == nullptr) {
        msg = xvText("算法未初始化,请先初始化算法\n");
    } else {
        mutex.lock();
        nRet = XvPalmServiceDBClear.load()(nullptr);
        mutex.unlock();
        if (nRet != 0)
            msg = xvText("数据清空失败,error code:%1\n").arg(nRet);
        else
            msg = xvText("数据清空成功\n");
    }
    XV_TRACE_AND_SEND(msg);
}
