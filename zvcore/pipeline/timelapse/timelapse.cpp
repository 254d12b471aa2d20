/*
 * Runs a time-lapse on a pipe under one recursive mutex. start() saves the source's trigger mode,
 * the pipe's metadata capture and whether the pipe ran, branches the action into the pipe and
 * either starts the timing and the pipe at once or leaves that to the one-second timer at the
 * scheduled moment. failStart() and stop() undo those changes in reverse and emit stopped(). Stops
 * asked for from callbacks go through queueStop(), so stop() runs later from the event loop. The
 * clock is a replaceable function pointer, so scheduling and progress read the present through
 * TimelapseNow().
 */
#include "zvcore/pipeline/timelapse/timelapse.h"
#include "zvcore/pipeline/timelapse/timelapse_p.h"

#include "zvcore/core/log/log.h"
#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/timelapse/timelapseaction.h"
#include "zvcore/pipeline/timelapse/timelapsedatatrigger.h"
#include "zvcore/pipeline/timelapse/timelapsetiming.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QSet>

#include <cmath>

namespace zv {

namespace {

QDateTime SystemNow() { return QDateTime::currentDateTime(); }

std::atomic<TimelapseClock>& Clock()
{
    // Set up once on first use; the atomic pointer lets a test swap the clock while other threads
    // read it.
    static std::atomic<TimelapseClock> clock{&SystemNow};
    return clock;
}

QString InternalError()
{
    // The user-facing text for failures whose detail goes only to the log.
    return CxTimelapse::tr(
        "Internal timelapse error. Please see the application log for more info.");
}

} // namespace

void SetTimelapseClock(TimelapseClock clock) { Clock().store(clock ? clock : &SystemNow); }

QDateTime TimelapseNow() { return Clock().load()(); }

CxTimelapse::CxTimelapse(QObject* parent) : QObject(parent)
{
    // A repeating one-second tick that drives the scheduled start and the storage check of a
    // running timelapse.
    m_timer.setInterval(1000);
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &CxTimelapse::onTimerTimeout);
}

CxTimelapse::~CxTimelapse()
{
    // stop() leaves the state stopped, so the two setters below are accepted; they delete the
    // action, detaching it from a pipe that still holds it, and then the timing.
    QMutexLocker locker(&m_mutex);
    // The action must leave the pipe before it goes.
    if (m_state != eTimelapseStopped)
        stop();
    setAction(nullptr, nullptr);
    setTimelapseTiming(nullptr);
}

ExTimelapseState CxTimelapse::state() const
{
    QMutexLocker locker(&m_mutex);
    return m_state;
}

bool CxTimelapse::isStarted() const
{
    QMutexLocker locker(&m_mutex);
    return m_state != eTimelapseStopped;
}

const SxTimelapseParams& CxTimelapse::params() const
{
    QMutexLocker locker(&m_mutex);
    return m_params;
}

bool CxTimelapse::setParams(const SxTimelapseParams& params)
{
    QMutexLocker locker(&m_mutex);
    // Like every setter here, it is refused while started or scheduled.
    if (m_state != eTimelapseStopped)
        return false;
    m_params = params;
    return true;
}

CxPipe* CxTimelapse::pipe() const
{
    QMutexLocker locker(&m_mutex);
    return m_pipe;
}

bool CxTimelapse::setPipe(CxPipe* pipe)
{
    QMutexLocker locker(&m_mutex);
    if (m_state != eTimelapseStopped)
        return false;
    // A default trigger was made for the old pipe's source, so it is dropped. m_trigger is cleared
    // first so that it never points at the deleted trigger.
    if (pipe != m_pipe && m_defaultTrigger) {
        if (m_trigger == m_defaultTrigger.get())
            m_trigger = nullptr;
        m_defaultTrigger.reset();
    }
    m_pipe = pipe;
    return true;
}

IxTimelapseAction* CxTimelapse::action() const
{
    QMutexLocker locker(&m_mutex);
    return m_action;
}

bool CxTimelapse::setAction(IxTimelapseAction* action, IxPipeItem* anchor)
{
    QMutexLocker locker(&m_mutex);
    if (m_state != eTimelapseStopped)
        return false;
    if (action != m_action) {
        // The new action must accept this timelapse first; if it refuses, nothing has changed.
        if (action && !action->setTimelapse(this))
            return false;
        if (m_action) {
            m_action->setTimelapse(nullptr);
            disconnect(m_action, &IxTimelapseAction::actionFinished, this,
                       &CxTimelapse::onActionFinished);
            if (m_timing)
                disconnect(m_action, &IxTimelapseAction::actionFinished, m_timing,
                           &IxTimelapseTiming::onActionFinished);
            // A pipe that would not stop refused to let the action go: it leaves as a branch,
            // once no producer is inside it.
            if (CxPipe* pipe = m_action->pipe())
                pipe->detachAsBranch(m_action);
            // The timelapse owns the action, so the one replaced is deleted.
            delete m_action;
        }
        m_action = action;
        if (action) {
            connect(action, &IxTimelapseAction::actionFinished, this,
                    &CxTimelapse::onActionFinished);
            if (m_timing)
                connect(action, &IxTimelapseAction::actionFinished, m_timing,
                        &IxTimelapseTiming::onActionFinished);
        }
    }
    // Stored even when the action is unchanged, so the anchor can be changed alone.
    m_anchor = anchor;
    return true;
}

IxTimelapseTiming* CxTimelapse::timelapseTiming() const
{
    QMutexLocker locker(&m_mutex);
    return m_timing;
}

bool CxTimelapse::setTimelapseTiming(IxTimelapseTiming* timing)
{
    QMutexLocker locker(&m_mutex);
    if (m_state != eTimelapseStopped)
        return false;
    // Passing the current timing returns true without rewiring or deleting it.
    if (timing == m_timing)
        return true;
    if (timing && !timing->setTimelapse(this))
        return false;
    if (m_timing) {
        disconnect(this, &CxTimelapse::started, m_timing, &IxTimelapseTiming::onTimelapseStarted);
        if (m_action)
            disconnect(m_action, &IxTimelapseAction::actionFinished, m_timing,
                       &IxTimelapseTiming::onActionFinished);
        m_timing->setTimelapse(nullptr);
        delete m_timing;
    }
    m_timing = timing;
    if (timing) {
        // The timing becomes a child of the timelapse, but a replaced one is also deleted
        // explicitly.
        timing->setParent(this);
        connect(this, &CxTimelapse::started, timing, &IxTimelapseTiming::onTimelapseStarted);
        if (m_action)
            connect(m_action, &IxTimelapseAction::actionFinished, timing,
                    &IxTimelapseTiming::onActionFinished);
    }
    return true;
}

IxTimelapseDataTrigger* CxTimelapse::timelapseDataTrigger() const { return m_trigger; }

bool CxTimelapse::setTimelapseDataTrigger(IxTimelapseDataTrigger* trigger)
{
    QMutexLocker locker(&m_mutex);
    if (m_state != eTimelapseStopped) {
        LogError(QStringLiteral("Cannot set the data trigger while the timelapse is started."));
        return false;
    }
    // The default trigger is left alone. Start uses this trigger while it is set; a null one makes
    // start build a default.
    m_trigger = trigger;
    return true;
}

IxDataSource* CxTimelapse::dataSource() const
{
    QMutexLocker locker(&m_mutex);
    return dataSource_noLock();
}

IxDataSource* CxTimelapse::dataSource_noLock() const
{
    if (!m_pipe)
        return nullptr;
    const QSet<IxDataSource*> sources = m_pipe->sources();
    // With several sources, which one is returned follows the set's iteration order.
    return sources.isEmpty() ? nullptr : *sources.cbegin();
}

QString CxTimelapse::errorMessage() const
{
    QMutexLocker locker(&m_mutex);
    return m_errorMessage;
}

void CxTimelapse::setErrorMessage(const QString& text)
{
    QMutexLocker locker(&m_mutex);
    m_errorMessage = text;
    // An empty text only clears. A non-empty one, while started or scheduled, queues a stop.
    if (!text.isEmpty() && m_state != eTimelapseStopped)
        queueStop();
}

void CxTimelapse::clearErrorMessage()
{
    QMutexLocker locker(&m_mutex);
    m_errorMessage.clear();
}

QString CxTimelapse::dirToOpenOnStop() const
{
    QMutexLocker locker(&m_mutex);
    return m_dirToOpenOnStop;
}

void CxTimelapse::setDirToOpenOnStop(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    m_dirToOpenOnStop = path;
}

SxTimelapseProgress CxTimelapse::progress() const
{
    QMutexLocker locker(&m_mutex);
    SxTimelapseProgress progress;
    if (m_state == eTimelapseStartScheduled) {
        progress.text = tr("Start scheduled to %1.")
                            .arg(m_params.startAt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
        // Example: scheduled at 10:00:00 for 10:05:00 and read at 10:02:00 gives int2 300 and int3
        // 120.
        progress.int2 = int(m_scheduledAt.secsTo(m_params.startAt));
        progress.int3 = int(m_scheduledAt.secsTo(TimelapseNow()));
    } else if (m_state == eTimelapseStarted) {
        progress.text = tr("Started");
        m_timing->progress(progress);
        double unit = 0;
        double partial = 0;
        m_action->progress(unit, partial);
        // percent is (done × unit + partial) / (total × unit) × 100. For int4 10, int5 3, unit 1
        // and partial 0.5 that gives 35. A zero or non-finite whole gives 0 instead of dividing.
        const double whole = progress.int4 * unit;
        progress.percent = whole == 0 || !std::isfinite(whole)
                               ? 0
                               : (progress.int5 * unit + partial) / whole * 100;
    }
    return progress;
}

void CxTimelapse::makeDefaultTrigger_noLock()
{
    IxDataSource* source = dataSource_noLock();
    IxTimelapseDataTrigger* trigger = m_trigger;
    // A trigger set by the caller is kept. A default one is replaced when the pipe's first source
    // is no longer the one it was made for. A null source still gets a default trigger, whose
    // operations then fail.
    const bool stale =
        trigger && trigger == m_defaultTrigger.get() && m_defaultTrigger->dataSource() != source;
    if (trigger && !stale)
        return;
    // Cleared before the old default is destroyed, so the lock-free triggerData() never reads a
    // pointer to it.
    m_trigger = nullptr;
    m_defaultTrigger = std::make_unique<CxDefaultDataTrigger>(source);
    m_trigger = m_defaultTrigger.get();
}

void CxTimelapse::stopPipe_noLock(IxTimelapseDataTrigger* trigger)
{
    // A scheduled run has not started the pipe yet. A start or stop that failed half-way leaves
    // it stopping with items still running; another stop may succeed.
    if (trigger && trigger->isPipeStarted())
        trigger->stopPipe();
    else if (m_pipe && m_pipe->state() != CxPipe::eStopped)
        m_pipe->stop();
}

bool CxTimelapse::actionInPipe_noLock() const
{
    // True only between a successful branchAfter() and the action's removal.
    return m_pipe && m_action && m_action->pipe() == m_pipe;
}

bool CxTimelapse::start() { return start(nullptr); }

bool CxTimelapse::start(QString* error)
{
    QMutexLocker locker(&m_mutex);
    if (m_state != eTimelapseStopped) {
        // The run goes on, with its error text.
        LogError(QStringLiteral("The timelapse is already started."));
        if (error)
            *error = tr("The timelapse is already started.");
        return false;
    }
    m_errorMessage.clear();
    // Read before the trigger stops the pipe, so failStart() and stop() can put the pipe back in
    // this state.
    const bool pipeWasStarted = m_pipe && m_pipe->isStarted();
    if (!m_timing || !m_action) {
        LogError(QStringLiteral("No timelapse implementation or timelapse action found."));
        // Nothing has been changed yet, so there is nothing for failStart() to give back.
        return failStart(InternalError(), error, pipeWasStarted, false, false);
    }
    makeDefaultTrigger_noLock();
    IxTimelapseDataTrigger* trigger = m_trigger;
    // Saved before the mode is overwritten below. From here on, failStart() is told to restore it.
    m_sourceWasSoftwareTriggered = trigger->isSoftwareTriggered();
    // The pipe is stopped before the action is branched in and the source reconfigured.
    if (pipeWasStarted)
        trigger->stopPipe();
    trigger->setSoftwareTriggered(m_action->alwaysTriggerDataOnTimelapse() ||
                                  m_params.dataTriggered);

    // Without an anchor, the action goes after the data source. The anchor must sit in this
    // timelapse's pipe.
    IxPipeItem* anchor = m_anchor ? m_anchor.data() : dataSource_noLock();
    if (!anchor || !m_pipe || anchor->pipe() != m_pipe || !m_pipe->branchAfter(m_action, anchor)) {
        LogError(QStringLiteral("Failed to insert the action into the pipe."));
        return failStart(InternalError(), error, pipeWasStarted, true, false);
    }
    QString e;
    // The timing tells how many frames the run expects. The action checks they fit; its own error
    // text is used when it gives one.
    if (!m_action->checkResources(m_timing->expectedCount(), e)) {
        LogError(QStringLiteral("Failed to start the timelapse. Error: '%1'").arg(e));
        return failStart(e.isEmpty() ? InternalError() : e, error, pipeWasStarted, true, false);
    }
    // Saved before being changed. From here on, failStart() is also told to restore capture.
    m_captureWasEnabled = m_pipe->captureMetadataEnabled();
    m_pipe->setCaptureMetadataEnabled(m_action->wantsMetadataCapture());
    m_stopPending = false;

    if (m_params.startMode == 0) {
        // The timing starts before the pipe. If the pipe then fails, failStart() stops the timing
        // again.
        if (!m_timing->start(&e)) {
            LogError(QStringLiteral("Failed to start the timelapse."));
            return failStart(e, error, pipeWasStarted, true, true);
        }
        if (!trigger->startPipe()) {
            LogError(QStringLiteral("Failed to start the pipe."));
            return failStart(InternalError(), error, pipeWasStarted, true, true);
        }
        // Set only on success; stop() restarts the pipe from this flag.
        m_pipeWasStarted = pipeWasStarted;
        m_state = eTimelapseStarted;
        m_startedAt = TimelapseNow();
        m_timer.start();
        emit started();
        return true;
    }
    // A scheduled run leaves the pipe stopped. The timer checks each second whether startAt has
    // come.
    if (m_params.startMode == 1) {
        if (!m_params.startAt.isValid()) {
            LogError(QStringLiteral("Invalid timelapse start datetime."));
            return failStart(tr("Invalid timelapse start datetime."), error, pipeWasStarted, true,
                             true);
        }
        const QDateTime now = TimelapseNow();
        // A start time equal to now is refused as well as one in the past.
        if (now >= m_params.startAt) {
            const QString text =
                QStringLiteral("Invalid timelapse start datetime. The datetime must be in future.");
            LogError(text);
            return failStart(
                tr("Invalid timelapse start datetime. The datetime must be in future."), error,
                pipeWasStarted, true, true);
        }
        m_pipeWasStarted = pipeWasStarted;
        m_timer.start();
        m_scheduledAt = now;
        m_state = eTimelapseStartScheduled;
        emit startScheduled();
        return true;
    }
    LogError(QStringLiteral("Invalid timelapse parameters."));
    return failStart(tr("Invalid timelapse parameters."), error, pipeWasStarted, true, true);
}

bool CxTimelapse::failStart(const QString& error, QString* errorOut, bool pipeWasStarted,
                            bool triggerSaved, bool captureSaved)
{
    if (errorOut)
        *errorOut = error;
    m_timer.stop();
    IxTimelapseDataTrigger* trigger = m_trigger;
    if (actionInPipe_noLock()) {
        stopPipe_noLock(trigger);
        QSet<IxPipeItem*> cut;
        // Only an action branched into this pipe is removed, and only after the pipe has stopped.
        m_pipe->remove(m_action, cut);
    }
    // Only what this start changed is given back.
    if (trigger && triggerSaved)
        trigger->setSoftwareTriggered(m_sourceWasSoftwareTriggered);
    if (m_pipe && captureSaved)
        m_pipe->setCaptureMetadataEnabled(m_captureWasEnabled);
    // Puts the pipe back as it was: restarted if it ran before, stopped if this start left it
    // running.
    if (m_pipe && pipeWasStarted && !m_pipe->isStarted())
        m_pipe->start();
    else if (m_pipe && !pipeWasStarted && m_pipe->isStarted())
        m_pipe->stop();
    if (m_timing)
        m_timing->stop();
    m_state = eTimelapseStopped;
    LogError(QStringLiteral("The timelapse stopped due to an errors."));
    // Emitted on every failed start, even when started() was never emitted.
    emit stopped();
    return false;
}

void CxTimelapse::stop()
{
    QMutexLocker locker(&m_mutex);
    // A stop that arrives after another stop has already run returns here, so surplus queued stops
    // do nothing.
    if (m_state == eTimelapseStopped)
        return;
    IxTimelapseDataTrigger* trigger = m_trigger;
    // The pipe stops before the timing and before the action is cut out, so no frame reaches the
    // action while it is being removed.
    stopPipe_noLock(trigger);
    m_timer.stop();
    if (!m_timing->stop())
        LogError(QStringLiteral("Failed to stop the timelapse implementation."));
    if (actionInPipe_noLock()) {
        QSet<IxPipeItem*> cut;
        m_pipe->remove(m_action, cut);
    }
    m_state = eTimelapseStopped;
    m_stopPending = false;
    trigger->setSoftwareTriggered(m_sourceWasSoftwareTriggered);
    if (m_pipe)
        m_pipe->setCaptureMetadataEnabled(m_captureWasEnabled);
    // The pipe is restarted only if it was running before start.
    if (m_pipeWasStarted) {
        trigger->startPipe();
        m_pipeWasStarted = false;
    }
    emit stopped();
}

bool CxTimelapse::triggerData()
{
    // The atomic is read once, so the same trigger is checked and called.
    IxTimelapseDataTrigger* trigger = m_trigger;
    if (!trigger) {
        LogError(QStringLiteral("No data trigger set."));
        return false;
    }
    return trigger->triggerData();
}

void CxTimelapse::requestStop()
{
    QMutexLocker locker(&m_mutex);
    // A busy action keeps the run going until actionFinished() arrives and onActionFinished()
    // queues the stop.
    if (m_action && m_action->isBusy())
        m_stopPending = true;
    else
        queueStop();
}

void CxTimelapse::onActionFinished()
{
    QMutexLocker locker(&m_mutex);
    if (!m_stopPending)
        return;
    m_stopPending = false;
    // Only a stop asked for while the action was busy is acted on here; other finishes are
    // ignored.
    queueStop();
}

void CxTimelapse::queueStop()
{
    // Queued so that stop() runs from the event loop of the timelapse's thread, after the calling
    // callback has returned.
    QMetaObject::invokeMethod(this, &CxTimelapse::stop, Qt::QueuedConnection);
}

void CxTimelapse::onTimerTimeout()
{
    QMutexLocker locker(&m_mutex);
    const QDateTime now = TimelapseNow();
    if (m_state == eTimelapseStartScheduled) {
        if (now < m_params.startAt)
            return;
        // A failed start leaves the run scheduled until the queued stop ends it.
        if (!m_timing->start(nullptr)) {
            LogError(QStringLiteral("Failed to start the timelapse."));
            queueStop();
            return;
        }
        IxTimelapseDataTrigger* trigger = m_trigger;
        if (!trigger->startPipe()) {
            LogError(QStringLiteral("Failed to start the pipe."));
            queueStop();
            return;
        }
        m_state = eTimelapseStarted;
        // The start time is the tick's time, which can be up to a second after startAt.
        m_startedAt = now;
        emit started();
    } else if (m_state == eTimelapseStarted) {
        if (!m_action->isStorageSufficient()) {
            // Set directly under the lock; the stop is queued the same way setErrorMessage() would
            // queue it.
            m_errorMessage = tr("Not enough space on the storage.");
            queueStop();
        }
    }
}

} // namespace zv
