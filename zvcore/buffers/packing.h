#pragma once

// Conversions between the two packings of an image: interleaved (the channels of a pixel side
// by side) and planar (one plane per channel). The caller allocates the destination; source
// and destination are different buffers. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <QRect>

namespace zv {

// An interleaved (or mono) image into planes of the same type: a raw mosaic into its four
// half-size planes, a colour image into R, G, B, any other channel count channel by channel.
ZVCORE_EXPORT unsigned int ConvertPackPixelToPlanar(const SxImageBuf& src, SxImageBuf& dst);

// A rectangle of a 3-channel uint8 or uint16 image into three planes in R, G, B order.
ZVCORE_EXPORT unsigned int ConvertRGBToPlanar(const SxImageBuf& src, const QRect& rect,
                                              SxImageBuf& dst);
ZVCORE_EXPORT unsigned int ConvertRGBToPlanar(const SxImageBuf& src, SxImageBuf& dst);

// Three planes (1- or 2-byte samples) into the first three logical channels of an interleaved
// image; further channels keep their values.
ZVCORE_EXPORT unsigned int ConvertPlanarToRGB(const SxImageBuf& src, SxImageBuf& dst);

// Three uint8 planes into a 4-channel uint8 image whose alpha becomes `alpha`.
ZVCORE_EXPORT unsigned int ConvertRGB8PlanarToRGBA8(const SxImageBuf& src, SxImageBuf& dst,
                                                    unsigned char alpha);

} // namespace zv
