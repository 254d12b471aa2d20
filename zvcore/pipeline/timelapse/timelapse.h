#pragma once

// A time-lapse acquisition on a pipe. At start the action (a consumer) is branched into the
// pipe, the source is switched to triggered production and the pipe started; the timing
// decides when frames are taken and when the run ends. A run starts at once or at a scheduled
// moment, its storage is checked every second, and after it the pipe is left as it was found.
// The set-up (start, triggering, the timing's and the action's class and settings) is saved
// to and loaded from a small XML document.
//
// Every field is guarded by one recursive mutex; started(), startScheduled() and stopped() are
// emitted with it held. Stops requested from callbacks are queued to the timelapse's thread.
// Failures return false and write a line to the framework log.

#include "zvcore/zvcore_global.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class QDomDocument;

namespace zv {

class CxDefaultDataTrigger;
class CxPipe;
class IxDataSource;
class IxPipeItem;
class IxTimelapseAction;
class IxTimelapseDataTrigger;
class IxTimelapseTiming;

enum ExTimelapseState : qint32 {
    eTimelapseStopped = 0,
    eTimelapseStarted = 1,
    eTimelapseStartScheduled = 2
};

struct SxTimelapseParams {
    // 0 starts at once, 1 at startAt; other values are refused at start.
    int startMode = 0;
    QDateTime startAt;
    // The source produces a frame only when triggered.
    bool dataTriggered = true;
};

struct SxTimelapseProgress {
    // Total and elapsed seconds of the run.
    int int0 = 0;
    int int1 = 0;
    // While scheduled: seconds from scheduling to the start and since scheduling.
    int int2 = 0;
    int int3 = 0;
    // Total and done counts behind the percentage.
    int int4 = 0;
    int int5 = 0;
    double percent = 0;
    QString text;
};

class ZVCORE_EXPORT CxTimelapse : public QObject
{
    Q_OBJECT

public:
    explicit CxTimelapse(QObject* parent = nullptr);
    // A running timelapse is stopped first; the action and the timing are deleted.
    ~CxTimelapse() override;

    ExTimelapseState state() const;
    // Started or scheduled.
    bool isStarted() const;

    const SxTimelapseParams& params() const;
    // The setters below are refused while running.
    bool setParams(const SxTimelapseParams& params);
    CxPipe* pipe() const;
    // The pipe is not owned.
    bool setPipe(CxPipe* pipe);
    IxTimelapseAction* action() const;
    // The action is owned. It is branched after anchor at start; a null anchor means the
    // pipe's data source.
    bool setAction(IxTimelapseAction* action, IxPipeItem* anchor);
    IxTimelapseTiming* timelapseTiming() const;
    // The timing becomes a child of the timelapse.
    bool setTimelapseTiming(IxTimelapseTiming* timing);
    IxTimelapseDataTrigger* timelapseDataTrigger() const;
    // Not owned. Without one, start makes a default trigger over the data source, kept until
    // the pipe or its source changes.
    bool setTimelapseDataTrigger(IxTimelapseDataTrigger* trigger);
    IxDataSource* dataSource() const;

    QString errorMessage() const;
    // A non-empty text ends a running timelapse.
    void setErrorMessage(const QString& text);
    void clearErrorMessage();
    QString dirToOpenOnStop() const;
    void setDirToOpenOnStop(const QString& path);

    SxTimelapseProgress progress() const;

    bool saveToDom(QDomDocument& document) const;
    // Empty on failure.
    QString saveToXml() const;
    bool saveToFile(const QString& path) const;
    // A failed load leaves the set-up as it was.
    bool loadFromDom(const QDomDocument& document);
    bool loadFromXml(const QString& text);
    bool loadFromFile(const QString& path);

public slots:
    bool start(QString* error);
    bool start();
    void stop();
    // Takes no lock, so a timing may trigger from its own thread.
    bool triggerData();

signals:
    void started();
    void startScheduled();
    void stopped();

protected slots:
    // Waits for the action to finish its frame when it is busy.
    void requestStop();
    void onTimerTimeout();
    void onActionFinished();

private:
    bool failStart(const QString& error, QString* errorOut, bool pipeWasStarted, bool triggerSaved,
                   bool captureSaved);
    void queueStop();
    void stopPipe_noLock(IxTimelapseDataTrigger* trigger);
    bool actionInPipe_noLock() const;
    IxDataSource* dataSource_noLock() const;
    void makeDefaultTrigger_noLock();

    mutable QMutex m_mutex{QMutex::Recursive};
    ExTimelapseState m_state = eTimelapseStopped;
    QPointer<CxPipe> m_pipe;
    QTimer m_timer;
    SxTimelapseParams m_params;
    IxTimelapseAction* m_action = nullptr;
    QPointer<IxPipeItem> m_anchor;
    IxTimelapseTiming* m_timing = nullptr;
    QDateTime m_startedAt;
    QDateTime m_scheduledAt;
    bool m_pipeWasStarted = false;
    bool m_sourceWasSoftwareTriggered = false;
    bool m_captureWasEnabled = false;
    std::atomic<IxTimelapseDataTrigger*> m_trigger{nullptr};
    // The trigger start made; the timelapse's to delete.
    std::unique_ptr<CxDefaultDataTrigger> m_defaultTrigger;
    QString m_dirToOpenOnStop;
    bool m_stopPending = false;
    QString m_errorMessage;
};

} // namespace zv
