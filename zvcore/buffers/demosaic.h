#pragma once

// Raw mosaics (one channel, or their four planes R, G1, B, G2) turned into colour without
// interpolation, one output pixel per 2 x 2 cell, and single channels shown as grey display
// images (four uint8 channels). The caller allocates the destination. Status codes:
// zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

namespace zv {

// The cells of rect (a one-channel mosaic, named by grid) or the pixels of rect (four planes)
// into a 3- or 4-channel image of the source's type: red, mean of the greens, blue.
ZVCORE_EXPORT unsigned int DemosaicSimple(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                                          ExBayerGrid grid);

// A whole uint8 or uint16 mosaic (or its planes) into a display image with the given alpha,
// shifted down to the display's colour bit depth.
ZVCORE_EXPORT unsigned int DemosaicSimpleToRGB32(const SxImageBuf& src, SxImageBuf& dst,
                                                 unsigned char alpha);

// One channel as grey: a cell position of a mosaic or a colour channel of a 3- or 4-channel
// image, chosen by the source.
ZVCORE_EXPORT unsigned int ExtractChannelToRGB32(const SxImageBuf& src, int channel,
                                                 SxImageBuf& dst, unsigned char alpha);
ZVCORE_EXPORT unsigned int ExtractBayerChannelToRGB32(const SxImageBuf& src, int position,
                                                      SxImageBuf& dst, unsigned char alpha);
ZVCORE_EXPORT unsigned int ExtractRGBChannelToRGB32(const SxImageBuf& src, int channel,
                                                    SxImageBuf& dst, unsigned char alpha);

} // namespace zv
