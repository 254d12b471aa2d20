#include "zvcore/pipeline/dataeater.h"

#include "zvcore/pipeline/dataconsumer.h"

namespace zv {

IxDataEater::~IxDataEater() = default;

void IxDataEater::requestData()
{
    if (m_consumer)
        m_consumer->emitRequestData();
}

} // namespace zv
