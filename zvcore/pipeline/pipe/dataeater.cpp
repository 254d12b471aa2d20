/*
 * Passes an eater's request for the next frame on to its bound consumer; an unbound eater asks
 * nothing.
 */
#include "zvcore/pipeline/pipe/dataeater.h"

#include "zvcore/pipeline/pipe/dataconsumer.h"

namespace zv {

IxDataEater::~IxDataEater() = default;

void IxDataEater::requestData()
{
    if (m_consumer)
        m_consumer->emitRequestData();
}

} // namespace zv
