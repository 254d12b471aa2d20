#pragma once

// Geometric operations that move whole pixels and leave their samples and the header alone:
// transposing into a second buffer and mirroring left to right in place. Status codes:
// zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// dst pixel (x, y) := src pixel (y, x); dst has src's description with width and height
// exchanged (strides may differ). src and dst are different buffers.
ZVCORE_EXPORT unsigned int Transpose(const SxImageBuf& src, SxImageBuf& dst);

// Pixel (x, y) and pixel (width - 1 - x, y) exchange places, in place.
ZVCORE_EXPORT unsigned int ReverseColOrder(SxImageBuf& img);

} // namespace zv
