#pragma once

// Where the planes of a raw mosaic lie inside its 2 x 2 cell. Private to zvcore's buffer
// operations and to the colour-plane tabs of zvgui's pipe image view, which name and read
// the same cells; it depends on nothing but the buffer header.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Cell positions: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
enum ExCellPosition : int { eTopLeft = 0, eTopRight = 1, eBottomLeft = 2, eBottomRight = 3 };

// Mosaic planes in their fixed order.
enum ExMosaicPlane : int { ePlaneR = 0, ePlaneG1 = 1, ePlaneB = 2, ePlaneG2 = 3 };

inline bool IsBayerGrid(int grid) { return grid >= eBGGR && grid <= eGRBG; }

// Cell position of a plane (R, G1, B, G2) under a grid of 0 to 3.
inline ExCellPosition BayerPlaneCell(ExBayerGrid grid, int plane)
{
    static constexpr ExCellPosition kCells[4][4] = {
        {eBottomRight, eTopRight, eTopLeft, eBottomLeft}, // BGGR
        {eTopLeft, eTopRight, eBottomRight, eBottomLeft}, // RGGB
        {eBottomLeft, eTopLeft, eTopRight, eBottomRight}, // GBRG
        {eTopRight, eTopLeft, eBottomLeft, eBottomRight}, // GRBG
    };
    return kCells[grid][plane];
}

inline int CellRow(ExCellPosition pos) { return pos / 2; }
inline int CellColumn(ExCellPosition pos) { return pos % 2; }

} // namespace zv
