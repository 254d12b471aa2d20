#pragma once

// Normalising conversions with loops of their own: ranges found under a mask (only the
// selected pixels are written), float images onto the 8-bit levels, and int32 images.
// Each range is stretched onto 0 .. L per channel, or jointly (zv::NormalizationType);
// float and double ranges are found over the finite samples, +infinity converting to L
// and -infinity and NaN to 0. An empty range gives 0. Three-channel interleaved results
// are placed in the destination's channel order as each function says. Status codes as
// in normalize.h; when only the packing is refused, the range arrays already hold the
// ranges.

#include "zvimproc/histograms/normalisation/normalize.h"
#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// double into int8, uint8, int16 or uint16 (levels up to 2^bits - 1, stored by their low
// bits), over the pixels whose mask byte is not 0; the others are not written. mins and
// maxs may be null. Source channel k of a three-channel interleaved image goes to the
// destination's logical position of k.
ZVIMPROC_EXPORT unsigned int ConvertDoubleToUMasked(const SxImageBuf& src, const SxImageBuf& mask,
                                                    SxImageBuf& dst, NormalizationType type,
                                                    double* mins, double* maxs);

// float into uint8 on the levels 0 .. 255 whatever the destination's depth; source
// channel k of a three-channel interleaved image goes to byte 2 - k. The ranges are
// written into mins and maxs (one entry per channel).
ZVIMPROC_EXPORT unsigned int ConvertFloatToU8(const SxImageBuf& src, const SxImageBuf& mask,
                                              SxImageBuf& dst, NormalizationType type, float* mins,
                                              float* maxs);
ZVIMPROC_EXPORT unsigned int ConvertFloatToU8(const SxImageBuf& src, SxImageBuf& dst,
                                              NormalizationType type, float* mins, float* maxs);

// int32 into uint8 or uint16 (levels up to 2^bits - 1), differences taken exactly; placed
// as ConvertDoubleToUMasked places them. A one-channel image with a Bayer grid takes one
// range over the whole image. mins and maxs may be null.
ZVIMPROC_EXPORT unsigned int ConvertI32ToU(const SxImageBuf& src, SxImageBuf& dst,
                                           NormalizationType type, int* mins, int* maxs);

} // namespace zv
