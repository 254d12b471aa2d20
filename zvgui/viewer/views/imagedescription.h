#pragma once
// The viewer's texts for an image description: the format ("MONO", "RAW BGGR", "RGB"), the
// one-line description "RAW BGGR (12bits) 1280x1024" and the colour of a mosaic position.
// Invalid descriptions give empty texts.
#include "zvcore/buffers/imagebuf.h"
#include "zvgui/zvgui_global.h"

#include <QString>

namespace zv {

// "G1", "G2", "R" or "B" for a pixel of a Bayer mosaic; empty for other grids.
ZVGUI_EXPORT QString BayerChannelName(int row, int column, ExBayerGrid grid);
ZVGUI_EXPORT const char* BayerGridName(ExBayerGrid grid);
ZVGUI_EXPORT QString ImageFormatName(const SxImageInfo& info);
ZVGUI_EXPORT QString ImageInfoDescription(const SxImageInfo& info);

} // namespace zv
