#pragma once

// Copying an image into a destination of the same geometry but another, unsigned sample
// type. Values keep their number: nothing is scaled. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Between uint8, uint16, uint32 and uint64 as a plain cast: narrowing keeps the low bits.
ZVCORE_EXPORT unsigned int RetypeUToU(const SxImageBuf& src, SxImageBuf& dst);

// float or double into an unsigned type, clamped into its range and truncated toward zero;
// NaN gives 0.
ZVCORE_EXPORT unsigned int RetypeFloatToU(const SxImageBuf& src, SxImageBuf& dst);

} // namespace zv
