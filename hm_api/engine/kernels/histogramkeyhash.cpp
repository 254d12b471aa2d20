/*
 * Exports the inline keyhash::Hash as the library's HistogramKeyHash for host callers.
 */
#include "hm_api/engine/kernels/histogramkeyhash.h"
#include "hm_api/engine/kernels/histogramkeyhash_inline.h"

namespace hm {

std::uint64_t HistogramKeyHash(const void* data, std::size_t len)
{
    return keyhash::Hash(data, len);
}

} // namespace hm
