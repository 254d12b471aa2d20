#pragma once

// Demosaicing of a raw mosaic (one channel, Bayer grid 0 to 3) at full resolution: the
// mosaic is split into its four colour planes (red, green of the cell's first row, blue,
// green of its second row), each plane is enlarged to the mosaic's size with Stretch, clamped
// to the colour bit depth and the planes are combined into red, (green1 + green2) >> 1 and
// blue: memory order blue, green, red for 8-bit samples, red, green, blue for wider ones; a
// fourth destination channel is not written. uint8 and uint16 samples.
//
// A work buffer holds the planes between calls of equally sized frames; it fits rectangles
// of the size it was made for, of the same data type and bit depth, and serves one call at a
// time. Status codes (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an unfit
// argument, nothing written; 0xA0000000 for a failed step (a grid outside 0 to 3, another
// sample type, a work buffer that does not fit, no memory), the destination then unwritten
// except after a failed final combination.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

namespace zv {

// The whole source into dst (allocated: 3 or 4 interleaved channels, the source's data type,
// width and height). A null work buffer is made and released for the call.
ZVIMPROC_EXPORT unsigned int Demosaic(const SxImageBuf& src, SxImageBuf& dst, void* buffer);

// The rectangle (inside the source, even width and height, its top-left pixel the origin of
// a cell laid out by the source's grid) into dst of the rectangle's size.
ZVIMPROC_EXPORT unsigned int Demosaic(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                                      void* buffer);

// A work buffer for the whole image or a rectangle of it; null, with a framework error line,
// for a description that is not a mono mosaic or a rectangle that does not fit.
ZVIMPROC_EXPORT void* DemosaicAllocBuffer(const SxImageInfo& info);
ZVIMPROC_EXPORT void* DemosaicAllocBuffer(const SxImageInfo& info, const QRect& rect);

// Releases a work buffer; null is allowed.
ZVIMPROC_EXPORT void DemosaicFreeBuffer(void* buffer);

} // namespace zv
