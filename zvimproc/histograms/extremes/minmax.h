#pragma once

// The smallest and the largest sample of an image, per channel, per position of a
// repeating mosaic cell, or per channel under a mask. Results are QVariants whose type
// follows the image's data type: int for 8-, 16- and signed 32-bit samples, unsigned int
// for uint32, float, double, qint64 and quint64. An entry that no sample reached keeps
// the type's largest value as minimum and its lowest as maximum; NaN never counts. The
// caller's arrays must hold every entry written. Status codes (zvcore/buffers/status.h):
// 0; 0xA0004313 + (position - 1) for an unfit argument; 0xA000430C for a layout without
// a rule. All run on the calling thread.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QPoint>
#include <QVariant>

namespace zv {

// One entry per logical channel of an interleaved image without Bayer grid; four, one per
// 2 x 2 cell position (even row: even, odd column; odd row: even, odd column), for a
// one-channel mosaic; one per plane of a planar image.
ZVIMPROC_EXPORT unsigned int MinMax(const SxImageBuf& img, QVariant* mins, QVariant* maxs);

// One entry per channel in memory order, over the pixels whose mask byte is not 0.
ZVIMPROC_EXPORT unsigned int MinMaxMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                          QVariant* mins, QVariant* maxs);

// One entry per position k = (x mod cellWidth) + (y mod cellHeight) x cellWidth of a
// one-channel image, whose size the cell divides. The position arrays, when given,
// receive the first pixel in scan order that holds each extreme ((0, 0) when none did).
ZVIMPROC_EXPORT unsigned int MinMaxMosaic(const SxImageBuf& img, int cellWidth, int cellHeight,
                                          QVariant* mins, QVariant* maxs, QPoint* minPositions,
                                          QPoint* maxPositions);

} // namespace zv
