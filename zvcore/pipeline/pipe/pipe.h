#pragma once

// A running acquisition chain: one data source at the root, processors below it, consumers at
// the leaves, each item on its own thread. The topology lives in the items; the pipe keeps the
// root, edits the links, starts and stops the tree in order and, in pull feed, wires the
// listeners' data requests to the source. Build, start and stop a pipe from one thread with an
// event loop. The pipe never deletes items except in destroyAllItems; a pipe destroyed while
// holding items stops them and leaves them, outside any pipe, to their owner.
//
// Failures return false and write a line to the framework log.
//
// Locks: the pipe's lock, recursive, guards the topology and the settings. Items ask their
// pipe for its state, feed and sources on their own threads while they hold their use locks,
// which the edits that take items out wait for. The answers need no pipe lock, so such a wait
// is safe also within an outer level of it (a slot on stopping()). Those edits also wait for
// the producers that are asking the branches below them for demand under their output locks.

#include "zvcore/zvcore_global.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

namespace zv {

class IxDataConsumer;
class IxDataSource;
class IxPipeItem;

class ZVCORE_EXPORT CxPipe : public QObject
{
    Q_OBJECT

public:
    enum ExState : qint32 { eStopped = 0, eStopping = 1, eStarted = 2, eStarting = 3 };
    Q_ENUM(ExState)
    enum ExDataFeed : qint32 { ePull = 0, ePush = 1 };
    Q_ENUM(ExDataFeed)

    explicit CxPipe(QObject* parent = nullptr);
    ~CxPipe() override;

    IxPipeItem* rootItem() const;
    // The state, the feed and the sources are read without the lock.
    ExState state() const;
    bool isStarted() const;
    // Stopping counts as stopped.
    bool isStopped() const;
    ExDataFeed dataFeed() const;
    // Refused while started.
    bool setDataFeed(ExDataFeed feed);
    // The root when it is a data source.
    QSet<IxDataSource*> sources() const;

    bool captureMetadataEnabled() const;
    void setCaptureMetadataEnabled(bool enabled);

    QSet<IxPipeItem*> allItems() const;
    QSet<IxDataConsumer*> consumers() const;
    QSet<QObject*> nonPipeItemListeners() const;
    // Non-pipe listeners and consumers: the objects that may request data from the source.
    QSet<QObject*> allDataListeners() const;
    // Compares the meta-object class names, namespace included.
    bool hasItem(const QString& className) const;
    bool hasItem(IxPipeItem* item) const;

    // The slot is a slot signature (SLOT(...)); the item must be in this pipe.
    bool connectNonPipeItemObject(IxPipeItem* item, QObject* object, const char* slot);
    bool disconnectNonPipeItemObject(IxPipeItem* item, QObject* object, const char* slot);

    // With afterItem null the item becomes the root. The item goes between afterItem and all
    // of afterItem's successors.
    bool insertAfter(IxPipeItem* item, IxPipeItem* afterItem);
    // With beforeItem null, or the root, the item becomes the root.
    bool insertBefore(IxPipeItem* item, IxPipeItem* beforeItem);
    // One more successor of afterItem; the item may carry a branch of its own.
    bool branchAfter(IxPipeItem* item, IxPipeItem* afterItem);
    // Takes the item out; the heads of the branches cut off below it go to successors, and
    // they and the item pass to the caller.
    bool remove(IxPipeItem* item, QSet<IxPipeItem*>& successors);
    bool replaceRoot(IxPipeItem* newRoot, IxPipeItem*& oldRoot);
    // Ends every item's thread, then deletes the items.
    bool destroyAllItems();
    // The item and everything below it pass to the caller, linked as they are; the root
    // leaves the pipe empty.
    bool detachAsBranch(IxPipeItem* item);
    // Refused while started or starting; passed on to every consumer's
    // setEmitRequestDataInPullMode.
    bool setConsumersNotRequestDataInPullMode(bool request);

    // For a branch outside any pipe, leaves first: deletes every item / unlinks every item
    // into items.
    static bool deleteBranch(IxPipeItem* item);
    static bool detachBranchItems(IxPipeItem* item, QSet<IxPipeItem*>& items);

public slots:
    bool start();
    bool stop();

signals:
    void starting();
    void started();
    void stopping();
    void stopped();

private:
    QSet<IxPipeItem*> allItems_noLock() const;
    QSet<QObject*> allDataListeners_noLock() const;
    QSet<QObject*> nonPipeItemListeners_noLock() const;
    // Sets the root and the source read with it.
    void setRoot_noLock(IxPipeItem* root);
    static void addSuccessors_noLock(IxPipeItem* item, QSet<IxPipeItem*>& items);
    // A started item refuses its links to change. Edits check every item they would unlink
    // before they change any link, so that none is left half unlinked, pointing at a pipe that
    // no longer reaches it. Refusals are logged.
    static bool noneStarted(const QList<IxPipeItem*>& items);
    // The refusals insertAfter and insertBefore share: a second root, a linked item.
    bool canInsert_noLock(IxPipeItem* item, IxPipeItem* neighbour) const;
    // Drops the link between two items whatever their state, with the data connection.
    static void unlink(IxPipeItem* precedessor, IxPipeItem* successor);
    bool remove_noLock(IxPipeItem* item, QSet<IxPipeItem*>& successors, QSet<IxPipeItem*>& left);
    bool replaceRoot_noLock(IxPipeItem* newRoot, IxPipeItem*& oldRoot, QSet<IxPipeItem*>& left);
    // Runs an edit under the pipe lock; the edit names in left the items it took out. Such an
    // item may still be asking the pipe on its own thread through the pointer it read before,
    // or dealing with the neighbours it learnt of there, so the call returns once it is done.
    bool editLinks(const std::function<bool(QSet<IxPipeItem*>& left)>& edit);
    // A source at the root and a consumer or listener below it; refusals are logged.
    bool canStart_noLock() const;
    bool connectDataRequestor_noLock(QObject* listener);
    bool disconnectDataRequestor_noLock(QObject* listener);

    mutable QMutex m_mutex{QMutex::Recursive};
    IxPipeItem* m_root = nullptr;
    // Written under the lock, read without it.
    std::atomic<ExState> m_state{eStopped};
    std::atomic<ExDataFeed> m_dataFeed{ePull};
    std::atomic<IxDataSource*> m_source{nullptr};
    bool m_captureMetadata = false;
};

} // namespace zv
