#pragma once

// The free-memory figure by which the whole-image calculator chooses its PDG mode. Tests
// replace the query to reach every mode without images of the size that would need it.

#include <cstdint>

namespace hm::detail {

using AvailableRamProbe = std::uint64_t (*)();

// Null restores the system's figure (zv::AvailableRAM).
void SetAvailableRamProbe(AvailableRamProbe probe);
std::uint64_t AvailableRam();

} // namespace hm::detail
