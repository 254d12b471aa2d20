#pragma once

// Chamfer distance: for every pixel of a one-channel uint8 mask, the distance to the nearest
// pixel whose byte is not 0, by a forward and a backward pass with one of five integer weight
// masks, scaled so that one step along a row or column counts 1.0. Pixels that no set pixel
// reaches hold -1 divided by the mask's unit. Status codes (zvcore/buffers/status.h): 0;
// 0xA0004313 + (position - 1) for an unfit argument. Nothing is written before every check
// has passed.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// The weight masks, by their steps (dx, dy, weight) in one octant; the first weight is the unit.
enum ExChamferMask : int {
    eChamferChessboard = 0, // (1, 0, 1), (1, 1, 1)
    eChamfer34 = 1,         // (1, 0, 3), (1, 1, 4)
    eChamfer5711 = 2,       // (1, 0, 5), (1, 1, 7), (2, 1, 11)
    eChamfer7x7 = 3,        // unit 14, steps up to (3, 1)
    eChamfer13x13 = 4,      // unit 68, steps up to (6, 1)
};

// dst (one double channel, the source's size, allocated by the caller) = the distance of
// every source pixel to the nearest set pixel. The passes run on the calling thread.
ZVIMPROC_EXPORT unsigned int ChamferDistance(const SxImageBuf& src, SxImageBuf& dst,
                                             ExChamferMask mask);

} // namespace zv
