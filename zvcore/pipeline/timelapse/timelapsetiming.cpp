/*
 * Holds the link from a timing to its timelapse behind the timing's own mutex and gives subclasses
 * two helpers that go through that link: one reads the timelapse's data source, the other asks the
 * timelapse to stop. Both helpers read the pointer through timelapse(), so the mutex is held only
 * for that read. Until setTimelapse has been given a timelapse, both helpers do nothing or return
 * null.
 */
#include "zvcore/pipeline/timelapse/timelapsetiming.h"

#include "zvcore/core/log/log.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace zv {

IxTimelapseTiming::IxTimelapseTiming(QObject* parent) : QObject(parent) {}

IxTimelapseTiming::~IxTimelapseTiming() = default;

bool IxTimelapseTiming::setTimelapse(CxTimelapse* timelapse)
{
    QMutexLocker locker(&m_mutex);
    if (m_timelapse && m_timelapse->isStarted()) {
        LogError(QStringLiteral("Failed to set the timelapse. The current timelapse is started."));
        return false;
    }
    if (timelapse && timelapse->isStarted()) {
        LogError(QStringLiteral("Failed to set the timelapse. The new timelapse is started."));
        return false;
    }
    m_timelapse = timelapse;
    return true;
}

CxTimelapse* IxTimelapseTiming::timelapse() const
{
    QMutexLocker locker(&m_mutex);
    return m_timelapse;
}

void IxTimelapseTiming::onActionFinished() {}

void IxTimelapseTiming::onTimelapseStarted() {}

IxDataSource* IxTimelapseTiming::dataSource() const
{
    // The timelapse's lock is taken without ours: the timelapse calls in holding its own.
    CxTimelapse* timelapse = this->timelapse();
    return timelapse ? timelapse->dataSource() : nullptr;
}

void IxTimelapseTiming::requestStop()
{
    // The slot is looked up by name when the call is made. Qt reports a missing or non-invokable
    // member only through invokeMethod's return value, which is ignored here.
    if (CxTimelapse* timelapse = this->timelapse())
        QMetaObject::invokeMethod(timelapse, "requestStop", Qt::QueuedConnection);
}

} // namespace zv
