#pragma once

// Means of an image's channels over a region or under a mask, and the mean with the
// population standard deviation of a one-channel image under a mask. Results are doubles in
// the caller's arrays, one per channel in memory order (the k-th sample of an interleaved
// pixel, or the k-th plane). Status codes (zvcore/buffers/status.h): 0; 0xA0004313 +
// (position - 1) for an unfit argument; 0xA0004309 for a channel-layout flag that does not
// fit the channel count; 0xA000430C for a packing or data type without an instance. Nothing
// is written when a check fails.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

namespace zv {

// Mean of every averaged channel over the region, rows summed in parallel with 64-bit
// integer sums for integer samples. results[0 .. n - 1]: n = 1 for an interleaved
// one-channel image, 3 for an interleaved image of 3 or 4 channels whose channel-layout flag
// is 1 (a fourth sample is left out), otherwise the channel count. An empty region gives NaN.
ZVIMPROC_EXPORT unsigned int Mean(const SxImageBuf& img, const QRect& region, double* results);

// Mean of every channel over the pixels whose mask byte is not 0; 0.0 when none is.
ZVIMPROC_EXPORT unsigned int MeanMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                        double* results);

// Mean and population standard deviation (divided by the count, not the count minus one) of
// a one-channel image under a mask, each written only where its pointer is given (at least
// one must be). 0.0 for both when the mask selects nothing; any failure of the mean is
// 0xA0000000.
ZVIMPROC_EXPORT unsigned int MeanStdDevMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                              double* mean, double* stdDev);

} // namespace zv
