#pragma once

// Flat-field correction of 8- and 16-bit interleaved images: every sample divided by the
// background sample at the same place and scaled, then clamped to the top level and
// truncated toward zero. Status codes (zvcore/buffers/status.h): 0; 0xA0004313 +
// (position - 1) for an unfit argument; 0xA000430C for an unsupported type or packing.
// Nothing is written on a failure.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// dst = (img / background) x (b / a) x factor[k], 0 where the background is 0, at most
// 2^bits - 1. The scale b / a holds when both are above 0, else it is 1; without factors each
// is 2^bits - 1. Factor k belongs to memory position k of a pixel; one- three- and
// four-channel images, whose fourth channel is not written. Background and destination have
// the image's width, height, channels, colour bit depth, Bayer grid, data type and channel
// layout. Rows run in parallel.
ZVIMPROC_EXPORT unsigned int CorrectBackground(const SxImageBuf& img, const SxImageBuf& background,
                                               SxImageBuf& dst, double a, double b,
                                               const double* factors);

// In place on the calling thread: logical channels 0 .. n - 1 of img become
// (img / background) x factors[k], at most 255 for uint8 and 2^bits - 1 for uint16; samples
// whose background is 0 keep their value. A one-channel background goes with a one-channel
// image, a three- or four-channel one with a three- or four-channel image, of the same width,
// height, packing and data type; 0 <= n <= the smaller channel count. Images of several
// channels are interleaved.
ZVIMPROC_EXPORT unsigned int BackgroundCorrection(const SxImageBuf& background, SxImageBuf& img,
                                                  int n, const double* factors);

} // namespace zv
