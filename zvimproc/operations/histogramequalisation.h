#pragma once

// Histogram equalisation and matching of 8- and 16-bit images through cumulative
// distributions of their value histograms (one plane per channel, 2^bits levels). Each
// channel is mapped through its own distribution: one channel, channels 0 to 2 of an
// interleaved three- or four-channel image (a fourth is left alone), or every plane of a
// planar image. The destination has the source's width, height, channel count, colour bit
// depth, Bayer grid, data type, packing and channel layout. Samples at or above 2^bits
// refuse the image. Rows are mapped in parallel. Status codes (zvcore/buffers/status.h): 0;
// 0xA0004313 + (position - 1) for an unfit argument; 0xA0000000 when a histogram or a
// distribution cannot be made; 0xA000430C for an unsupported layout. Nothing is written on a
// failure.

#include "zvimproc/histograms/imagehistogram.h"
#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Each sample x becomes max x CDF(x), truncated toward zero (max = 2^bits - 1).
ZVIMPROC_EXPORT unsigned int HistogramEqualize(const SxImageBuf& src, SxImageBuf& dst);

// Each sample x becomes the lowest level whose reference CDF reaches the source's CDF(x),
// 2^bits - 1 when none does. The reference is an image of the source's format, or a histogram
// with one plane per source channel and 2^bits levels.
ZVIMPROC_EXPORT unsigned int HistogramMatch(const SxImageBuf& src, const SxImageBuf& reference,
                                            SxImageBuf& dst);
ZVIMPROC_EXPORT unsigned int HistogramMatch(const SxImageBuf& src,
                                            const CxImageHistogram& reference, SxImageBuf& dst);

} // namespace zv
