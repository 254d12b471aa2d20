#pragma once

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>
#include <vector>

namespace hm::plugins {

// Device bytes a cross calculation of an image of this format may take: planes, mask,
// output, line histograms and keys, with room to spare.
std::uint64_t CrossDeviceMemoryNeed(const zv::SxImageInfo& info);

// The most local memory per thread of the kernels an image of this format runs (any family),
// asked of the current runtime on `device`; false when the runtime cannot tell.
bool CrossKernelLocalBytes(const zv::SxImageInfo& info, int device, std::uint64_t& bytes);

// The need, with the kernels' local memory for every thread the device holds at once, fits
// the device selected for calculation (without a log) with a tenth of its memory to spare;
// false when no device is selected or its kernels' local memory cannot be asked.
bool CrossFitsSelectedDevice(const zv::SxImageInfo& info);

// Sum of |gain| over the selected pixels of a plane, each key counted at its first pixel in
// row-major order (equal keys carry equal gains). `keys` holds width entries per row.
double DistinctGainSum(const zv::SxImageBuf& gains, int plane, const zv::SxImageBuf& mask,
                       const std::vector<std::int64_t>& keys);

} // namespace hm::plugins
