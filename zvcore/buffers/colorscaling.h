#pragma once

// Per-channel gains on 8- and 16-bit unsigned images, such as a white balance, with the
// sample width changed between uint8 and uint16 on the way. Status codes:
// zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Every sample s of logical channel c becomes s * levels[c] / (2^(src depth) - 1), truncated
// toward zero; the low 8 or 16 bits are stored in dst (uint8 or uint16, the same size, channel
// count and packing as src). Every level must lie below 2^(dst depth).
ZVCORE_EXPORT unsigned int ScaleColors(const SxImageBuf& src, SxImageBuf& dst,
                                       const unsigned short* levels);

} // namespace zv
