/*
 * Holds a total and a task progress with their messages behind one mutex, for a worker that writes
 * and a GUI thread that reads. Every setter goes through set, which clamps and then emits updated
 * once unlocked. getInfo weights the task by the task ratio. cancel raises a flag polled through
 * isCanceled.
 */
#include "vek_utils/progressinfo.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace util {

ProgressInfo::ProgressInfo() : QObject(nullptr) {}

ProgressInfo::~ProgressInfo() = default;

// A null progress makes this a message-only update, and value is ignored.
void ProgressInfo::set(double* progress, double value, QString& target, const QString& message)
{
    {
        QMutexLocker locker(&m_mutex);
        // A NaN would pass both comparisons and reach the progress bar; it counts as 0.
        if (progress)
            *progress = std::isnan(value) ? 0.0 : std::max(std::min(value, 100.0), 0.0);
        target = message;
    }
    // Emitting after the lock is released lets a directly connected receiver call getInfo without
    // blocking on this mutex.
    emit updated();
}

void ProgressInfo::setTotalProgress(double value, const QString& message)
{
    set(&m_totalProgress, value, m_totalMessage, message);
}

void ProgressInfo::setTaskProgress(double value, const QString& message)
{
    set(&m_taskProgress, value, m_taskMessage, message);
}

void ProgressInfo::setTotalMessage(const QString& message)
{
    set(nullptr, 0.0, m_totalMessage, message);
}

void ProgressInfo::setTaskMessage(const QString& message)
{
    set(nullptr, 0.0, m_taskMessage, message);
}

void ProgressInfo::setTaskRatio(double ratio)
{
    // The negated form also rejects NaN, which fails every comparison.
    if (!(ratio > 0.0 && ratio <= 1.0))
        return;
    QMutexLocker locker(&m_mutex);
    m_taskRatio = ratio;
}

void ProgressInfo::getInfo(double& total, QString& totalMessage, double& task, QString& taskMessage)
{
    QMutexLocker locker(&m_mutex);
    // At exactly 100, both values read 100 whatever the task progress holds.
    if (m_totalProgress == 100.0) {
        total = 100.0;
        task = 100.0;
    } else {
        // For example, total 40, ratio 0.25 and task 50 give 52.5.
        total = m_totalProgress + m_taskRatio * m_taskProgress;
        task = m_taskProgress;
    }
    totalMessage = m_totalMessage;
    taskMessage = m_taskMessage;
}

void ProgressInfo::reset()
{
    {
        QMutexLocker locker(&m_mutex);
        m_totalProgress = 0.0;
        m_taskProgress = 0.0;
        m_totalMessage.clear();
        m_taskMessage.clear();
        // A new run starts uncanceled, and no canceled signal is sent.
        m_canceled = false;
    }
    emit updated();
}

bool ProgressInfo::isCanceled()
{
    QMutexLocker locker(&m_mutex);
    return m_canceled;
}

void ProgressInfo::cancel()
{
    {
        QMutexLocker locker(&m_mutex);
        m_canceled = true;
    }
    emit canceled();
}

} // namespace util
