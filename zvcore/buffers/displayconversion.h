#pragma once

// Any mono or three-channel image as a four-channel 8-bit image for the screen. Status codes:
// zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>

namespace zv {

// src into dst (4 channels, uint8, interleaved, src's size). uint8 samples are shown as they
// are; uint16 interleaved samples through a grey table for their colour bit depth (the whole
// range of the depth onto 0 to 255); every other image stretched channel by channel, each
// channel's smallest sample to 0 and its largest to 255. The alpha byte is `alpha` on the
// table and stretch paths.
ZVCORE_EXPORT unsigned int ConvertToRGBA8(const SxImageBuf& src, SxImageBuf& dst,
                                          std::uint8_t alpha);

} // namespace zv
