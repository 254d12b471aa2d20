/*
 * Base of timelapse actions: it keeps the link to its timelapse under the state mutex and gives
 * defaults for the optional hooks.
 */
#include "zvcore/pipeline/timelapse/timelapseaction.h"

#include "zvcore/pipeline/timelapse/timelapse.h"

#include <QMutexLocker>

namespace zv {

IxTimelapseAction::IxTimelapseAction() : IxDataConsumer({}) {}

IxTimelapseAction::~IxTimelapseAction() = default;

bool IxTimelapseAction::setTimelapse(CxTimelapse* timelapse)
{
    QMutexLocker locker(&m_stateMutex);
    if (!timelapse || timelapse->isStarted())
        return false;
    m_timelapse = timelapse;
    return true;
}

CxTimelapse* IxTimelapseAction::timelapse() const
{
    QMutexLocker locker(&m_stateMutex);
    return m_timelapse;
}

// No description by default.
QString IxTimelapseAction::description() const { return QString(); }

// False by default, so the timelapse's dataTriggered parameter alone decides triggered production.
bool IxTimelapseAction::alwaysTriggerDataOnTimelapse() const { return false; }

} // namespace zv
