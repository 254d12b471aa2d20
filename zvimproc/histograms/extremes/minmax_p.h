#pragma once

// The extremes as the normalising conversions find their ranges: the public functions'
// checks and layouts, with the choice of leaving out the infinities as well as NaN.

#include "zvcore/buffers/imagebuf.h"

#include <QPoint>
#include <QVariant>

namespace zv::improc {

// Entries MinMax writes for an image: 4 for a one-channel mosaic, else one per channel.
int MinMaxEntries(const SxImageInfo& img);

unsigned int FindMinMax(const SxImageBuf& img, QVariant* mins, QVariant* maxs, bool finiteOnly);
unsigned int FindMinMaxMasked(const SxImageBuf& img, const SxImageBuf& mask, QVariant* mins,
                              QVariant* maxs, bool finiteOnly);
unsigned int FindMinMaxMosaic(const SxImageBuf& img, int cellWidth, int cellHeight, QVariant* mins,
                              QVariant* maxs, QPoint* minPositions, QPoint* maxPositions,
                              bool finiteOnly);

} // namespace zv::improc
