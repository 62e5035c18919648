// The recognition object: binds and starts the algorithm service, takes in the live frames,
// forwards the palm outline, enrols, verifies, identifies, deletes and clears templates.
#ifndef XVBIOMETRIC_H
#define XVBIOMETRIC_H

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

#include "XvIRPalmService.h"
#include "idtext.h"

class QLineEdit;

class XvBiometric : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFrameBufferSize = 1048576;
    static constexpr int kRegTemplateSize = XVIRPALM_REG_TEMPLATE_CAPACITY;
    static constexpr int kCmpTemplateSize = XVIRPALM_CMP_TEMPLATE_CAPACITY;
    static constexpr int kAddTemplateCount = 3;
    static constexpr int kMatchScore = XVIRPALM_MATCH_THRESHOLD;
    static constexpr qint64 kPalmWindowMs = 10000;

    explicit XvBiometric(QObject *parent = nullptr);
    ~XvBiometric() override;

    void setEditId(QLineEdit *lineEdit);
    // The frame size the next start-up gives the service, until a frame of another size is taken in.
    void setImageSize(int width, int height);
    void init();
    void free();
    void add();
    void verify();
    void identify();
    void del();
    void clear();

    // Makes running and later palm operations give up waiting for a palm: only for shutdown.
    void stopWaiting();
    // Ends the palm-found notice for good; returns once a notice being posted is through. The
    // window calls it before it ends the dispatcher's thread, so that no notice is ever posted
    // into a thread that is finishing (Qt does not order such a post against the thread's end).
    void stopNotices();

signals:
    void signalSendMsg(QString msg);
    void signalSendRect(int *rect, int width, int height);
    void signalSendExtractSuccess();

public slots:
    void slotRecvImage(unsigned char *raw, int width, int height);

private:
    bool loadLibrary();
    void getRect(unsigned char *image, int width, int height);
    bool stopped(const char *operation);
    bool extractComparisonTemplate(const QString &timeoutMsg, const char *operation);

    // Frame intake calls through the extraction entry point in its own thread while "open"
    // may bind the library again, hence atomics.
    std::atomic<P_XvPalmServiceVersion> XvPalmServiceVersion{nullptr};
    std::atomic<P_XvPalmServiceInit> XvPalmServiceInit{nullptr};
    std::atomic<P_XvPalmServiceFinal> XvPalmServiceFinal{nullptr};
    std::atomic<P_XvPalmServiceSetParam> XvPalmServiceSetParam{nullptr};
    std::atomic<P_XvPalmServiceExtractTemplate> XvPalmServiceExtractTemplate{nullptr};
    std::atomic<P_XvPalmServiceVerify> XvPalmServiceVerify{nullptr};
    std::atomic<P_XvPalmServiceVerifyByID> XvPalmServiceVerifyByID{nullptr};
    std::atomic<P_XvPalmServiceMergeTemplates> XvPalmServiceMergeTemplates{nullptr};
    std::atomic<P_XvPalmServiceDBAdd> XvPalmServiceDBAdd{nullptr};
    std::atomic<P_XvPalmServiceDBDel> XvPalmServiceDBDel{nullptr};
    std::atomic<P_XvPalmServiceDBCount> XvPalmServiceDBCount{nullptr};
    std::atomic<P_XvPalmServiceDBClear> XvPalmServiceDBClear{nullptr};
    std::atomic<P_XvPalmServiceDBIdentify> XvPalmServiceDBIdentify{nullptr};
    std::atomic<P_XvPalmServiceEnrollDBIdentify> XvPalmServiceEnrollDBIdentify{nullptr};
    QLineEdit *lineEdit;
    // Written by the start-up and release calls under the mutex; frame intake reads it under
    // the mutex, the dispatcher's operations (the writer's own thread) without it.
    void *m_hDbcache;
    unsigned char *m_pcImgRaw;
    unsigned char **m_gpcAddTemplates;
    unsigned char *m_pcAddTemplate;
    unsigned char *m_pcVerTemplate;
    unsigned char *m_pcLastAddTemplate;
    int *m_gnImgRect;
    int m_nImgWidth;
    int m_nImgHeight;
    QMutex mutex;

    IdTextCopy m_idText;
    QMetaObject::Connection m_idTextConnection;
    std::atomic<bool> m_bStopWaiting;
    QMutex m_noticeMutex;
    bool m_bNoticesStopped = false;  // guarded by m_noticeMutex
};

#endif
