#pragma once

// Enlarged images with a border around a source, so that neighbourhood operations can run
// up to the source's edges without bounds tests. Border widths are pixel counts in the order
// left, top, right, bottom; the source sits with its top-left pixel at (left, top). A
// mirrored border repeats the edge pixel (... c b a | a b c ...) and is at most as wide as
// the copied block. Status codes (zvcore/buffers/status.h): 0; 0xA0004313 and up for an unfit
// argument (the border widths of the mirroring functions are coded left, right, top,
// bottom); 0xA000430C for samples other than 8 or 16 bits around a non-empty border;
// 0xA0000000 when an allocation or a copy fails.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

namespace zv {

// Allocates dst, zero-filled, with the description enlarged by the borders (each at most
// the source's width or height) and a stride of its own choice. dst is taken as empty:
// pixels it held are not released. Interleaved descriptions only.
ZVIMPROC_EXPORT unsigned int AllocSafeBorderImage(const SxImageInfo& info, SxImageBuf& dst,
                                                  int left, int top, int right, int bottom);

// Allocates the enlarged dst and copies the source into its middle: a border of zeros, of
// any width. On a failed copy dst stays allocated.
ZVIMPROC_EXPORT unsigned int InitSafeBorder(const SxImageBuf& src, SxImageBuf& dst, int left,
                                            int top, int right, int bottom);

// Copies the source (1, 3 or 4 interleaved channels) into the middle of an allocated dst of
// the enlarged size and the source's format, and mirrors it into the border.
ZVIMPROC_EXPORT unsigned int CreateImageWithMirroredBorder(const SxImageBuf& src, SxImageBuf& dst,
                                                           int left, int top, int right,
                                                           int bottom);

// The same for a rectangle of the source, which must lie inside it; the borders are measured
// against the rectangle.
ZVIMPROC_EXPORT unsigned int CreateImageWithMirroredBorder(const SxImageBuf& src, const QRect& rect,
                                                           SxImageBuf& dst, int left, int top,
                                                           int right, int bottom);

// AllocSafeBorderImage, then CreateImageWithMirroredBorder. When the second step fails dst
// stays allocated for the caller to free.
ZVIMPROC_EXPORT unsigned int AllocAndCreateMirroredBorderImage(const SxImageBuf& src,
                                                               SxImageBuf& dst, int left, int top,
                                                               int right, int bottom);

} // namespace zv
