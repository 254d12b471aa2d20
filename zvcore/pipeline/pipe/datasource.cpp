/*
 * A source sits at the root of a pipe. It produces frames for processors and consumers, refuses
 * any predecessor and deletes any input given to it. In pull feed, listeners are wired as
 * requestors to onRequestData, and to onRequestFrameNo, which drops the number. The wiring changes
 * only while the source is not started, and each requestor is watched through a QPointer. A
 * software trigger makes triggerData call triggerDataLow under the state lock. Metadata captures
 * run in the order they were added.
 */
#include "zvcore/pipeline/pipe/datasource.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/dataprocessor.h"
#include "zvcore/pipeline/pipe/metadatacapture.h"

#include <QMutexLocker>
#include <QThread>

#include <iterator>

namespace zv {

IxDataSource::IxDataSource(ExFlags flags) : IxPipeItem(flags) { myThread()->setObjectName(name()); }

IxDataSource::~IxDataSource() { finishThread(); }

IxDataSource::ExDataTriggerType IxDataSource::dataTriggerType() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_triggerType;
}

// Reads the trigger without the state lock, for callers that must not take it; being virtual, a
// subclass may report its own.
IxDataSource::ExDataTriggerType IxDataSource::dataTriggerType_nolock() { return m_triggerType; }

bool IxDataSource::setDataTriggerType(ExDataTriggerType type)
{
    QMutexLocker locker(&m_stateMutex);
    // Only the started state refuses the change; while starting or stopping it is still allowed.
    if (state_noLock() == eStarted)
        return false;
    m_triggerType = type;
    return true;
}

void IxDataSource::triggerData()
{
    QMutexLocker locker(&m_stateMutex);
    // With request trigger the call does nothing; triggerDataLow runs with the state lock held.
    if (m_triggerType == eSoftwareTrigger)
        triggerDataLow();
}

// Every frame request is served as a plain request, whatever number it names.
void IxDataSource::onRequestFrameNo(int) { onRequestData(); }

bool IxDataSource::connectDataRequestor(QObject* requestor, const char* requestSignal,
                                        const char* frameRequestSignal)
{
    // Without a request signal nothing is wired; a null frame signal only skips its own
    // connection.
    if (!requestor || !requestSignal)
        return false;
    QMutexLocker locker(&m_stateMutex);
    if (state_noLock() == eStarted)
        return false;
    // Returning true here means a requestor's signals never reach the slots twice.
    if (isRequestor_noLock(requestor))
        return true;
    // Destroyed requestors are forgotten.
    for (auto it = m_requestors.begin(); it != m_requestors.end();)
        it = it.value().isNull() ? m_requestors.erase(it) : std::next(it);
    // The default connection type queues requests from another thread into the source's thread.
    connect(requestor, requestSignal, this, SLOT(onRequestData()));
    if (frameRequestSignal)
        connect(requestor, frameRequestSignal, this, SLOT(onRequestFrameNo(int)));
    // The key is the bare address and stays after the object dies; the QPointer value goes null,
    // which isRequestor_noLock tells apart.
    m_requestors.insert(requestor, requestor);
    return true;
}

bool IxDataSource::disconnectDataRequestor(QObject* requestor, const char* requestSignal,
                                           const char* frameRequestSignal)
{
    if (!requestor || !requestSignal)
        return false;
    QMutexLocker locker(&m_stateMutex);
    // A requestor that is unknown or already destroyed is refused, and nothing is disconnected.
    if (state_noLock() == eStarted || !isRequestor_noLock(requestor))
        return false;
    disconnect(requestor, requestSignal, this, SLOT(onRequestData()));
    if (frameRequestSignal)
        disconnect(requestor, frameRequestSignal, this, SLOT(onRequestFrameNo(int)));
    m_requestors.remove(requestor);
    return true;
}

bool IxDataSource::isRequestorConnected(QObject* requestor) const
{
    if (!requestor)
        return false;
    QMutexLocker locker(&m_stateMutex);
    return isRequestor_noLock(requestor);
}

bool IxDataSource::isRequestor_noLock(QObject* requestor) const
{
    const auto it = m_requestors.constFind(requestor);
    // A destroyed requestor leaves a null value under its key, so a new object at the same address
    // fails the value comparison.
    return it != m_requestors.constEnd() && it.value() == requestor;
}

// No lock and no duplicate check: a capture added twice runs twice on each frame.
void IxDataSource::addMetadataCapture(IxMetadataCapture* capture) { m_captures.append(capture); }

QList<IxMetadataCapture*> IxDataSource::metadataCapture() const { return m_captures; }

// captureMetadataEnabled() is not consulted here; only each capture's own flag is.
void IxDataSource::captureMetadata(CxMetadata* metadata, const IxData* data)
{
    if (!metadata || !data)
        return;
    for (IxMetadataCapture* capture : qAsConst(m_captures)) {
        if (!capture->enabled())
            continue;
        for (IxMetadataItem* item : capture->capture(data))
            metadata->addMetadata(item);
    }
}

bool IxDataSource::captureMetadataEnabled() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_captureMetadata;
}

void IxDataSource::setCaptureMetadataEnabled(bool enabled)
{
    QMutexLocker locker(&m_stateMutex);
    m_captureMetadata = enabled;
}

bool IxDataSource::queryOutputDataInfo(const IxDataInfo*, IxDataInfo*& output, const CxMetadata*,
                                       CxMetadata*)
{
    output = nullptr;
    return false;
}

bool IxDataSource::currentInputDataInfo(IxDataInfo*& info, CxMetadata*)
{
    info = nullptr;
    return false;
}

// Successor links follow the base rules, while predecessor links are always refused below, which
// keeps a source at the root.
bool IxDataSource::addSuccessor(IxPipeItem* item) { return IxPipeItem::addSuccessor(item); }

bool IxDataSource::removeSuccessor(IxPipeItem* item) { return IxPipeItem::removeSuccessor(item); }

bool IxDataSource::addPrecedessor(IxPipeItem*) { return false; }

bool IxDataSource::removePrecedessor(IxPipeItem*) { return false; }

bool IxDataSource::acceptAsSuccessor(IxPipeItem* item)
{
    return qobject_cast<IxDataProcessor*>(item) || qobject_cast<IxDataConsumer*>(item);
}

bool IxDataSource::acceptAsPrecedessor(IxPipeItem*) { return false; }

bool IxDataSource::processData(IxData* input, IxData*& output)
{
    delete input;
    output = nullptr;
    return true;
}

// A source never wants frames and ignores announcements of them.
bool IxDataSource::acceptsData(int) { return false; }

void IxDataSource::onDataAvailable(int) {}

} // namespace zv
