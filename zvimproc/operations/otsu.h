#pragma once

// The Otsu threshold of a one-channel uint8 or uint16 image: the last level t of the lower
// class (samples <= t) of the split of the image's histogram with the largest between-class
// variance. The unmasked form picks the lowest of equally good levels, the masked form the
// highest. Status codes (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an
// unfit argument; 0xA0000000 when the histogram cannot be made (null pixels, colour bit
// depth above the sample's, packing), which is also logged. The threshold reads 0 after
// every failure.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

ZVIMPROC_EXPORT unsigned int ComputeOtsuThreshold(const SxImageBuf& img, unsigned int& threshold);

// Over the pixels whose mask byte is not 0; no such pixel gives 0.
ZVIMPROC_EXPORT unsigned int
ComputeOtsuThresholdMasked(const SxImageBuf& img, const SxImageBuf& mask, unsigned int& threshold);

} // namespace zv
