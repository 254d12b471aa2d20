#pragma once

// Gradient magnitude of a one-channel uint8 or uint16 image by the 3 x 3 Sobel operator, into
// an int32 image of the same size: sqrt(gx^2 + gy^2) truncated, gx the right column minus the
// left, gy the lower row minus the upper, each weighted 1, 2, 1. The outermost rows and
// columns of the destination are not written. Status: 0, 0xA0004313 (source: no pixels,
// not one channel, not uint8 or uint16), 0xA0004314 (destination: no pixels, not one int32
// channel, another size).

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

ZVIMPROC_EXPORT unsigned int Sobel(const SxImageBuf& src, SxImageBuf& dst);

} // namespace zv
