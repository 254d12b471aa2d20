/*
 * A consumer ends a branch of a pipe: it takes frames from a source or processor and refuses every
 * successor. onDataAvailable runs when a predecessor announces a frame. Under the use lock it
 * checks the pipe and the sender, takes the frame (the newest or the numbered one) and lets the
 * lock go before consuming. In pull feed it times the arrival and may ask the source for the next
 * frame after the counter's timeout. In push feed it discards frames that would lift the rate
 * above the maximum. CxDataConsumer leaves both accepting and keeping frames to its eater.
 */
#include "zvcore/pipeline/pipe/dataconsumer.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/dataeater.h"
#include "zvcore/pipeline/pipe/dataprocessor.h"
#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace zv {

IxDataConsumer::IxDataConsumer(ExFlags flags) : IxPipeItem(flags)
{
    myThread()->setObjectName(name());
}

IxDataConsumer::~IxDataConsumer() { finishThread(); }

void IxDataConsumer::emitRequestData() { emit requestData(); }

void IxDataConsumer::emitRequestDataNo(int frameNo)
{
    // The feed is read under the use lock, which keeps the pipe from going while it is asked.
    bool pull = false;
    {
        QMutexLocker use(&m_pipeUseMutex);
        CxPipe* pipe = this->pipe();
        pull = pipe && pipe->dataFeed() == CxPipe::ePull;
    }
    // A listener may hold this thread until the one that takes the consumer out has gone on.
    if (pull)
        emit requestFrameNo(frameNo);
}

bool IxDataConsumer::emitRequestDataInPullMode() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_requestInPullMode;
}

void IxDataConsumer::setEmitRequestDataInPullMode(bool request)
{
    QMutexLocker locker(&m_stateMutex);
    m_requestInPullMode = request;
}

bool IxDataConsumer::queryOutputDataInfo(const IxDataInfo*, IxDataInfo*& output, const CxMetadata*,
                                         CxMetadata*)
{
    output = nullptr;
    return false;
}

bool IxDataConsumer::currentOutputDataInfo(IxDataInfo*& info, CxMetadata*)
{
    info = nullptr;
    return false;
}

// Only the first predecessor is asked. With none, the result is false and info is left untouched.
bool IxDataConsumer::currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata)
{
    QMutexLocker locker(&m_stateMutex);
    const QList<IxPipeItem*> inputs = precedessors();
    if (inputs.isEmpty())
        return false;
    return inputs.first()->currentOutputDataInfo(info, metadata);
}

bool IxDataConsumer::acceptAsSuccessor(IxPipeItem*) { return false; }

bool IxDataConsumer::acceptAsPrecedessor(IxPipeItem* item)
{
    return qobject_cast<IxDataSource*>(item) || qobject_cast<IxDataProcessor*>(item);
}

bool IxDataConsumer::addSuccessor(IxPipeItem*) { return false; }

bool IxDataConsumer::removeSuccessor(IxPipeItem*) { return false; }

bool IxDataConsumer::processData(IxData* input, IxData*& output)
{
    // A consumer never produces output; the result is whether consumeData kept the object.
    output = nullptr;
    return consumeData(input);
}

void IxDataConsumer::consume(IxData* data)
{
    // On false the object is still the caller's, so it is deleted here and never leaks.
    if (!consumeData(data))
        delete data;
}

void IxDataConsumer::onDataAvailable(int frameNo)
{
    // A frame that dataRequested refuses, or one arriving at a stopped consumer, is dropped before
    // any lock is taken.
    if (!dataRequested(frameNo) || isStopped())
        return;
    // The pipe, its source and the producer are dealt with under the use lock: once this item
    // has left the pipe, the edit returns only after that, and their owner may delete them.
    // The pipe is asked without this item's state lock: the pipe takes its lock before the
    // items' locks.
    QMutexLocker use(&m_pipeUseMutex);
    CxPipe* pipe = this->pipe();
    if (!pipe || pipe->isStopped())
        return;
    // sender() is set only inside a slot invoked through a signal; a direct call gives null and is
    // logged.
    QObject* sender = this->sender();
    if (!sender) {
        LogError(QStringLiteral("The sender is NULL."));
        return;
    }
    auto* producer = qobject_cast<IxPipeItem*>(sender);
    if (!producer) {
        LogError(QStringLiteral("The sender is not an instance of the IxPipeItem."));
        return;
    }
    // Frames from an item that is no longer a predecessor are ignored without a log.
    if (!precedessors().contains(producer))
        return;
    const QSet<IxDataSource*> sources = pipe->sources();
    // A pipe has at most one source, its root when that is a source. With no source the trigger
    // counts as request.
    IxDataSource* source = sources.isEmpty() ? nullptr : *sources.cbegin();
    const IxDataSource::ExDataTriggerType trigger =
        source ? source->dataTriggerType_nolock() : IxDataSource::eRequest;
    const CxPipe::ExDataFeed feed = pipe->dataFeed();
    // Only a video source fed on request in a pull pipe is asked for another frame; a static image
    // is not asked again.
    const bool askAgain = feed == CxPipe::ePull && trigger == IxDataSource::eRequest && source &&
                          source->sourceType() == IxDataSource::eVideo;

    // The same flag decides below whether the newest frame or the numbered one is discarded.
    const bool takeLatest = flags().testFlag(eTakeLatestFrame);
    auto take = [&]() {
        return takeLatest ? producer->getLatestData(this) : producer->getData(this, frameNo);
    };
    const QString missing = QStringLiteral("No data for frameNo %1.").arg(frameNo);

    // In pull feed the frame is always taken and never discarded. The counter only sets how long
    // to wait before the next request.
    if (feed == CxPipe::ePull) {
        IxData* data = take();
        use.unlock();
        if (!data)
            LogError(missing);
        // Without fps regulation the delay stays 0 and the next request is queued at once.
        int delay = 0;
        bool request = false;
        {
            QMutexLocker locker(&m_stateMutex);
            m_fpsCounter.addTimestamp();
            if (supportsFpsRegulation())
                delay = m_fpsCounter.nextSampleTimeout();
            request = m_requestInPullMode;
        }
        if (data)
            consume(data);
        // The timer runs in this object's thread, so requestData goes out after consume returns,
        // and only while requesting in pull feed is on.
        if (request && askAgain)
            QTimer::singleShot(delay, this, &IxDataConsumer::requestData);
        return;
    }

    // The rate is read just before and just after this arrival is added, so the step this frame
    // causes can be seen.
    double fps0 = 0, fps1 = 0, max = 0;
    {
        QMutexLocker locker(&m_stateMutex);
        fps0 = m_fpsCounter.currentFps();
        max = m_fpsCounter.maxFps();
        m_fpsCounter.addTimestamp();
        fps1 = m_fpsCounter.currentFps();
    }
    // A maximum that is not above 0, NaN included, means no limit: the frame is taken.
    if (!(max > 0)) {
        IxData* data = take();
        use.unlock();
        if (data)
            consume(data);
        else
            LogError(missing);
        return;
    }
    // Example: max 25, rate 24.8 before and 25.3 after: 25.3 > 25 and the step +0.5 > -0.5, so the
    // frame is discarded. A rate that fell by half a frame per second or more lets the frame
    // through even above the maximum.
    if (fps1 > max && fps1 - fps0 > -0.5) {
        if (takeLatest)
            producer->discardLatestData(this);
        else
            producer->discardData(this, frameNo);
        use.unlock();
        QMutexLocker locker(&m_stateMutex);
        // The discarded frame's arrival is taken back, so the rate counts only frames that were
        // kept.
        m_fpsCounter.removeLastTimestamp();
        return;
    }
    IxData* data = take();
    use.unlock();
    // A frame that could not be taken is not counted either; its arrival is removed as for a
    // discarded one.
    if (!data) {
        LogError(name() + QStringLiteral(". ") + missing);
        QMutexLocker locker(&m_stateMutex);
        m_fpsCounter.removeLastTimestamp();
        return;
    }
    consume(data);
}

// Regulates its rate and always takes the producer's newest frame.
CxDataConsumer::CxDataConsumer(IxDataEater* eater)
    : IxDataConsumer(eSupportsFpsRegulation | eTakeLatestFrame), m_eater(eater)
{
    myThread()->setObjectName(name());
    // Binding lets the eater's requestData reach this consumer's requestData signal.
    m_eater->m_consumer = this;
}

CxDataConsumer::~CxDataConsumer() { finishThread(); }

// Acceptance is the eater's decision; if eatData refuses a frame, consume deletes it.
bool CxDataConsumer::acceptsData(int frameNo) { return m_eater->canEatNow(frameNo); }

bool CxDataConsumer::consumeData(IxData* data) { return m_eater->eatData(data); }

} // namespace zv
