#pragma once

// The 64-bit key by which the cross and rectangle calculators tell apart the combinations of
// a neighbourhood histogram and its centre values met during a calculation: the counters and
// values as little-endian 32-bit words, hashed over twelve 64-bit lanes in 96-byte blocks.
// Keys are stored only in memory, but the GPU plug-in hashes with the same function (its
// plain kernels compute the same keys), so the function is fixed to the bit.

#include "hm_api/hm_api_global.h"

#include <cstddef>
#include <cstdint>

namespace hm {

HM_API_EXPORT std::uint64_t HistogramKeyHash(const void* data, std::size_t len);

} // namespace hm
