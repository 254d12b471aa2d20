#pragma once

// The base of every element of a pipe. Each item lives on a thread of its own. A producer puts
// each new data object into its output queue under the object's frame number and announces
// the number with dataAvailable(int); every receiver gets the announcement queued into its own
// thread and takes the object (a clone while another receiver still waits for it) or discards
// it. Failures return false or null and write a line to the framework log.
//
// Two recursive locks: the state lock (state, links, pipe pointer, subclass settings) and the
// output lock (queue and receivers); the successors are written under both. A receiver holds
// its state lock while it takes from its producer; a producer holds its output lock while it
// asks the receivers' branches whether they want a frame. Concrete items call finishThread()
// first in their destructor, so that no slot runs on a half-destroyed item.

#include "zvcore/core/metadata/units.h"
#include "zvcore/pipeline/pipe/frameratecounter.h"

#include <QFlags>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVector>

#include <atomic>

class QSettings;
class QThread;
class QWidget;

namespace zv {

class CxMetadata;
class CxPipe;
class IxData;
class IxDataInfo;

class ZVCORE_EXPORT IxPipeItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ExState state READ state)

public:
    enum ExState : qint32 { eStopped = 0, eStarted = 1, eInvalid = 2 };
    Q_ENUM(ExState)
    enum ExFlag : qint32 { eSupportsFpsRegulation = 1, eTakeLatestFrame = 2 };
    Q_DECLARE_FLAGS(ExFlags, ExFlag)
    Q_FLAG(ExFlags)

    explicit IxPipeItem(ExFlags flags);
    ~IxPipeItem() override;
    IxPipeItem(const IxPipeItem&) = delete;
    IxPipeItem& operator=(const IxPipeItem&) = delete;

    // The stored name, or the class name with its namespace while none is set.
    QString name() const;
    ExFlags flags() const;
    bool supportsFpsRegulation() const;
    CxPipe* pipe() const;
    ExState state() const;
    QList<IxPipeItem*> successors() const;
    QList<IxPipeItem*> precedessors() const;

    double maxFps() const;
    // Ignored without eSupportsFpsRegulation and for values below 0 or NaN.
    void setMaxFps(double fps);
    CxDuration elapsed() const;

    // Receivers of dataAvailable(int) that are not pipe items, in receiver order.
    QList<QObject*> nonPipeItemListeners() const;
    bool dataRequested(int frameNo);
    bool hasConsumer() const;
    bool isBlind() const;

    // Quits the item's thread and waits for it; later calls do nothing. Concrete items call it
    // first in their destructor.
    void finishThread();

    virtual QString title() const;
    virtual void setName(const QString& name);
    // The descriptions handed out are new objects that the caller deletes.
    virtual bool queryOutputDataInfo(const IxDataInfo* input, IxDataInfo*& output,
                                     const CxMetadata* inputMetadata,
                                     CxMetadata* outputMetadata) = 0;
    virtual bool currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata) = 0;
    virtual bool currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata) = 0;
    virtual double calcFps() const;
    virtual bool isStarted() const;
    virtual bool isStopped() const;
    // False only in eInvalid.
    virtual bool isValid() const;
    virtual bool loadSettings(QSettings* settings);
    virtual bool saveSettings(QSettings* settings);
    virtual bool hasConfigurationWidget() const;
    virtual QWidget* configurationWidget();

signals:
    void stateChanged();
    void dataAvailable(int frameNo);

protected:
    virtual void setState(ExState state);
    virtual void addFlags(ExFlags flags);
    virtual bool addSuccessor(IxPipeItem* item);
    virtual bool removeSuccessor(IxPipeItem* item);
    virtual bool addPrecedessor(IxPipeItem* item);
    virtual bool removePrecedessor(IxPipeItem* item);

public:
    virtual bool acceptAsSuccessor(IxPipeItem* item) = 0;
    virtual bool acceptAsPrecedessor(IxPipeItem* item) = 0;

protected:
    virtual bool setupStart();
    virtual bool setupStop();
    // The base passes the input on as the output.
    virtual bool processData(IxData* input, IxData*& output);
    virtual bool acceptsData(int frameNo);

protected slots:
    // The processor hand-over: takes the announced (or latest) frame from the sender, unless
    // the maximum frame rate calls for dropping it, processes it and queues the result.
    virtual void onDataAvailable(int frameNo);
    virtual void onPipeStarted();
    virtual void onPipeStopped();

protected:
    QThread* myThread() const;
    ExState state_noLock() const;
    // Whether frames may be dropped to keep within the maximum rate: the item regulates, has a
    // maximum above 0 and is still in pipe, whose feed is push. The caller asks the pipe for
    // its feed before it takes the state lock (the pipe's lock comes first).
    bool canRegulateFps_noLock(const CxPipe* pipe, bool pushFeed) const;

    // Receivers call these on their producer.
    void connectDataReceiver(QObject* receiver, const char* slot);
    void disconnectDataReceiver(QObject* receiver, const char* slot);
    // The caller holds the output lock. On true the queue owns the object; on false it stays
    // the caller's.
    bool addToOutputData_noLock(IxData* data);
    IxData* getData(QObject* receiver, int frameNo);
    // The newest pending frame; the receiver's other pending frames are discarded.
    IxData* getLatestData(QObject* receiver);
    void discardData(QObject* receiver, int frameNo);
    void discardLatestData(QObject* receiver);
    void freeProcessedData();

    // Driven by the pipe.
    bool setPipe(CxPipe* pipe, bool recursive);
    bool start();
    bool stop();

    mutable QMutex m_stateMutex{QMutex::Recursive};
    mutable QMutex m_outputMutex{QMutex::Recursive};
    // Held while the item asks its pipe, and deals with what it learnt there, without the state
    // lock: an edit that takes the item out and a pipe being destroyed wait for it. Nothing
    // done under it waits for the pipe's lock.
    mutable QMutex m_pipeUseMutex{QMutex::Recursive};

private:
    friend class CxPipe;
    friend class IxDataConsumer;

    // The checks every link change makes, then the change itself; refusals are logged.
    bool canChangeLink_noLock(const IxPipeItem* item) const;
    bool addLink_noLock(QList<IxPipeItem*>& links, IxPipeItem* item,
                        bool (IxPipeItem::*accept)(IxPipeItem*), const char* refusal);
    bool removeLink_noLock(QList<IxPipeItem*>& links, IxPipeItem* item);
    // The successors are written under both locks. A producer's thread reads them under the
    // output lock alone, as it asks the branches below its receivers whether they want a frame.
    void setSuccessors_noLock(const QList<IxPipeItem*>& successors);
    QVector<IxPipeItem*> successorsForDemand() const;
    IxData* getData_noLock(QObject* receiver, int frameNo);
    void discardData_noLock(QObject* receiver, int frameNo);
    void deleteOldestOutputData_noLock();
    QList<QObject*> nonPipeItemListeners_noLock() const;
    bool hasConsumer_noLock() const;
    bool isBlind_noLock() const;

    QList<IxPipeItem*> m_successors;
    QList<IxPipeItem*> m_precedessors;
    QMap<int, IxData*> m_outputData;
    QMap<QObject*, QSet<int>> m_receivers;
    int m_outputCapacity = 1;
    CxFrameRateCounter m_fpsCounter;
    QString m_name;
    CxPipe* m_pipe = nullptr;
    QThread* m_thread = nullptr;
    std::atomic<ExState> m_state{eStopped};
    ExFlags m_flags;
};

} // namespace zv

Q_DECLARE_OPERATORS_FOR_FLAGS(zv::IxPipeItem::ExFlags)
