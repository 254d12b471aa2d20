#pragma once

// Two-level progress of a long operation, written by the worker and read by the GUI thread,
// and a stop request in the other direction. The current task is worth the task ratio of the
// total, so getInfo gives a total that moves smoothly while a task runs. Every accessor locks;
// signals are emitted after unlocking.

#include "vek_utils/vek_utils_global.h"

#include <QMutex>
#include <QObject>
#include <QString>

namespace util {

class VEK_UTILS_EXPORT ProgressInfo : public QObject
{
    Q_OBJECT

public:
    ProgressInfo();
    ~ProgressInfo() override;

    // Values are clamped to 0..100 percent; NaN counts as 0.
    void setTotalProgress(double value, const QString& message);
    void setTaskProgress(double value, const QString& message);
    void setTotalMessage(const QString& message);
    void setTaskMessage(const QString& message);
    // Ignored unless 0 < ratio <= 1.
    void setTaskRatio(double ratio);
    // total = total progress + task ratio * task progress (not clamped), or 100 for both once
    // the total progress is exactly 100.
    void getInfo(double& total, QString& totalMessage, double& task, QString& taskMessage);
    // Clears progress, messages and the stop request; the task ratio stays.
    void reset();
    bool isCanceled();

public slots:
    void cancel();

signals:
    void updated();
    void canceled();

private:
    void set(double* progress, double value, QString& target, const QString& message);

    QMutex m_mutex;
    double m_taskRatio = 1.0;
    double m_totalProgress = 0.0;
    double m_taskProgress = 0.0;
    QString m_totalMessage;
    QString m_taskMessage;
    bool m_canceled = false;
};

} // namespace util
