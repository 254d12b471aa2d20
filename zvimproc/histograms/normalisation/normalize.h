#pragma once

// Normalising conversions of floating-point images into unsigned integer images of the
// same geometry: the value range the image holds, or one the caller names, stretched onto
// the destination's levels 0 .. 2^bits - 1. Ranges are found over the finite samples;
// +infinity then converts to the top level, -infinity and NaN to 0. The caller allocates
// the destination with the source's width, height, channel count and packing. Status
// codes (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an unfit argument;
// 0xA000430C for an unsupported type or packing; 0xA0000000 when the extremes cannot be
// found for the image's layout or the normalisation type is unknown.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

enum NormalizationType : int {
    eNormalizePerChannel = 0, // one range per channel (per cell position of a mosaic)
    eNormalizeJoint = 1,      // one range from the smallest minimum to the largest maximum
};

// The found range of every channel, or of every 2 x 2 cell position of a one-channel
// image with a Bayer grid, into a uint8, uint16 or uint32 destination; with fromZero
// every range starts at 0. mins and maxs, when given, receive the ranges used (one per
// channel or four per cell), only on success. A range whose ends are equal gives 0.
ZVIMPROC_EXPORT unsigned int ConvertDoubleToU(const SxImageBuf& src, SxImageBuf& dst,
                                              NormalizationType type, double* mins, double* maxs,
                                              bool fromZero);
ZVIMPROC_EXPORT unsigned int ConvertFloatToU(const SxImageBuf& src, SxImageBuf& dst,
                                             NormalizationType type, float* mins, float* maxs,
                                             bool fromZero);

// [minimum, maximum] cut into 2^bits equal steps for every channel of a float or double
// image; samples beyond the range are clamped to 0 and the top level.
ZVIMPROC_EXPORT unsigned int ScaleDoubleFloatToU(const SxImageBuf& src, SxImageBuf& dst,
                                                 double minimum, double maximum);

} // namespace zv
