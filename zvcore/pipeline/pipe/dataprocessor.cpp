/*
 * A processor finds its output format by asking its first predecessor what it produces now and
 * running queryOutputDataInfo on that. It accepts sources or processors before it, and processors
 * or consumers after it.
 */
#include "zvcore/pipeline/pipe/dataprocessor.h"

#include "zvcore/core/data/datainfo.h"
#include "zvcore/core/metadata/metadata.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/datasource.h"

#include <QMutexLocker>
#include <QThread>

namespace zv {

IxDataProcessor::IxDataProcessor(ExFlags flags) : IxPipeItem(flags)
{
    myThread()->setObjectName(name());
}

IxDataProcessor::~IxDataProcessor() { finishThread(); }

bool IxDataProcessor::currentInputDataInfo(IxDataInfo*& info, CxMetadata* metadata)
{
    QMutexLocker locker(&m_stateMutex);
    const QList<IxPipeItem*> inputs = precedessors();
    if (inputs.isEmpty())
        return false;
    // With no predecessor the result is false and info is left untouched.
    return inputs.first()->currentOutputDataInfo(info, metadata);
}

bool IxDataProcessor::currentOutputDataInfo(IxDataInfo*& info, CxMetadata* metadata)
{
    QMutexLocker locker(&m_stateMutex);
    // info is cleared first, so a failed input query leaves the caller with null.
    info = nullptr;
    CxMetadata inputMetadata;
    IxDataInfo* input = nullptr;
    if (!currentInputDataInfo(input, &inputMetadata))
        return false;
    const bool ok = queryOutputDataInfo(input, info, &inputMetadata, metadata);
    // The input info belongs to this call and is deleted whatever the query returned;
    // inputMetadata lives only for the query.
    delete input;
    return ok;
}

bool IxDataProcessor::acceptAsSuccessor(IxPipeItem* item)
{
    return qobject_cast<IxDataProcessor*>(item) || qobject_cast<IxDataConsumer*>(item);
}

bool IxDataProcessor::acceptAsPrecedessor(IxPipeItem* item)
{
    return qobject_cast<IxDataSource*>(item) || qobject_cast<IxDataProcessor*>(item);
}

} // namespace zv
