#pragma once

// zvimproc's rules on top of the buffer frame: the checks its functions share, argument
// codes by position (zv::InvalidArgument), where the samples of a pixel lie, and the
// counting of raw sample values into histograms. Arguments are checked one by one in
// parameter order and nothing is written before the last check has passed.

#include "zvcore/buffers/opframe_p.h"

#include <QList>
#include <QPoint>
#include <QRect>

#include <cstdint>
#include <limits>
#include <vector>

namespace zv::improc {

using namespace zv::frame;

// ---- Checks -------------------------------------------------------------------------------

// 2^bits as the level checks compare it, in 64 bits so that any depth is defined: a
// negative depth truncates to 0.
inline std::int64_t LevelsForBits(int bits)
{
    if (bits < 0)
        return 0;
    if (bits > 62)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(1) << bits;
}

// Any numeric sample type: 1 to 8, 10 and 11 (not unknown, not complex).
inline bool IsNumericType(ExImageDataType type)
{
    return (type >= eInt8 && type <= eDouble) || type == eInt64 || type == eUInt64;
}

// An image whose raw values are histogram bins: uint8 or uint16 of at most 16 bits (at
// most 8 for uint8); int8 and int16 too where their bit patterns are counted.
inline bool IsCountable(const SxImageBuf& img, bool signedToo = false)
{
    if (!HasData(img))
        return false;
    const bool type = img.dataType == eUInt8 || img.dataType == eUInt16 ||
                      (signedToo && (img.dataType == eInt8 || img.dataType == eInt16));
    return type && img.colorBitDepth <= 16 && !(img.dataType == eUInt8 && img.colorBitDepth > 8);
}

// One byte per pixel, one channel, the image's size.
inline bool IsMaskFor(const SxImageBuf& mask, const SxImageInfo& img)
{
    return HasData(mask) && mask.channels == 1 && mask.dataType == eUInt8 && SameSize(mask, img);
}

// Pixels of the other image's format and size.
inline bool HasFormatOf(const SxImageBuf& img, const SxImageInfo& other)
{
    return HasData(img) && SameFormat(img, other);
}

// The size, the colour bit depth, the data type and the packing agree: samples that can be
// compared one for one, whatever the channels.
inline bool SameSamples(const SxImageInfo& a, const SxImageInfo& b)
{
    return SameSize(a, b) && a.colorBitDepth == b.colorBitDepth && a.dataType == b.dataType &&
           a.packing == b.packing;
}

// A destination laid out as the source: pixels, the source's size, channels and packing.
inline bool HasSourceGeometry(const SxImageBuf& dst, const SxImageInfo& src)
{
    return HasData(dst) && SameSize(src, dst) && dst.channels == src.channels &&
           dst.packing == src.packing;
}

// A region that lies inside the image: its top-left corner is a pixel of the image and its
// extents stay within it. Unlike RectInside, an empty region passes on the same terms (a
// side of 0 with its corner on a pixel), never with a negative side.
inline bool RegionInside(const QRect& rect, const SxImageInfo& img)
{
    if (rect.width() < 0 || rect.height() < 0)
        return false;
    return rect.left() >= 0 && rect.top() >= 0 && rect.left() < img.width &&
           rect.top() < img.height && std::int64_t(rect.left()) + rect.width() <= img.width &&
           std::int64_t(rect.top()) + rect.height() <= img.height;
}

inline bool PointInside(const QPoint& point, const SxImageInfo& img)
{
    return point.x() >= 0 && point.y() >= 0 && point.x() < img.width && point.y() < img.height;
}

inline bool IndexBelow(int index, int count) { return index >= 0 && index < count; }

// A one-channel uint8 window (argument `position`) placed at point (the next argument): the
// window must fit the image and, placed at the point, lie inside it.
inline unsigned int CheckWindow(const SxImageInfo& img, const SxImageBuf& window,
                                const QPoint& point, int position)
{
    if (!HasData(window) || window.channels != 1 || window.dataType != eUInt8)
        return InvalidArgument(position);
    if (!PointInside(point, img))
        return InvalidArgument(position + 1);
    if (!RegionInside(QRect(0, 0, window.width, window.height), img))
        return InvalidArgument(position);
    if (std::int64_t(point.x()) + window.width > img.width ||
        std::int64_t(point.y()) + window.height > img.height)
        return InvalidArgument(position + 1);
    return eStatusOk;
}

// ---- Pixel addressing -------------------------------------------------------------------

// Bytes from one pixel of a row to the next: one sample when planar.
inline std::int64_t PixelStep(const SxImageInfo& img)
{
    const std::int64_t e = DataTypeSampleSize(img.dataType);
    return img.packing == ePlanar ? e : e * img.channels;
}

// Byte offset of logical channel c from a pixel's first byte (planar: the plane's start).
inline std::int64_t ChannelOffset(const SxImageInfo& img, int c)
{
    if (img.packing == ePlanar)
        return std::int64_t(c) * img.height * img.stride;
    return std::int64_t(ChannelIndexLogicalToPhysical(c, img)) * DataTypeSampleSize(img.dataType);
}

// The rows of logical channel c (in an interleaved image, its sample's place in the pixel).
inline ChannelRows LogicalChannelAt(const SxImageBuf& img, int c)
{
    return ChannelAt(img, ChannelIndexLogicalToPhysical(c, img));
}

// Pixel addresses of one image, the step between pixels worked out once.
struct PixelGrid {
    const unsigned char* data;
    std::int64_t stride;
    std::int64_t step;

    explicit PixelGrid(const SxImageBuf& img)
        : data(img.data), stride(img.stride), step(PixelStep(img))
    {}
    const unsigned char* at(int x, int y) const { return data + y * stride + x * step; }
};

// ---- Walks over pixels -------------------------------------------------------------------

// A walk calls take(x, y) for each pixel it reaches, in a fixed order, and stops (answering
// false) at the first false.

// The pixels of a rectangle whose mask byte is not 0 (every pixel without a mask), rows top
// to bottom, each left to right.
struct RectWalk {
    const SxImageBuf* mask;
    QRect rect;

    template <class Take> bool operator()(const Take& take) const
    {
        for (int y = rect.top(); y < rect.top() + rect.height(); ++y) {
            const unsigned char* m = mask ? RowData(*mask, y) : nullptr;
            for (int x = rect.left(); x < rect.left() + rect.width(); ++x)
                if ((!m || m[x]) && !take(x, y))
                    return false;
        }
        return true;
    }
};

// Pixels under the window's non-zero bytes, its top-left pixel placed at point, that the
// mask selects (every such pixel without a mask).
struct WindowWalk {
    const SxImageBuf* mask;
    const SxImageBuf& window;
    QPoint point;

    template <class Take> bool operator()(const Take& take) const
    {
        for (int v = 0; v < window.height; ++v) {
            const unsigned char* w = RowData(window, v);
            const unsigned char* m = mask ? RowData(*mask, point.y() + v) : nullptr;
            for (int u = 0; u < window.width; ++u)
                if (w[u] && (!m || m[point.x() + u]) && !take(point.x() + u, point.y() + v))
                    return false;
        }
        return true;
    }
};

// Pixels at centre + offset inside the image that the mask selects (every one without a
// mask), in list order; points outside the image are passed over.
struct OffsetWalk {
    const SxImageBuf* mask;
    SxImageInfo image;
    QPoint centre;
    const QList<QPoint>& offsets;

    template <class Take> bool operator()(const Take& take) const
    {
        for (const QPoint& offset : offsets) {
            // In 64 bits: a far offset must not wrap back into the image.
            const std::int64_t x = std::int64_t(centre.x()) + offset.x();
            const std::int64_t y = std::int64_t(centre.y()) + offset.y();
            if (x < 0 || y < 0 || x >= image.width || y >= image.height)
                continue;
            if ((!mask || RowData(*mask, int(y))[x]) && !take(int(x), int(y)))
                return false;
        }
        return true;
    }
};

// One row (left to right) or one column (top to bottom) of the image, optionally masked.
struct LineWalk {
    const SxImageBuf* mask;
    bool row;
    int index;
    int length;

    template <class Take> bool operator()(const Take& take) const
    {
        for (int i = 0; i < length; ++i) {
            const int x = row ? i : index;
            const int y = row ? index : i;
            if ((!mask || RowData(*mask, y)[x]) && !take(x, y))
                return false;
        }
        return true;
    }
};

} // namespace zv::improc
