#pragma once

// The free-memory figure and the size rule by which the whole-image calculator chooses its
// PDG mode. Tests replace both to reach every mode without images of the size that would
// need it.

#include <cstdint>

namespace hm::detail {

using AvailableRamProbe = std::uint64_t (*)();

// Null restores the system's figure (zv::AvailableRAM).
void SetAvailableRamProbe(AvailableRamProbe probe);
std::uint64_t AvailableRam();

// The dense pair table is taken only while it has at most this many cells per selected
// pixel (and fits the memory). 0 restores the default.
void SetDenseCellsPerPixel(std::uint64_t cells);
std::uint64_t DenseCellsPerPixel();

} // namespace hm::detail
