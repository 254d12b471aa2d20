#pragma once

// Raw camera mosaics split into, and joined from, four half-size planes in the fixed order
// red, green of the cell's top row (G1), blue, green of its bottom row (G2), whatever the
// Bayer grid. Samples move bit for bit. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

namespace zv {

// The rectangle (even width and height; its top-left pixel is the cell origin) of a
// one-channel raw image into the four planes of dst, which records the grid.
ZVCORE_EXPORT unsigned int ConvertRawToPlanarRaw(const SxImageBuf& src, const QRect& rect,
                                                 ExBayerGrid grid, SxImageBuf& dst);

// Four planes back into a one-channel mosaic of twice their width and height; dst's header
// is not changed.
ZVCORE_EXPORT unsigned int ConvertPlanarRawToRaw(const SxImageBuf& src, SxImageBuf& dst,
                                                 ExBayerGrid grid);

} // namespace zv
