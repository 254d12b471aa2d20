#pragma once

// Changing how many significant bits samples carry: shifting in place, and reducing 16-bit
// images to 8 bits by scaling. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Every sample of a uint8, uint16 or uint32 image shifted left (n > 0) or right (n < 0);
// bits shifted out are lost. The colour bit depth moves along, clamped to the element width.
ZVCORE_EXPORT unsigned int ShiftBits(SxImageBuf& img, int n);

// uint16 into uint8: per logical channel, the white level (levels[c], or the top of the
// source depth when levels is null) maps onto the top of the destination depth.
ZVCORE_EXPORT unsigned int ReduceBits(const SxImageBuf& src, SxImageBuf& dst,
                                      const unsigned short* levels);

// One uint16 channel into one uint8 channel, rescaled from the source's colour bit depth to
// the destination's. Other destination channels keep their values.
ZVCORE_EXPORT unsigned int ReduceBits(const SxImageBuf& src, int srcChannel, SxImageBuf& dst,
                                      int dstChannel);

} // namespace zv
