#pragma once

// Making and applying masks. A mask is a one-channel uint8 image; a pixel is selected
// where its byte is not 0. No function allocates: every destination already holds pixels
// of the stated form. For float and double samples NaN counts as non-zero and -0.0 as
// zero. Status codes (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an
// unfit argument; 0xA000430C, or 0xA0000000 for MaskImage and SetValueMasked, for an
// unsupported data type or packing.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QPoint>
#include <QVariant>

#include <cstdint>

namespace zv {

// mask = 1 where a channel's sample differs from value (compared as bits of the sample's
// width: value truncated to 8 or 16 bits, or zero-extended to 64), else 0; integer
// images. Planar images only set ones, so the mask is passed zeroed.
ZVIMPROC_EXPORT unsigned int BinaryMask(const SxImageBuf& img, SxImageBuf& mask,
                                        std::uint32_t value);

// mask = value where the one-channel image is non-zero, else 0; any numeric type.
ZVIMPROC_EXPORT unsigned int Binarize(const SxImageBuf& img, SxImageBuf& mask, std::uint8_t value);

// Pixel-wise logic of two one-channel images of one format, written into second:
// value where the rule holds, else 0. A null value means 1 for And and Or, and selects
// the form without a value for Xor (where first is zero second stays, else second
// becomes first where it was zero and 0 where it was not). And and Or take integer
// images, Xor any numeric type.
ZVIMPROC_EXPORT unsigned int And(const SxImageBuf& first, SxImageBuf& second,
                                 const QVariant* value);
ZVIMPROC_EXPORT unsigned int Or(const SxImageBuf& first, SxImageBuf& second, const QVariant* value);
ZVIMPROC_EXPORT unsigned int Xor(const SxImageBuf& first, SxImageBuf& second,
                                 const QVariant* value);

// Every sample of the pixels whose mask byte is 0 set to 0; samples taken as interleaved.
ZVIMPROC_EXPORT unsigned int MaskImage(SxImageBuf& img, const SxImageBuf& mask);

// value into the one-channel image under every non-zero byte of a mask placed with its
// first pixel at position.
ZVIMPROC_EXPORT unsigned int SetValueMasked(SxImageBuf& img, const SxImageBuf& mask,
                                            const QPoint& position, const QVariant& value);

} // namespace zv
