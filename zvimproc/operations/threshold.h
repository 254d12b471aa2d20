#pragma once

// Thresholds: every sample compared with its channel's threshold (strictly greater, in the
// sample type; NaN is never greater) and replaced by one of two values. Per-channel arrays
// are indexed by logical channel and hold one element per channel the call reads (one for a
// one-channel image, three on the colour path of 3-channel and 4-channel uint8 images). The
// caller allocates every destination. Status codes (zvcore/buffers/status.h): 0;
// 0xA0004313 + (position - 1) for an unfit argument; 0xA000430C for an unsupported data type
// or packing. Nothing is written before every check has passed.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QVariant>

namespace zv {

// One-channel integer image in place: high where the sample is greater than threshold,
// else low. The variants are read as int, uint, qlonglong or qulonglong by the sample type
// and keep their low 8 or 16 bits for the narrow types (300 thresholds a uint8 image at 44).
ZVIMPROC_EXPORT unsigned int ThresholdBinary(SxImageBuf& img, const QVariant& threshold,
                                             const QVariant& low, const QVariant& high);

// dst = highs[c] where the source sample of channel c is greater than thresholds[c], else
// lows[c]. dst has the source's format (its stride may differ). On 3-channel and 4-channel
// uint8 interleaved images only channels 0 to 2 are written. The variants are converted to
// the sample type as QVariant::value does (0 when they cannot be).
ZVIMPROC_EXPORT unsigned int ThresholdBinary(const SxImageBuf& src, SxImageBuf& dst,
                                             const QVariant* thresholds, const QVariant* lows,
                                             const QVariant* highs);

// As ThresholdBinary to a destination for the pixels whose mask byte is not 0; the
// destination samples of the other pixels are not written.
ZVIMPROC_EXPORT unsigned int ThresholdBinaryMasked(const SxImageBuf& src, const SxImageBuf& mask,
                                                   SxImageBuf& dst, const QVariant* thresholds,
                                                   const QVariant* lows, const QVariant* highs);

// uint8 dst = values[c] where the source sample is greater than thresholds[c], else 0. dst
// has the source's width, height, packing and channel count; with colourOnly a 4-channel
// uint8 interleaved source has its channels 0 to 2 written into a 3- or 4-channel dst.
ZVIMPROC_EXPORT unsigned int ThresholdBinaryGT(const SxImageBuf& src, SxImageBuf& dst,
                                               const QVariant* thresholds, uchar* values,
                                               bool colourOnly);

// In place: every sample not greater than thresholds[c] becomes values[c]. colourOnly
// leaves the fourth channel of a uint8 interleaved 4-channel image alone.
ZVIMPROC_EXPORT unsigned int ThresholdGT(SxImageBuf& img, const QVariant* thresholds,
                                         const QVariant* values, bool colourOnly);

} // namespace zv
