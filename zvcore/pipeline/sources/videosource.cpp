#include "zvcore/pipeline/sources/videosource.h"

#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <climits>
#include <memory>

namespace zv {

CxVideoSource::CxVideoSource() : IxDataSource({})
{
    myThread()->setObjectName(name());
    setDataTriggerType(eSoftwareTrigger);
    // The timer lives in the source's thread, where its ticks are produced; it is started and
    // stopped there too.
    m_pushTimer = new QTimer;
    m_pushTimer->moveToThread(myThread());
    m_pushTimer->setParent(this);
    connect(m_pushTimer, &QTimer::timeout, this, &CxVideoSource::onPushTimeout);
}

CxVideoSource::~CxVideoSource()
{
    // A timer can only be stopped in its own thread, and a stop queued by the pipe may not
    // have run yet.
    if (myThread()->isRunning() && QThread::currentThread() != myThread())
        QMetaObject::invokeMethod(m_pushTimer, &QTimer::stop, Qt::BlockingQueuedConnection);
    finishThread();
    delete m_pushTimer;
    delete m_cachedInfo;
    delete m_loader;
}

bool CxVideoSource::setLoader(IxImageDataLoader* loader)
{
    QMutexLocker locker(&m_stateMutex);
    if (state_noLock() == eStarted)
        return false;
    QMutexLocker loaderLocker(&m_loaderMutex);
    delete m_loader;
    m_loader = loader;
    delete m_cachedInfo;
    m_cachedInfo = nullptr;
    return true;
}

IxImageDataLoader* CxVideoSource::loader() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_loader;
}

int CxVideoSource::framesCount() const
{
    QMutexLocker locker(&m_stateMutex);
    QMutexLocker loaderLocker(&m_loaderMutex);
    return m_loader ? m_loader->sequenceSize() : 0;
}

QString CxVideoSource::frameText(int frame) const
{
    QMutexLocker locker(&m_loaderMutex);
    return m_loader ? m_loader->frameText(frame) : QString();
}

QMap<int, std::uint64_t> CxVideoSource::index() const
{
    QMutexLocker locker(&m_loaderMutex);
    return m_loader ? m_loader->index() : QMap<int, std::uint64_t>();
}

QString CxVideoSource::title() const
{
    QString path;
    {
        QMutexLocker locker(&m_loaderMutex);
        if (m_loader)
            path = m_loader->inputFile();
    }
    if (path.isEmpty())
        return tr("Unknown video");
    // A folder loader gives its folder with a trailing '/'; the folder's name is the title.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

IxDataSource::ExSourceType CxVideoSource::sourceType() const { return eVideo; }

bool CxVideoSource::currentOutputDataInfo(IxDataInfo*& info, CxMetadata*)
{
    info = nullptr;
    QMutexLocker locker(&m_loaderMutex);
    if (!m_loader)
        return false;
    if (!m_cachedInfo) {
        const std::unique_ptr<IxData> first(m_loader->data(0));
        auto* frame = qobject_cast<CxImageData*>(first.get());
        if (!frame)
            return false;
        std::unique_ptr<IxDataInfo> description(frame->dataInfo());
        if (!dynamic_cast<CxImageDataInfo*>(description.get()))
            return false;
        m_cachedInfo = description.release();
    }
    info = m_cachedInfo->clone();
    return true;
}

bool CxVideoSource::setupStart()
{
    QMutexLocker locker(&m_stateMutex);
    m_nextFrame = 0;
    CxPipe* pipe = this->pipe();
    if (!pipe) {
        LogError(QStringLiteral("Invalid pipe."));
        return false;
    }
    if (pipe->dataFeed() == CxPipe::ePull)
        return true;
    // Without a loader the timer runs at the fallback rate and produces nothing.
    double fps = 0;
    {
        QMutexLocker loaderLocker(&m_loaderMutex);
        if (m_loader)
            fps = m_loader->loadedFps();
    }
    if (!(fps > 0))
        fps = 1.0;
    // A tiny rate from a sequence file gives more milliseconds than the timer can hold.
    const double msec = 1000.0 / fps;
    const int interval = msec < double(INT_MAX) ? int(msec) : INT_MAX;
    QTimer* timer = m_pushTimer;
    QMetaObject::invokeMethod(
        timer, [timer, interval] { timer->start(interval); }, Qt::QueuedConnection);
    return true;
}

bool CxVideoSource::setupStop()
{
    QMutexLocker locker(&m_stateMutex);
    QMetaObject::invokeMethod(m_pushTimer, &QTimer::stop, Qt::QueuedConnection);
    return true;
}

void CxVideoSource::onRequestFrameNo(int frameNo)
{
    QMutexLocker locker(&m_stateMutex);
    if (!m_loader || state_noLock() != eStarted)
        return;
    int size = 0;
    {
        QMutexLocker output(&m_outputMutex);
        IxData* data = nullptr;
        {
            QMutexLocker loaderLocker(&m_loaderMutex);
            data = m_loader->data(frameNo);
            size = m_loader->sequenceSize();
        }
        if (!addToOutputData_noLock(data))
            delete data;
    }
    // A request outside the sequence must not leave the pushed frames stuck past its end.
    m_nextFrame = frameNo + 1;
    if (m_nextFrame < 0 || m_nextFrame >= size)
        m_nextFrame = 0;
}

void CxVideoSource::onRequestData() { triggerDataLow(); }

void CxVideoSource::triggerDataLow()
{
    QMutexLocker locker(&m_stateMutex);
    onRequestFrameNo(m_nextFrame);
}

void CxVideoSource::onPushTimeout() { triggerDataLow(); }

} // namespace zv
