#pragma once

// What the machine offers in memory: physical memory, total and available, and the size of a
// level-2 cache of the processor, for callers that size their work by them.

#include "zvcore/zvcore_global.h"

#include <cstdint>

namespace zv {

// Physical memory in bytes, 0 when the query fails. The available figure is capped by the
// memory limit of the process's control group.
ZVCORE_EXPORT std::uint64_t AvailableRAM();
ZVCORE_EXPORT std::uint64_t AvailableManagedRAM();
ZVCORE_EXPORT std::uint64_t TotalRAM();
// Always 0; kept for callers of the interface.
ZVCORE_EXPORT std::uint64_t TotalManagedRAM();

// Bytes of a level-2 cache of the processor; 0 when none is reported.
ZVCORE_EXPORT std::uint32_t L2CacheSize();

} // namespace zv
