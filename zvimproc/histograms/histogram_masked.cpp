#include "zvimproc/histograms/histogram_masked.h"
#include "zvimproc/histograms/histogram_count_p.h"

#include <algorithm>

namespace zv {

using namespace improc;

namespace {

bool HasCounters(const CxImageHistogram& hist, int bits)
{
    return hist.data && hist.planes >= 1 && hist.levels >= LevelsForBits(bits);
}

bool FitsChannels(const CxImageHistogram& hist, const SxImageBuf& img)
{
    return hist.data && hist.planes == img.channels &&
           hist.levels >= LevelsForBits(img.colorBitDepth);
}

// Pixels under the window's non-zero bytes that the mask selects.
struct WindowWalk {
    const SxImageBuf& mask;
    const SxImageBuf& window;
    QPoint point;

    template <class Take> bool operator()(const Take& take) const
    {
        for (int v = 0; v < window.height; ++v) {
            const unsigned char* w = RowData(window, v);
            const unsigned char* m = RowData(mask, point.y() + v);
            for (int u = 0; u < window.width; ++u)
                if (w[u] && m[point.x() + u] && !take(point.x() + u, point.y() + v))
                    return false;
        }
        return true;
    }
};

// Pixels at centre + offset inside the image that the mask selects, in list order.
struct OffsetWalk {
    const SxImageBuf& mask;
    QPoint centre;
    const QList<QPoint>& offsets;

    template <class Take> bool operator()(const Take& take) const
    {
        for (const QPoint& offset : offsets) {
            // In 64 bits: a far offset must not wrap back into the image.
            const std::int64_t x = std::int64_t(centre.x()) + offset.x();
            const std::int64_t y = std::int64_t(centre.y()) + offset.y();
            if (x < 0 || y < 0 || x >= mask.width || y >= mask.height)
                continue;
            if (RowData(mask, int(y))[x] && !take(int(x), int(y)))
                return false;
        }
        return true;
    }
};

// Checks of the window and its point, shared by both window forms.
unsigned int CheckWindow(const SxImageBuf& img, const SxImageBuf& window, const QPoint& point)
{
    if (!HasData(window) || window.channels != 1 || window.dataType != eUInt8)
        return InvalidArgument(3);
    if (!PointInside(point, img))
        return InvalidArgument(4);
    if (!RegionInside(QRect(0, 0, window.width, window.height), img))
        return InvalidArgument(3);
    if (std::int64_t(point.x()) + window.width > img.width ||
        std::int64_t(point.y()) + window.height > img.height)
        return InvalidArgument(4);
    return eStatusOk;
}

unsigned int Counted(unsigned int status, std::int64_t pixels, int& count)
{
    if (Succeeded(status))
        count = int(pixels);
    return status;
}

// The remaining checks and the count of the window and offset-list forms, whose channel,
// histogram and plane are their fifth to seventh arguments.
template <class Walk>
unsigned int CountOneChannel(const SxImageBuf& img, int channel, CxImageHistogram& hist, int plane,
                             const Walk& walk, int& count)
{
    if (!IndexBelow(channel, img.channels))
        return InvalidArgument(5);
    if (!FitsChannels(hist, img))
        return InvalidArgument(6);
    if (!IndexBelow(plane, hist.planes))
        return InvalidArgument(7);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    std::int64_t pixels = 0;
    const unsigned int status =
        CountPixels(img, OneTap(img, channel, hist.data[plane]), hist.levels, walk, &pixels);
    return Counted(status, pixels, count);
}

} // namespace

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, CxImageHistogram& hist)
{
    return HistogramMasked(img, mask, QRect(0, 0, img.width, img.height), hist);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, const QRect& rect,
                             CxImageHistogram& hist)
{
    if (!IsCountable(img, true))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!RegionInside(rect, img))
        return InvalidArgument(3);
    if (!HasCounters(hist, img.colorBitDepth))
        return InvalidArgument(4);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    const CountTaps taps = ChannelTaps(img, hist.data, std::min(img.channels, hist.planes));
    return CountPixels(img, taps, hist.levels, RectWalk{&mask, rect});
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, int channel,
                             CxImageHistogram& hist, int plane)
{
    int count = 0;
    return HistogramMasked(img, mask, QRect(0, 0, img.width, img.height), channel, hist, plane,
                           count);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, const QRect& rect,
                             int channel, CxImageHistogram& hist, int plane, int& count)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!RegionInside(rect, img))
        return InvalidArgument(3);
    if (!IndexBelow(channel, img.channels))
        return InvalidArgument(4);
    if (!HasCounters(hist, img.colorBitDepth))
        return InvalidArgument(5);
    if (!IndexBelow(plane, hist.planes))
        return InvalidArgument(6);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    std::int64_t pixels = 0;
    const unsigned int status = CountPixels(img, OneTap(img, channel, hist.data[plane]),
                                            hist.levels, RectWalk{&mask, rect}, &pixels);
    return Counted(status, pixels, count);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                             const SxImageBuf& window, const QPoint& point, CxImageHistogram& hist,
                             int& count)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (const unsigned int status = CheckWindow(img, window, point))
        return status;
    if (!FitsChannels(hist, img))
        return InvalidArgument(5);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    std::int64_t pixels = 0;
    const unsigned int status = CountPixels(img, ChannelTaps(img, hist.data, img.channels),
                                            hist.levels, WindowWalk{mask, window, point}, &pixels);
    return Counted(status, pixels, count);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                             const SxImageBuf& window, const QPoint& point, int channel,
                             CxImageHistogram& hist, int plane, int& count)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (const unsigned int status = CheckWindow(img, window, point))
        return status;
    return CountOneChannel(img, channel, hist, plane, WindowWalk{mask, window, point}, count);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, const QPoint& centre,
                             const QList<QPoint>& offsets, int channel, CxImageHistogram& hist,
                             int plane, int& count)
{
    if (!HasData(img) || (img.dataType != eUInt8 && img.dataType != eUInt16) ||
        img.colorBitDepth > 16)
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (img.dataType == eUInt8 && img.colorBitDepth > 8)
        return InvalidArgument(1);
    if (!PointInside(centre, img))
        return InvalidArgument(3);
    return CountOneChannel(img, channel, hist, plane, OffsetWalk{mask, centre, offsets}, count);
}

} // namespace zv
