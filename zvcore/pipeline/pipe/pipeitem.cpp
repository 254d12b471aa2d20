/*
 * Implements the base of every pipeline stage: each item runs on a thread of its own, keeps its
 * predecessor and successor links, and stores the frames it produced until each receiver has taken
 * them. A producer announces a frame with the queued dataAvailable signal. The receiver's
 * onDataAvailable, on the receiver's thread, takes that frame or the newest pending one from the
 * producer's store, runs processData and stores the result for its own receivers. Within one item
 * the state lock guards the state, the pipe and the links, and the output lock guards the
 * receivers, the stored frames and the successor list read for demand; where both are taken, the
 * state lock comes first. start and stop walk the successors recursively, and an item counts as
 * started only after its whole branch has started.
 */
#include "zvcore/pipeline/pipe/pipeitem.h"

#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/pipe.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

namespace zv {

// Moves the item onto a new thread of its own, so queued slots such as onDataAvailable run there;
// the constructor returns only once that thread is running.
IxPipeItem::IxPipeItem(ExFlags flags) : QObject(nullptr), m_flags(flags)
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("Thread: %1").arg(name()));
    moveToThread(m_thread);
    // A starting thread reads its name: the subclasses rename it only after that.
    QSemaphore running;
    // The lambda holds a reference to the local semaphore, so the connection is cut once the start
    // is seen; a later start of the thread would otherwise release a semaphore that no longer
    // exists.
    const QMetaObject::Connection started = connect(
        m_thread, &QThread::started, m_thread, [&running] { running.release(); },
        Qt::DirectConnection);
    m_thread->start(QThread::InheritPriority);
    running.acquire();
    disconnect(started);
}

// The thread is ended before the stored frames are freed and before the QThread is deleted, since
// a QThread must not be destroyed while it runs.
IxPipeItem::~IxPipeItem()
{
    finishThread();
    freeProcessedData();
    delete m_thread;
}

// Asks the thread's event loop to quit and blocks until the thread has ended; a thread that has
// already finished is left alone.
void IxPipeItem::finishThread()
{
    if (m_thread->isFinished())
        return;
    m_thread->quit();
    m_thread->wait();
}

QString IxPipeItem::name() const
{
    // Without a name of its own, the item uses its meta-object class name, namespace included.
    if (m_name.isEmpty())
        return QString::fromLatin1(metaObject()->className());
    return m_name;
}

IxPipeItem::ExFlags IxPipeItem::flags() const { return m_flags; }

bool IxPipeItem::supportsFpsRegulation() const { return m_flags.testFlag(eSupportsFpsRegulation); }

QThread* IxPipeItem::myThread() const { return m_thread; }

// The pipe, the state and the link lists are read under the state lock and returned by value, so
// callers hold no lock afterwards.
CxPipe* IxPipeItem::pipe() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_pipe;
}

IxPipeItem::ExState IxPipeItem::state() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_state;
}

IxPipeItem::ExState IxPipeItem::state_noLock() const { return m_state; }

QList<IxPipeItem*> IxPipeItem::successors() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_successors;
}

QList<IxPipeItem*> IxPipeItem::precedessors() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_precedessors;
}

double IxPipeItem::maxFps() const { return m_fpsCounter.maxFps(); }

void IxPipeItem::setMaxFps(double fps)
{
    // Only items flagged eSupportsFpsRegulation take a limit; the negated test also refuses NaN,
    // since NaN >= 0 is false. Zero is accepted and leaves regulation off, see
    // canRegulateFps_noLock.
    if (!supportsFpsRegulation() || !(fps >= 0))
        return;
    m_fpsCounter.setMaxFps(fps);
}

CxDuration IxPipeItem::elapsed() const
{
    CxDuration duration;
    duration.value = double(m_fpsCounter.elapsedMsec());
    duration.unit = CxUnits::eMillisecond;
    return duration;
}

QString IxPipeItem::title() const { return name(); }

// Renames the thread too, so after construction its name follows the item's.
void IxPipeItem::setName(const QString& name)
{
    m_name = name;
    m_thread->setObjectName(name);
}

double IxPipeItem::calcFps() const { return m_fpsCounter.currentFps(); }

bool IxPipeItem::isStarted() const { return state() == eStarted; }

bool IxPipeItem::isStopped() const { return state() == eStopped; }

bool IxPipeItem::isValid() const { return state() != eInvalid; }

bool IxPipeItem::loadSettings(QSettings*) { return true; }

bool IxPipeItem::saveSettings(QSettings*) { return true; }

bool IxPipeItem::hasConfigurationWidget() const { return false; }

QWidget* IxPipeItem::configurationWidget() { return nullptr; }

// stateChanged is emitted only on a real change, while the state lock is still held.
void IxPipeItem::setState(ExState state)
{
    QMutexLocker locker(&m_stateMutex);
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

void IxPipeItem::addFlags(ExFlags flags) { m_flags |= flags; }

// Checks this item's own state, not the neighbour's: a started item refuses every link change.
bool IxPipeItem::canChangeLink_noLock(const IxPipeItem* item) const
{
    if (m_state == eStarted) {
        LogError(QStringLiteral("The item is started."));
        return false;
    }
    if (!item) {
        LogError(QStringLiteral("The item is null."));
        return false;
    }
    return true;
}

// accept is the subclass hook, acceptAsSuccessor or acceptAsPrecedessor, called through a member
// pointer. The checks run in order (started, null, refused, duplicate), and the list changes only
// if all of them pass.
bool IxPipeItem::addLink_noLock(QList<IxPipeItem*>& links, IxPipeItem* item,
                                bool (IxPipeItem::*accept)(IxPipeItem*), const char* refusal)
{
    if (!canChangeLink_noLock(item))
        return false;
    if (!(this->*accept)(item)) {
        LogError(QString::fromLatin1(refusal));
        return false;
    }
    if (links.contains(item)) {
        LogError(QStringLiteral("The item is already present."));
        return false;
    }
    links.append(item);
    return true;
}

bool IxPipeItem::removeLink_noLock(QList<IxPipeItem*>& links, IxPipeItem* item)
{
    if (!canChangeLink_noLock(item))
        return false;
    if (!links.contains(item)) {
        LogError(QStringLiteral("The item is not present."));
        return false;
    }
    links.removeAll(item);
    return true;
}

// The new list is built on a copy and published through setSuccessors_noLock, so readers of
// successorsForDemand never see it half changed; the successor then gets a queued connection to
// onDataAvailable.
bool IxPipeItem::addSuccessor(IxPipeItem* item)
{
    QMutexLocker locker(&m_stateMutex);
    QList<IxPipeItem*> successors = m_successors;
    if (!addLink_noLock(successors, item, &IxPipeItem::acceptAsSuccessor,
                        "The item cannot be accepted as a successor."))
        return false;
    setSuccessors_noLock(successors);
    connectDataReceiver(item, SLOT(onDataAvailable(int)));
    return true;
}

// Disconnecting also drops the successor's pending claims. Frames that only it was waiting for
// stay stored until the next addToOutputData_noLock prunes them or freeProcessedData runs.
bool IxPipeItem::removeSuccessor(IxPipeItem* item)
{
    QMutexLocker locker(&m_stateMutex);
    QList<IxPipeItem*> successors = m_successors;
    if (!removeLink_noLock(successors, item))
        return false;
    setSuccessors_noLock(successors);
    disconnectDataReceiver(item, SLOT(onDataAvailable(int)));
    return true;
}

// Called with the state lock held; the output lock is taken as well, because demand queries take
// only the output lock.
void IxPipeItem::setSuccessors_noLock(const QList<IxPipeItem*>& successors)
{
    QMutexLocker locker(&m_outputMutex);
    m_successors = successors;
}

// Returns a snapshot, so the output lock is given back before any successor is asked.
QVector<IxPipeItem*> IxPipeItem::successorsForDemand() const
{
    QMutexLocker locker(&m_outputMutex);
    return QVector<IxPipeItem*>(m_successors.cbegin(), m_successors.cend());
}

// Precedessors carry no connection; onDataAvailable uses this list to ignore producers that are no
// longer linked.
bool IxPipeItem::addPrecedessor(IxPipeItem* item)
{
    QMutexLocker locker(&m_stateMutex);
    return addLink_noLock(m_precedessors, item, &IxPipeItem::acceptAsPrecedessor,
                          "The item cannot be accepted as a precedessor.");
}

bool IxPipeItem::removePrecedessor(IxPipeItem* item)
{
    QMutexLocker locker(&m_stateMutex);
    return removeLink_noLock(m_precedessors, item);
}

bool IxPipeItem::setupStart() { return true; }

bool IxPipeItem::setupStop() { return true; }

// By default the input passes through: output is the same object, which then goes into this item's
// own store.
bool IxPipeItem::processData(IxData* input, IxData*& output)
{
    output = input;
    return true;
}

bool IxPipeItem::acceptsData(int) { return true; }

// Regulation needs the item to belong to the pipe the caller read, a push feed, the flag and a
// positive limit. In pull feed, or with a limit of 0, no frame is dropped for rate.
bool IxPipeItem::canRegulateFps_noLock(const CxPipe* pipe, bool pushFeed) const
{
    return m_pipe && m_pipe == pipe && pushFeed && supportsFpsRegulation() &&
           m_fpsCounter.maxFps() > 0;
}

// Refused silently while started, and a null or already known receiver is ignored. Each receiver
// starts with an empty set of pending frame numbers, and the queued connection runs its slot on
// the receiver's thread.
void IxPipeItem::connectDataReceiver(QObject* receiver, const char* slot)
{
    QMutexLocker stateLocker(&m_stateMutex);
    if (m_state == eStarted)
        return;
    QMutexLocker outputLocker(&m_outputMutex);
    if (!receiver || m_receivers.contains(receiver))
        return;
    m_receivers.insert(receiver, QSet<int>());
    connect(this, SIGNAL(dataAvailable(int)), receiver, slot, Qt::QueuedConnection);
}

// Allowed in any state, unlike connecting.
void IxPipeItem::disconnectDataReceiver(QObject* receiver, const char* slot)
{
    QMutexLocker stateLocker(&m_stateMutex);
    QMutexLocker outputLocker(&m_outputMutex);
    if (!m_receivers.contains(receiver))
        return;
    disconnect(this, SIGNAL(dataAvailable(int)), receiver, slot);
    m_receivers.remove(receiver);
}

QList<QObject*> IxPipeItem::nonPipeItemListeners() const
{
    QMutexLocker locker(&m_outputMutex);
    return nonPipeItemListeners_noLock();
}

// Collects the receivers that are not pipe items; the caller holds the output lock.
QList<QObject*> IxPipeItem::nonPipeItemListeners_noLock() const
{
    QList<QObject*> listeners;
    for (auto it = m_receivers.cbegin(); it != m_receivers.cend(); ++it)
        if (!qobject_cast<IxPipeItem*>(it.key()))
            listeners.append(it.key());
    return listeners;
}

// A leaf wants every frame it accepts; otherwise at least one successor must want it. Example: for
// frame 12 with successor A refusing and B accepting, B's answer gives true and ends the search.
bool IxPipeItem::dataRequested(int frameNo)
{
    if (!acceptsData(frameNo))
        return false;
    const QVector<IxPipeItem*> successors = successorsForDemand();
    if (successors.isEmpty())
        return true;
    for (IxPipeItem* successor : successors)
        if (successor->dataRequested(frameNo))
            return true;
    return false;
}

bool IxPipeItem::hasConsumer() const
{
    QMutexLocker locker(&m_stateMutex);
    return hasConsumer_noLock();
}

bool IxPipeItem::isBlind() const
{
    QMutexLocker locker(&m_stateMutex);
    return isBlind_noLock();
}

// Called with the state lock held. True for a consumer itself, for a branch with a consumer
// anywhere below, or when a listener outside the pipe is connected.
bool IxPipeItem::hasConsumer_noLock() const
{
    if (qobject_cast<const IxDataConsumer*>(this))
        return true;
    // A successor is asked after the output lock is given back: its hand-over takes this
    // item's output lock while it holds its own state lock.
    for (IxPipeItem* successor : successorsForDemand())
        if (qobject_cast<IxDataConsumer*>(successor) || successor->hasConsumer())
            return true;
    QMutexLocker locker(&m_outputMutex);
    return !nonPipeItemListeners_noLock().isEmpty();
}

bool IxPipeItem::isBlind_noLock() const { return !hasConsumer_noLock(); }

// Called with the output lock held. It returns false without logging when the item is not started,
// has no receivers or already stores this frame number, and the caller then still owns the data. A
// full store first loses its first stored entry.
bool IxPipeItem::addToOutputData_noLock(IxData* data)
{
    if (!data) {
        LogError(QStringLiteral("A null data passed."));
        return false;
    }
    const int frameNo = data->frameNo();
    if (m_state != eStarted || m_receivers.isEmpty() || m_outputData.contains(frameNo))
        return false;
    if (m_outputData.size() >= m_outputCapacity)
        deleteOldestOutputData_noLock();

    QList<QObject*> delivered;
    bool announce = false;
    // A pipe item receiver gets the frame only when something below it consumes and wants this
    // frame number; a listener outside the pipe always gets it.
    for (auto it = m_receivers.begin(); it != m_receivers.end(); ++it) {
        if (auto* item = qobject_cast<IxPipeItem*>(it.key())) {
            if (!item->hasConsumer_noLock() || !item->dataRequested(frameNo))
                continue;
            delivered.append(it.key());
            // Its queued announcement will take the newest frame.
            if (item->flags().testFlag(eTakeLatestFrame) && !it.value().isEmpty()) {
                it.value().clear();
                continue;
            }
        } else {
            delivered.append(it.key());
        }
        // announce stays false when every taker is a take-latest item that was already waiting; in
        // that case no new signal is sent, and its cleared frames are pruned just below.
        announce = true;
    }

    // Deletes every stored frame that no receiver waits for any more, including the claims just
    // cleared above and frames left by removed receivers.
    for (auto it = m_outputData.begin(); it != m_outputData.end();) {
        bool pending = false;
        for (const QSet<int>& frames : qAsConst(m_receivers))
            if (frames.contains(it.key())) {
                pending = true;
                break;
            }
        if (pending) {
            ++it;
        } else {
            delete it.value();
            it = m_outputData.erase(it);
        }
    }

    // The frame is stored even when nobody takes it, and the next call prunes it. Example:
    // take-latest item A waits for frame 7 and listener L waits for nothing. Frame 8 clears A's
    // claim on 7, 7 is pruned, 8 is stored pending for A and L, and dataAvailable(8) is emitted.
    m_outputData.insert(frameNo, data);
    for (QObject* receiver : qAsConst(delivered))
        m_receivers[receiver].insert(frameNo);
    if (!delivered.isEmpty() && announce && m_state == eStarted)
        emit dataAvailable(frameNo);
    return true;
}

// Drops the first stored entry and removes its frame number from every receiver's pending set,
// whoever was still waiting for it.
void IxPipeItem::deleteOldestOutputData_noLock()
{
    if (m_outputData.isEmpty())
        return;
    auto oldest = m_outputData.begin();
    const int frameNo = oldest.key();
    delete oldest.value();
    m_outputData.erase(oldest);
    for (QSet<int>& frames : m_receivers)
        frames.remove(frameNo);
}

// Returns null when the receiver is unknown or the frame is not stored or not pending for it. The
// caller owns the result: while another receiver still waits, it gets a clone and the stored frame
// stays. Example: with frame 5 pending for A and B, A gets a clone, then B gets the original and 5
// leaves the store.
IxData* IxPipeItem::getData_noLock(QObject* receiver, int frameNo)
{
    auto pending = m_receivers.find(receiver);
    if (pending == m_receivers.end())
        return nullptr;
    auto queued = m_outputData.find(frameNo);
    if (queued == m_outputData.end() || !pending->contains(frameNo))
        return nullptr;
    pending->remove(frameNo);
    for (const QSet<int>& frames : qAsConst(m_receivers))
        if (frames.contains(frameNo))
            return queued.value()->clone();
    IxData* data = queued.value();
    m_outputData.erase(queued);
    return data;
}

IxData* IxPipeItem::getData(QObject* receiver, int frameNo)
{
    QMutexLocker locker(&m_outputMutex);
    return getData_noLock(receiver, frameNo);
}

// Takes the highest pending frame number and discards every other frame pending for this receiver.
// The pending set is copied first because discarding changes it.
IxData* IxPipeItem::getLatestData(QObject* receiver)
{
    QMutexLocker locker(&m_outputMutex);
    auto pending = m_receivers.constFind(receiver);
    if (pending == m_receivers.constEnd() || pending->isEmpty())
        return nullptr;
    const QSet<int> frames = *pending;
    const int newest = *std::max_element(frames.cbegin(), frames.cend());
    IxData* data = getData_noLock(receiver, newest);
    for (int frameNo : frames)
        if (frameNo != newest)
            discardData_noLock(receiver, frameNo);
    return data;
}

// Removes only this receiver's claim, and deletes the data once no receiver waits for the frame; a
// missing receiver, frame or claim is logged.
void IxPipeItem::discardData_noLock(QObject* receiver, int frameNo)
{
    auto pending = m_receivers.find(receiver);
    auto queued = m_outputData.find(frameNo);
    if (pending == m_receivers.end() || queued == m_outputData.end() ||
        !pending->contains(frameNo)) {
        LogError(QStringLiteral("No data to discard."));
        return;
    }
    pending->remove(frameNo);
    for (const QSet<int>& frames : qAsConst(m_receivers))
        if (frames.contains(frameNo))
            return;
    delete queued.value();
    m_outputData.erase(queued);
}

void IxPipeItem::discardData(QObject* receiver, int frameNo)
{
    QMutexLocker locker(&m_outputMutex);
    discardData_noLock(receiver, frameNo);
}

// Discards every frame pending for the receiver, iterating over a copy of its set.
void IxPipeItem::discardLatestData(QObject* receiver)
{
    QMutexLocker locker(&m_outputMutex);
    auto pending = m_receivers.constFind(receiver);
    if (pending == m_receivers.constEnd())
        return;
    const QSet<int> frames = *pending;
    for (int frameNo : frames)
        discardData_noLock(receiver, frameNo);
}

// Deletes every stored frame and clears all pending claims, while the receivers stay connected.
void IxPipeItem::freeProcessedData()
{
    QMutexLocker locker(&m_outputMutex);
    qDeleteAll(m_outputData);
    m_outputData.clear();
    for (QSet<int>& frames : m_receivers)
        frames.clear();
}

void IxPipeItem::onDataAvailable(int frameNo)
{
    // The pipe is asked before the state lock is taken: the pipe takes its lock before the
    // items' locks.
    QMutexLocker use(&m_pipeUseMutex);
    // The use lock is held while the pipe pointer and its feed are read, so an edit taking this
    // item out waits until then. A missing, stopping or stopped pipe drops the announcement and
    // leaves the frame stored.
    CxPipe* pipe = this->pipe();
    if (!pipe || pipe->isStopped())
        return;
    auto* producer = qobject_cast<IxPipeItem*>(sender());
    if (!sender()) {
        LogError(QStringLiteral("The sender is NULL."));
        return;
    }
    if (!producer) {
        LogError(QStringLiteral("The sender is not an instance of the IxPipeItem."));
        return;
    }
    const bool pushFeed = pipe->dataFeed() == CxPipe::ePush;
    use.unlock();

    QMutexLocker locker(&m_stateMutex);
    // Announcements from a producer that is no longer linked are ignored.
    if (!m_precedessors.contains(producer))
        return;
    const double fps0 = calcFps();
    m_fpsCounter.addTimestamp();
    const bool regulated = canRegulateFps_noLock(pipe, pushFeed);
    const bool takeLatest = m_flags.testFlag(eTakeLatestFrame);
    // The rate is compared before and after counting this frame. With max 10, fps0 10.2 and fps1
    // 10.4 drops the frame, while fps0 12 and fps1 11 keeps it, because the rate fell by 0.5 or
    // more. A dropped frame's timestamp is taken back.
    if (regulated) {
        const double fps1 = calcFps();
        const double max = maxFps();
        if (fps1 > max && fps1 - fps0 > -0.5) {
            // A take-latest item drops every frame it has pending from this producer; otherwise
            // only the announced frame is dropped.
            if (takeLatest) {
                producer->discardLatestData(this);
            } else {
                QMutexLocker output(&producer->m_outputMutex);
                producer->discardData_noLock(this, frameNo);
            }
            m_fpsCounter.removeLastTimestamp();
            return;
        }
    }
    IxData* input = nullptr;
    // getLatestData takes the producer's output lock itself, while the direct call needs it taken
    // here; both hand the frame's ownership to this item.
    if (takeLatest) {
        input = producer->getLatestData(this);
    } else {
        QMutexLocker output(&producer->m_outputMutex);
        input = producer->getData_noLock(this, frameNo);
    }
    if (!input) {
        LogError(QStringLiteral("No data for frameNo %1.").arg(frameNo));
        // Only a regulated item takes the timestamp back; without regulation the failed frame
        // stays counted.
        if (regulated)
            m_fpsCounter.removeLastTimestamp();
        return;
    }
    // The state lock is released before processing, so link edits and state queries do not wait on
    // processData.
    locker.unlock();

    IxData* output = nullptr;
    // On success the output is stored, or deleted if the store refuses it; a null output on
    // success deletes the input. On failure both are deleted, the output only when it is a
    // separate object. A separate output on success leaves the input untouched here.
    const bool ok = processData(input, output);
    if (ok && output) {
        QMutexLocker outputLocker(&m_outputMutex);
        if (!addToOutputData_noLock(output))
            delete output;
    } else if (ok) {
        LogError(QStringLiteral("The processed data must not be null."));
        delete input;
    } else {
        if (output && output != input)
            delete output;
        delete input;
    }
}

// Empty hooks for subclasses, connected to the pipe's started and stopped signals in setPipe.
void IxPipeItem::onPipeStarted() {}

void IxPipeItem::onPipeStopped() {}

// Setting the same pipe again warns and returns true without visiting successors. Otherwise the
// hooks move to the new pipe and, when recursive, the branch below follows; the walk stops at the
// first failure, and items already visited keep the new pipe.
bool IxPipeItem::setPipe(CxPipe* pipe, bool recursive)
{
    QMutexLocker locker(&m_stateMutex);
    if (pipe == m_pipe) {
        LogWarning(QStringLiteral("The pipe is already set."));
        return true;
    }
    if (m_pipe) {
        disconnect(m_pipe, SIGNAL(started()), this, SLOT(onPipeStarted()));
        disconnect(m_pipe, SIGNAL(stopped()), this, SLOT(onPipeStopped()));
    }
    m_pipe = pipe;
    if (pipe) {
        connect(pipe, SIGNAL(started()), this, SLOT(onPipeStarted()));
        connect(pipe, SIGNAL(stopped()), this, SLOT(onPipeStopped()));
    }
    if (!recursive)
        return true;
    for (IxPipeItem* successor : qAsConst(m_successors))
        if (!successor->setPipe(pipe, true)) {
            LogError(QStringLiteral("Failed to set the pipe to successors."));
            return false;
        }
    return true;
}

bool IxPipeItem::start()
{
    {
        QMutexLocker locker(&m_stateMutex);
        if (!m_pipe) {
            LogError(QStringLiteral("Failed to start the pipe item. The pipe is null."));
            return false;
        }
        if (m_state == eStarted) {
            LogError(QStringLiteral("The pipe item '%1' is already started.").arg(name()));
            return false;
        }
    }
    // The state lock is not held around setupStart, so the subclass hook runs without it.
    if (!setupStart()) {
        LogError(QStringLiteral("Failed to initialize the pipe item '%1'.").arg(name()));
        return false;
    }
    QMutexLocker locker(&m_stateMutex);
    m_fpsCounter.start();
    // Successors start first, depth first. A successor's failure runs this item's setupStop and
    // leaves it unstarted.
    for (IxPipeItem* successor : qAsConst(m_successors))
        if (!successor->start()) {
            LogError(QStringLiteral("Failed to start the successor '%1'.").arg(successor->name()));
            locker.unlock();
            setupStop();
            return false;
        }
    // The state is written last and directly, so addToOutputData_noLock stores nothing until the
    // branch is ready, and no stateChanged is emitted.
    m_state = eStarted;
    return true;
}

// An already stopped item skips setupStop but still stops its successors, so stop walks the whole
// branch. This item tears down before its successors; only when all of them succeed is it marked
// stopped and its stored frames freed. A failure returns false and leaves the state as it was.
bool IxPipeItem::stop()
{
    bool wasStopped = false;
    {
        QMutexLocker locker(&m_stateMutex);
        wasStopped = m_state == eStopped;
        if (wasStopped)
            LogWarning(QStringLiteral("The pipe item '%1' is already stopped.").arg(name()));
    }
    if (!wasStopped && !setupStop()) {
        LogError(QStringLiteral("Failed to deinitialize the pipe item '%1'.").arg(name()));
        return false;
    }
    for (IxPipeItem* successor : successors())
        if (!successor->stop()) {
            LogError(QStringLiteral("Failed to stop the successor '%1'.").arg(successor->name()));
            return false;
        }
    m_fpsCounter.stop();
    m_state = eStopped;
    freeProcessedData();
    return true;
}

} // namespace zv
