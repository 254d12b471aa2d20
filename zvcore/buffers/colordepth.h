#pragma once

// What an image's samples really use: the colour bit depth that holds its largest sample,
// and a guess of a raw image's Bayer grid from its sample statistics.

#include "zvcore/buffers/imagebuf.h"

#include <QList>
#include <QRect>

namespace zv {

// Interleaved uint8 or uint16 images only; bits is written only on success (status 0).
ZVCORE_EXPORT unsigned int DetectColorBitDepth(const SxImageBuf& img, int& bits);

// Two grids, the more likely first and then the one with red and blue exchanged; empty
// unless img is a declared raw image (grid 0 to 3) and rect an even-aligned part of it.
ZVCORE_EXPORT QList<ExBayerGrid> GuessBayerGrid(const SxImageBuf& img, const QRect& rect);

} // namespace zv
