#pragma once

// Grey images spread over the colour channels of an interleaved image of the same type and
// size; only 8- and 16-bit integer samples. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>

namespace zv {

// The grey sample of src into samples 0, 1 and 2 of every pixel of a 3-channel dst.
ZVCORE_EXPORT unsigned int ConvertMonoToRGB(const SxImageBuf& src, SxImageBuf& dst);

// The grey sample into logical channels 0, 1 and 2 of a 4-channel dst; channel 3 becomes
// `value` (its low byte for 8-bit images).
ZVCORE_EXPORT unsigned int ConvertMonoToRGBA(const SxImageBuf& src, SxImageBuf& dst,
                                             std::uint16_t value);

} // namespace zv
