/*
 * Holds the links between pipe items and runs the pipe's life cycle. The items are the root and
 * everything reachable through successors, and the source is the root when the root is one. Link
 * edits run under the pipe lock and only while the pipe is not started. Removals go through
 * editLinks, which afterwards waits on the items' output and use locks so no frame handling still
 * reaches into what left. start() emits starting, wires pull-feed listeners as requestors of the
 * source, starts the root and emits started; stop() undoes these in turn. The pipe lock is taken
 * before any item's lock.
 */
#include "zvcore/pipeline/pipe/pipe.h"

#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipeitem.h"

#include <QMutexLocker>

namespace zv {

CxPipe::CxPipe(QObject* parent) : QObject(parent) {}

CxPipe::~CxPipe()
{
    QSet<IxPipeItem*> items;
    {
        QMutexLocker locker(&m_mutex);
        // A pipe that never had or no longer has a root leaves at once.
        if (!m_root)
            return;
    }
    // isStopped counts stopping as stopped, so eStopping is checked apart: a stop that failed
    // earlier is tried again.
    if (!isStopped() || state() == eStopping)
        stop();
    items = allItems();
    // The items stay their owner's, outside any pipe; a hand-over that is asking this pipe
    // finishes first.
    for (IxPipeItem* item : qAsConst(items)) {
        QMutexLocker use(&item->m_pipeUseMutex);
        if (item->pipe() == this)
            item->setPipe(nullptr, false);
    }
}

IxPipeItem* CxPipe::rootItem() const
{
    QMutexLocker locker(&m_mutex);
    return m_root;
}

// These getters read without the pipe lock, so an item thread holding its own locks may ask them
// without breaking the lock order.
CxPipe::ExState CxPipe::state() const { return m_state; }

bool CxPipe::isStarted() const { return m_state == eStarted; }

bool CxPipe::isStopped() const
{
    const ExState state = m_state;
    // Stopping counts as stopped, so consumers drop frames from the moment stop() begins.
    return state == eStopped || state == eStopping;
}

CxPipe::ExDataFeed CxPipe::dataFeed() const { return m_dataFeed; }

bool CxPipe::setDataFeed(ExDataFeed feed)
{
    QMutexLocker locker(&m_mutex);
    // Only the started state refuses; the feed may change while starting or stopping.
    if (m_state == eStarted)
        return false;
    m_dataFeed = feed;
    return true;
}

QSet<IxDataSource*> CxPipe::sources() const
{
    QSet<IxDataSource*> sources;
    // At most one source is returned, read without the lock.
    if (IxDataSource* source = m_source)
        sources.insert(source);
    return sources;
}

void CxPipe::setRoot_noLock(IxPipeItem* root)
{
    m_root = root;
    // Root and source change together; a root that is not a source leaves the source null, which
    // canStart_noLock refuses.
    m_source = qobject_cast<IxDataSource*>(root);
}

bool CxPipe::captureMetadataEnabled() const
{
    QMutexLocker locker(&m_mutex);
    return m_captureMetadata;
}

void CxPipe::setCaptureMetadataEnabled(bool enabled)
{
    QMutexLocker locker(&m_mutex);
    if (m_captureMetadata == enabled)
        return;
    m_captureMetadata = enabled;
    // While started the change reaches the source at once; otherwise start() passes it on.
    if (m_state == eStarted)
        for (IxDataSource* source : sources())
            source->setCaptureMetadataEnabled(enabled);
}

void CxPipe::addSuccessors_noLock(IxPipeItem* item, QSet<IxPipeItem*>& items)
{
    // Depth-first; the set keeps an item reached along two paths only once.
    for (IxPipeItem* successor : item->successors()) {
        items.insert(successor);
        addSuccessors_noLock(successor, items);
    }
}

QSet<IxPipeItem*> CxPipe::allItems_noLock() const
{
    QSet<IxPipeItem*> items;
    if (m_root) {
        items.insert(m_root);
        addSuccessors_noLock(m_root, items);
    }
    return items;
}

QSet<IxPipeItem*> CxPipe::allItems() const
{
    QMutexLocker locker(&m_mutex);
    return allItems_noLock();
}

QSet<IxDataConsumer*> CxPipe::consumers() const
{
    QMutexLocker locker(&m_mutex);
    QSet<IxDataConsumer*> consumers;
    for (IxPipeItem* item : allItems_noLock())
        if (auto* consumer = qobject_cast<IxDataConsumer*>(item))
            consumers.insert(consumer);
    return consumers;
}

QSet<QObject*> CxPipe::nonPipeItemListeners_noLock() const
{
    QSet<QObject*> listeners;
    for (IxPipeItem* item : allItems_noLock())
        for (QObject* listener : item->nonPipeItemListeners())
            listeners.insert(listener);
    return listeners;
}

QSet<QObject*> CxPipe::nonPipeItemListeners() const
{
    QMutexLocker locker(&m_mutex);
    return nonPipeItemListeners_noLock();
}

QSet<QObject*> CxPipe::allDataListeners_noLock() const
{
    // The data listeners are the objects wired as requestors in pull feed: the non-item listeners
    // plus every consumer.
    QSet<QObject*> listeners = nonPipeItemListeners_noLock();
    for (IxPipeItem* item : allItems_noLock())
        if (qobject_cast<IxDataConsumer*>(item))
            listeners.insert(item);
    return listeners;
}

QSet<QObject*> CxPipe::allDataListeners() const
{
    QMutexLocker locker(&m_mutex);
    return allDataListeners_noLock();
}

bool CxPipe::hasItem(const QString& className) const
{
    QMutexLocker locker(&m_mutex);
    for (IxPipeItem* item : allItems_noLock())
        if (QLatin1String(item->metaObject()->className()) == className)
            return true;
    return false;
}

bool CxPipe::hasItem(IxPipeItem* item) const
{
    QMutexLocker locker(&m_mutex);
    return allItems_noLock().contains(item);
}

bool CxPipe::connectNonPipeItemObject(IxPipeItem* item, QObject* object, const char* slot)
{
    // Refused for null arguments and for items of another pipe or of none; otherwise always true.
    if (!item || !object || !slot || item->pipe() != this)
        return false;
    item->connectDataReceiver(object, slot);
    return true;
}

bool CxPipe::disconnectNonPipeItemObject(IxPipeItem* item, QObject* object, const char* slot)
{
    if (!item || !object || !slot || item->pipe() != this)
        return false;
    item->disconnectDataReceiver(object, slot);
    return true;
}

void CxPipe::unlink(IxPipeItem* precedessor, IxPipeItem* successor)
{
    {
        // Cuts one link on both sides. The data connection and successor entry go under the
        // predecessor's state and output locks, taken in that order. The predecessor entry goes
        // under the successor's state lock. The two items' locks are never held together.
        QMutexLocker locker(&precedessor->m_stateMutex);
        precedessor->disconnectDataReceiver(successor, SLOT(onDataAvailable(int)));
        QMutexLocker output(&precedessor->m_outputMutex);
        precedessor->m_successors.removeAll(successor);
    }
    QMutexLocker locker(&successor->m_stateMutex);
    successor->m_precedessors.removeAll(precedessor);
}

bool CxPipe::noneStarted(const QList<IxPipeItem*>& items)
{
    // Logs and stops at the first started item.
    for (IxPipeItem* item : items)
        if (item->isStarted()) {
            LogError(QStringLiteral("The item is started."));
            return false;
        }
    return true;
}

bool CxPipe::canInsert_noLock(IxPipeItem* item, IxPipeItem* neighbour) const
{
    // A null neighbour means a new root, refused while one exists; an item with any link is
    // refused, so each insert adds a lone item.
    if (!neighbour && m_root) {
        LogError(QStringLiteral("Cannot insert new pipe item. The root item exists."));
        return false;
    }
    if (!item->successors().isEmpty() || !item->precedessors().isEmpty()) {
        LogError(QStringLiteral("The item being inserted has precedessors or successors."));
        return false;
    }
    return true;
}

bool CxPipe::insertAfter(IxPipeItem* item, IxPipeItem* afterItem)
{
    QMutexLocker locker(&m_mutex);
    if (m_state == eStarted || !item || item->pipe() || item->isStarted()) {
        LogError(QStringLiteral("Cannot insert new pipe item."));
        return false;
    }
    if (!canInsert_noLock(item, afterItem))
        return false;
    // With no afterItem the item becomes the root.
    if (!afterItem) {
        setRoot_noLock(item);
        return item->setPipe(this, true);
    }
    if (afterItem->isStarted()) {
        LogError(QStringLiteral("The item being inserted has invalid state for insertation."));
        return false;
    }
    // Puts item between afterItem and all its successors: A→B,C becomes A→item→B,C. The old links
    // are cut first, then item is linked after A, then B and C after item.
    const QList<IxPipeItem*> former = afterItem->successors();
    if (!noneStarted(former))
        return false;
    for (IxPipeItem* successor : former)
        if (!successor->removePrecedessor(afterItem) || !afterItem->removeSuccessor(successor))
            return false;
    if (!afterItem->addSuccessor(item) || !item->addPrecedessor(afterItem))
        return false;
    for (IxPipeItem* successor : former)
        if (!item->addSuccessor(successor) || !successor->addPrecedessor(item))
            return false;
    return item->setPipe(this, false);
}

bool CxPipe::insertBefore(IxPipeItem* item, IxPipeItem* beforeItem)
{
    QMutexLocker locker(&m_mutex);
    if (m_state == eStarted || !item || item->pipe() || item->isStarted())
        return false;
    if (!canInsert_noLock(item, beforeItem))
        return false;
    if (!beforeItem) {
        setRoot_noLock(item);
        return item->setPipe(this, false);
    }
    if (beforeItem->isStarted()) {
        LogError(QStringLiteral("The item being inserted has invalid state for insertation."));
        return false;
    }
    // item takes over beforeItem's predecessors: A→B becomes A→item→B.
    const QList<IxPipeItem*> former = beforeItem->precedessors();
    for (IxPipeItem* precedessor : former)
        if (!precedessor->removeSuccessor(beforeItem) ||
            !beforeItem->removePrecedessor(precedessor))
            return false;
    if (!beforeItem->addPrecedessor(item) || !item->addSuccessor(beforeItem))
        return false;
    for (IxPipeItem* precedessor : former)
        if (!item->addPrecedessor(precedessor) || !precedessor->addSuccessor(item))
            return false;
    const bool ok = item->setPipe(this, false);
    // When beforeItem was the root, item now has no predecessor and becomes the root.
    if (item->precedessors().isEmpty())
        setRoot_noLock(item);
    return ok;
}

bool CxPipe::branchAfter(IxPipeItem* item, IxPipeItem* afterItem)
{
    QMutexLocker locker(&m_mutex);
    if (m_state == eStarted || !item || item->pipe() || item->isStarted()) {
        LogError(QStringLiteral("Cannot insert new branch."));
        return false;
    }
    // Adds item as one more successor beside the others. No canInsert_noLock check is made, so
    // item may bring its own successors, which replaceRoot_noLock relies on.
    if (afterItem) {
        if (afterItem->isStarted()) {
            LogError(QStringLiteral("The item being inserted has invalid state for insertation."));
            return false;
        }
        if (!afterItem->addSuccessor(item) || !item->addPrecedessor(afterItem))
            return false;
    } else {
        if (m_root) {
            LogError(QStringLiteral("Cannot insert new pipe item. The root item exists."));
            return false;
        }
        setRoot_noLock(item);
    }
    return item->setPipe(this, true);
}

bool CxPipe::remove(IxPipeItem* item, QSet<IxPipeItem*>& successors)
{
    if (!item)
        return false;
    return editLinks(
        [&](QSet<IxPipeItem*>& left) { return remove_noLock(item, successors, left); });
}

bool CxPipe::remove_noLock(IxPipeItem* item, QSet<IxPipeItem*>& successors, QSet<IxPipeItem*>& left)
{
    // Only a fully stopped pipe, not a stopping one, is edited.
    if (m_state != eStopped) {
        LogError(QStringLiteral("The pipe is not stopped."));
        return false;
    }
    if (item->pipe() != this)
        return false;
    const bool wasRoot = item == m_root;
    if (wasRoot) {
        setRoot_noLock(nullptr);
    } else {
        const QList<IxPipeItem*> precedessors = item->precedessors();
        IxPipeItem* precedessor = precedessors.value(0);
        // A non-root item is cut only from its first predecessor; the edit is refused if it or
        // that predecessor is started.
        if (!precedessor || !noneStarted({precedessor, item}) ||
            !precedessor->removeSuccessor(item) || !item->removePrecedessor(precedessor)) {
            LogError(QStringLiteral("Failed to disconnect the precedessor."));
            return false;
        }
    }
    // The item and everything below it are recorded as left, so editLinks waits out any frame
    // handling in them.
    left.insert(item);
    addSuccessors_noLock(item, left);
    const QList<IxPipeItem*> heads = item->successors();
    // The direct successors go back to the caller as the heads of the branches that left with the
    // item.
    successors = QSet<IxPipeItem*>(heads.cbegin(), heads.cend());
    for (IxPipeItem* head : heads) {
        unlink(item, head);
        {
            QMutexLocker headLocker(&head->m_stateMutex);
            head->m_precedessors.clear();
        }
        head->setPipe(nullptr, true);
    }
    return item->setPipe(nullptr, wasRoot);
}

bool CxPipe::replaceRoot(IxPipeItem* newRoot, IxPipeItem*& oldRoot)
{
    oldRoot = nullptr;
    return editLinks(
        [&](QSet<IxPipeItem*>& left) { return replaceRoot_noLock(newRoot, oldRoot, left); });
}

bool CxPipe::replaceRoot_noLock(IxPipeItem* newRoot, IxPipeItem*& oldRoot, QSet<IxPipeItem*>& left)
{
    if (m_state != eStopped) {
        LogError(QStringLiteral("The pipe is not stopped."));
        return false;
    }
    if (!newRoot) {
        LogError(QStringLiteral("The new root item is null."));
        return false;
    }
    // An empty pipe simply gets the new root.
    if (!m_root)
        return insertAfter(newRoot, nullptr);
    // An item of a pipe, this one included, is refused as the root; found only once the old
    // root is out, that would leave the pipe in pieces.
    if (newRoot->pipe()) {
        LogError(QStringLiteral("Cannot insert new pipe item."));
        LogError(QStringLiteral("Failed to set new root item."));
        return false;
    }
    IxPipeItem* old = m_root;
    const QList<IxPipeItem*> heads = old->successors();
    // Nothing is changed when the old root or any of its direct successors is started.
    if (!heads.isEmpty() && !noneStarted(QList<IxPipeItem*>{old} + heads)) {
        LogError(QStringLiteral("Failed to disconnect the root from successor."));
        return false;
    }
    for (IxPipeItem* head : heads) {
        if (!old->removeSuccessor(head) || !head->removePrecedessor(old)) {
            LogError(QStringLiteral("Failed to disconnect the root from successor."));
            return false;
        }
        // Its branch rejoins below the new root unless that fails.
        left.insert(head);
        addSuccessors_noLock(head, left);
        head->setPipe(nullptr, true);
    }
    oldRoot = old;
    setRoot_noLock(nullptr);
    const bool rooted = insertAfter(newRoot, nullptr);
    // The old root is out whether or not the new one took its place.
    left.insert(old);
    old->setPipe(nullptr, false);
    if (!rooted) {
        LogError(QStringLiteral("Failed to set new root item."));
        return false;
    }
    // Each head rejoins as a branch of the new root, bringing its own successors; the old root is
    // returned without links.
    for (IxPipeItem* head : heads)
        if (!branchAfter(head, newRoot)) {
            LogError(QStringLiteral("Failed to connect the successor to the new root item."));
            return false;
        }
    return true;
}

bool CxPipe::destroyAllItems()
{
    QSet<IxPipeItem*> items;
    {
        QMutexLocker locker(&m_mutex);
        // Refused while started; the root is cleared under the lock, and threads are finished and
        // items deleted outside it.
        if (m_state == eStarted)
            return false;
        items = allItems_noLock();
        setRoot_noLock(nullptr);
    }
    // No item may still be handling a frame, which reaches into its neighbours, while any
    // of them goes.
    for (IxPipeItem* item : qAsConst(items))
        item->finishThread();
    qDeleteAll(items);
    return true;
}

bool CxPipe::detachAsBranch(IxPipeItem* item)
{
    // Cuts item from every predecessor and takes it and everything below it out of the pipe; the
    // links below it stay.
    return editLinks([&](QSet<IxPipeItem*>& left) {
        if (!item || item->pipe() != this)
            return false;
        for (IxPipeItem* precedessor : item->precedessors())
            unlink(precedessor, item);
        // The branch is the caller's now, root and source included.
        if (item == m_root)
            setRoot_noLock(nullptr);
        left.insert(item);
        addSuccessors_noLock(item, left);
        return item->setPipe(nullptr, true);
    });
}

// Runs a link edit under the pipe lock and records the items it took out. Locking and unlocking a
// mutex waits for its current holder to finish. No output lock is waited on when nothing left.
bool CxPipe::editLinks(const std::function<bool(QSet<IxPipeItem*>& left)>& edit)
{
    QSet<IxPipeItem*> left;
    bool ok = false;
    {
        QMutexLocker locker(&m_mutex);
        const QSet<IxPipeItem*> before = allItems_noLock();
        ok = edit(left);
        // A producer asks the branches below its receivers whether they want its frame on its
        // own thread, holding only its output lock: such a question may be inside an item that
        // left. Nothing done under an output lock waits for the pipe lock or a use lock.
        if (!left.isEmpty())
            for (IxPipeItem* item : before) {
                item->m_outputMutex.lock();
                item->m_outputMutex.unlock();
            }
    }
    // A question begun before an item left holds its use lock until it is answered. No
    // question waits for the pipe lock, so this holds also within an outer level of it (a
    // slot on stopping()).
    for (IxPipeItem* item : qAsConst(left)) {
        item->m_pipeUseMutex.lock();
        item->m_pipeUseMutex.unlock();
    }
    return ok;
}

bool CxPipe::setConsumersNotRequestDataInPullMode(bool request)
{
    QMutexLocker locker(&m_mutex);
    // Refused while started or starting. Sets each consumer's own pull-feed request to the given
    // value.
    if (m_state == eStarted || m_state == eStarting) {
        LogError(QStringLiteral("The pipe is not stopped."));
        return false;
    }
    for (IxPipeItem* item : allItems_noLock())
        if (auto* consumer = qobject_cast<IxDataConsumer*>(item))
            consumer->setEmitRequestDataInPullMode(request);
    return true;
}

bool CxPipe::deleteBranch(IxPipeItem* item)
{
    // Only an item outside any pipe; successors go before their predecessor, bottom-up.
    if (!item || item->pipe())
        return false;
    bool ok = true;
    for (IxPipeItem* successor : item->successors())
        ok = deleteBranch(successor) && ok;
    // An item keeps what it could not lose, and lives on with it.
    if (!ok)
        return false;
    for (IxPipeItem* precedessor : item->precedessors())
        unlink(precedessor, item);
    item->finishThread();
    delete item;
    return true;
}

// The same bottom-up walk as deleteBranch, but items are unlinked and collected instead of
// deleted.
bool CxPipe::detachBranchItems(IxPipeItem* item, QSet<IxPipeItem*>& items)
{
    if (!item || item->pipe())
        return false;
    bool ok = true;
    for (IxPipeItem* successor : item->successors())
        ok = detachBranchItems(successor, items) && ok;
    if (!ok)
        return false;
    for (IxPipeItem* precedessor : item->precedessors())
        unlink(precedessor, item);
    items.insert(item);
    return true;
}

bool CxPipe::connectDataRequestor_noLock(QObject* listener)
{
    bool ok = true;
    for (IxDataSource* source : sources()) {
        if (!source->connectDataRequestor(listener, SIGNAL(requestData()),
                                          SIGNAL(requestFrameNo(int)))) {
            LogError(QStringLiteral("Failed to connect the object."));
            ok = false;
            continue;
        }
        // Unique: a start that failed after the wiring leaves it in place for the next one.
        if (source->dataTriggerType() == IxDataSource::eRequest)
            connect(this, SIGNAL(started()), listener, SIGNAL(requestData()),
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    return ok;
}

bool CxPipe::disconnectDataRequestor_noLock(QObject* listener)
{
    bool ok = true;
    for (IxDataSource* source : sources())
        if (!source->disconnectDataRequestor(listener, SIGNAL(requestData()),
                                             SIGNAL(requestFrameNo(int)))) {
            LogError(QStringLiteral("Failed to disconnect the object."));
            ok = false;
        }
    if (!ok)
        LogError(QStringLiteral("Failed to disconnect the data requestor."));
    // The started forwarding is removed whatever the trigger type.
    disconnect(this, SIGNAL(started()), listener, SIGNAL(requestData()));
    return ok;
}

bool CxPipe::canStart_noLock() const
{
    // A source exists only as the root, so once this passes, m_root is not null.
    if (sources().isEmpty()) {
        LogError(QStringLiteral("The pipe has no data source."));
        return false;
    }
    if (m_root->isBlind()) {
        LogError(QStringLiteral("The pipe has no data consumer."));
        return false;
    }
    return true;
}

bool CxPipe::start()
{
    QMutexLocker locker(&m_mutex);
    if (m_state == eStarted) {
        LogError(QStringLiteral("The pipe is already started."));
        return false;
    }
    if (m_state == eStopping) {
        LogError(QStringLiteral("The pipe is stopping."));
        return false;
    }
    if (!canStart_noLock())
        return false;
    for (IxDataSource* source : sources())
        source->setCaptureMetadataEnabled(m_captureMetadata);
    // The lock is released around starting so that its slots may edit the pipe.
    m_state = eStarting;
    locker.unlock();
    emit starting();

    locker.relock();
    // A slot may have changed the items, or destroyed them all.
    if (!canStart_noLock()) {
        m_state = eStopped;
        return false;
    }
    if (m_dataFeed == ePull) {
        bool ok = true;
        // In pull feed every consumer and outside listener becomes a requestor of the source.
        for (QObject* listener : allDataListeners_noLock())
            ok = connectDataRequestor_noLock(listener) && ok;
        if (!ok) {
            LogError(QStringLiteral("Failed to connect data requestors."));
            return false;
        }
    }
    if (!m_root->start()) {
        // Items left started keep the pipe stopping, as a failed stop() does, so that no edit
        // takes them out and stop() can be called again.
        m_state = m_root->stop() ? eStopped : eStopping;
        return false;
    }
    locker.unlock();
    locker.relock();
    m_state = eStarted;
    locker.unlock();
    // started goes out without the lock held; the queued forwardings made above then deliver the
    // first requests.
    emit started();
    return true;
}

bool CxPipe::stop()
{
    QMutexLocker locker(&m_mutex);
    // A running pipe whose root was detached still stops.
    if (!m_root && m_state == eStopped) {
        LogError(QStringLiteral("The pipe has no items."));
        return false;
    }
    if (m_state == eStopped) {
        LogError(QStringLiteral("The pipe is already stopped."));
        return false;
    }
    // Unlike starting in start(), stopping is emitted with the pipe lock held.
    m_state = eStopping;
    emit stopping();
    // A slot may have changed the items, or destroyed them all: the stop goes on with what the
    // pipe holds now.
    IxPipeItem* root = m_root;
    locker.unlock();

    // The root is stopped without the lock; a failure leaves the pipe in eStopping, which start()
    // refuses and stop() tries again.
    if (root && !root->stop()) {
        LogError(QStringLiteral("Failed to stop the root item '%1'.").arg(root->name()));
        return false;
    }

    locker.relock();
    // Requestor wiring is undone only in pull feed, mirroring start(); each failure is logged
    // inside.
    if (m_dataFeed == ePull)
        for (QObject* listener : allDataListeners_noLock())
            disconnectDataRequestor_noLock(listener);
    m_state = eStopped;
    locker.unlock();
    emit stopped();
    return true;
}

} // namespace zv
