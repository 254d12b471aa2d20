#include "zvcore/core/system/systemmemory.h"

#include "zvcore/core/system/platform_p.h"

namespace zv {

std::uint64_t AvailableRAM() { return SystemAvailableMemory(); }

std::uint64_t AvailableManagedRAM() { return AvailableRAM(); }

std::uint64_t TotalRAM() { return SystemTotalMemory(); }

std::uint64_t TotalManagedRAM()
{
    // The difference of two readings of the same total; no caller uses it.
    return 0;
}

std::uint32_t L2CacheSize() { return SystemLevel2CacheSize(); }

} // namespace zv
