#pragma once

// Copying pixels between buffers: whole images, rectangles placed at a point (clipped or
// checked), masked rectangles, cropping and shallow sub-images. The caller allocates every
// destination except for Crop and AllocAndCopyBuffer. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <QPoint>
#include <QRect>

namespace zv {

// Whole image: src and dst agree in size, channels, type and (above one channel) packing.
ZVCORE_EXPORT unsigned int CopyBuffer(const SxImageBuf& src, SxImageBuf& dst);

// The rectangle of src to point of dst. With checkTarget the placed rectangle must lie in
// dst; without it, only its part inside dst is written.
ZVCORE_EXPORT unsigned int CopyBuffer(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                                      const QPoint& point, bool checkTarget);

// The pixels of the rectangle whose mask byte (at the dst pixel) is not 0; one thread.
ZVCORE_EXPORT unsigned int CopyBuffer(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                                      const QPoint& point, const SxImageBuf& mask, bool flag);

// Allocates dst with src's description and copies the pixels; dst is expected empty.
ZVCORE_EXPORT unsigned int AllocAndCopyBuffer(const SxImageBuf& src, SxImageBuf& dst);

// img becomes the rectangle, copied into new memory; the old memory is released.
ZVCORE_EXPORT unsigned int Crop(SxImageBuf& img, const QRect& rect);

// dst describes the rectangle inside src's memory. It must never be freed.
ZVCORE_EXPORT unsigned int ShallowSubImage(const SxImageBuf& src, const QRect& rect,
                                           SxImageBuf& dst);

} // namespace zv
