/*
 * Each operation of the default trigger reads the guarded source pointer once, fails with false
 * when the source is gone, and reaches the pipe through the source's own pipe() on every call.
 */
#include "zvcore/pipeline/timelapse/timelapsedatatrigger.h"

#include "zvcore/pipeline/pipe/datasource.h"
#include "zvcore/pipeline/pipe/pipe.h"

namespace zv {

IxTimelapseDataTrigger::~IxTimelapseDataTrigger() = default;

CxDefaultDataTrigger::CxDefaultDataTrigger(IxDataSource* source) : m_source(source) {}

IxDataSource* CxDefaultDataTrigger::dataSource() const { return m_source; }

bool CxDefaultDataTrigger::triggerData()
{
    // Copied once, so the check and the call see the same object.
    IxDataSource* source = m_source;
    if (!source)
        return false;
    source->triggerData();
    return true;
}

bool CxDefaultDataTrigger::setSoftwareTriggered(bool triggered)
{
    IxDataSource* source = m_source;
    if (!source)
        return false;
    // False switches the source back to production on request.
    source->setDataTriggerType(triggered ? IxDataSource::eSoftwareTrigger : IxDataSource::eRequest);
    return true;
}

bool CxDefaultDataTrigger::isSoftwareTriggered()
{
    IxDataSource* source = m_source;
    // False without a source.
    return source && source->dataTriggerType() == IxDataSource::eSoftwareTrigger;
}

bool CxDefaultDataTrigger::startPipe()
{
    IxDataSource* source = m_source;
    CxPipe* pipe = source ? source->pipe() : nullptr;
    // It also fails when the source belongs to no pipe; otherwise the result is the pipe's own
    // start result.
    return pipe && pipe->start();
}

bool CxDefaultDataTrigger::stopPipe()
{
    IxDataSource* source = m_source;
    CxPipe* pipe = source ? source->pipe() : nullptr;
    return pipe && pipe->stop();
}

bool CxDefaultDataTrigger::isPipeStarted()
{
    IxDataSource* source = m_source;
    CxPipe* pipe = source ? source->pipe() : nullptr;
    return pipe && pipe->isStarted();
}

} // namespace zv
