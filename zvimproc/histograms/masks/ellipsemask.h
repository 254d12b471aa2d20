#pragma once

// Filled, rotated ellipses drawn into a new 8-bit image just large enough to hold them.
// The destination must be an empty buffer: the function allocates it and the caller
// releases it with zv::FreeBuffer. Status codes: 0; 0xA0004313 destination already holds
// pixels; 0xA0004314 half axis a below 1, or an ellipse too large for an image;
// 0xA0004315 half axis b below 1 or above a; 0xA0004316 an angle that is not a finite
// number; 0xA0000000 the allocation failed.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>

namespace zv {

// Half axis a lies along the angle (radians; 0 runs along the rows, growing angles turn
// towards later rows), half axis b across it. One uint8 channel: the whole pixel data
// is first set to background, then the ellipse's pixels to foreground.
ZVIMPROC_EXPORT unsigned int EllipseMaskMono(SxImageBuf& dst, int a, int b, double angle,
                                             std::uint8_t background, std::uint8_t foreground);

// Three uint8 channels: each pixel receives the three bytes of its colour in memory order;
// the bytes behind each row's last pixel are not written.
ZVIMPROC_EXPORT unsigned int EllipseMaskRgb(SxImageBuf& dst, int a, int b, double angle,
                                            const std::uint8_t* background,
                                            const std::uint8_t* foreground);

} // namespace zv
