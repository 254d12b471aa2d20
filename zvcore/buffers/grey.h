#pragma once

// Colour images reduced to one channel of the same sample type: the mean of red, green and
// blue (plain or weighted), and the luma of 8- and 16-bit colour and raw Bayer images. The
// caller allocates the one-channel destination; alpha is never read. Status codes:
// zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// (R + G + B) / 3 of every pixel of an interleaved image of 3 or 4 channels or a planar image
// of 3 planes, any numeric sample type; integer means are truncated toward zero.
ZVCORE_EXPORT unsigned int ConvertRGBToMono(const SxImageBuf& src, SxImageBuf& dst);

// (wR R + wG G + wB B) / 3, still divided by 3: weights adding up to 3 give a weighted mean.
// An interleaved source truncates each product to the accumulator before the sum, a planar
// one sums in double; nothing is clamped, results out of range keep their low bits.
ZVCORE_EXPORT unsigned int ConvertRGBToMono(const SxImageBuf& src, SxImageBuf& dst,
                                            double redWeight, double greenWeight,
                                            double blueWeight);

// Luma (0.2126 R + 0.7152 G + 0.0722 B, truncated) of a uint8 or uint16 colour image at the
// same size, or of a raw Bayer image at half the size (one value per 2 x 2 cell); any other
// mono image is copied.
ZVCORE_EXPORT unsigned int Luminance(const SxImageBuf& src, SxImageBuf& dst);

} // namespace zv
