#pragma once

// Division of an image of signed values into its positive and its negative part, as the
// batch run does with the PDG gain planes before writing them.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace util {

// Every sample s of source goes to plus when s > 0 and to minus (times -1 when negate is
// set) when s < 0; the other output, and both for 0 and NaN, get 0. All three images hold
// doubles and agree in size, channels, bit depth, Bayer grid, packing and layout flag; their
// strides may differ. False, with nothing written, when they do not. A packing other than
// interleaved or planar leaves both outputs zeroed.
VEK_UTILS_EXPORT bool SplitToPlusMinus(const zv::SxImageBuf& source, zv::SxImageBuf& plus,
                                       zv::SxImageBuf& minus, bool negate);

} // namespace util
