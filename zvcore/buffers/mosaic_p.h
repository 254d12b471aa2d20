#pragma once

// The planes of a raw mosaic read in place, cell by cell.

#include "zvcore/buffers/mosaiccells_p.h"
#include "zvcore/buffers/opframe_p.h"

namespace zv {

// Position `pos` of every cell of a mosaic read as one sample per pixel, the first cell
// starting at sample (0, 0): one sample per cell, cells as its pixels.
inline frame::ChannelRows CellChannel(const SxImageBuf& img, ExCellPosition pos)
{
    const std::int64_t e = DataTypeSampleSize(img.dataType);
    const std::int64_t stride = img.stride;
    return {img.data + CellRow(pos) * stride + CellColumn(pos) * e, 2 * stride, 2 * e};
}

} // namespace zv
