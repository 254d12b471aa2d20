/*
 * Counts the pixels a mask selects within a rectangle, a window or an offset list, checking
 * arguments in parameter order before counting anything. The whole-image forms forward to the
 * rectangle forms with the full image as the rectangle. The checks pass a walk carrying the mask
 * (RectWalk, WindowWalk or OffsetWalk) and counter taps to CountPixels, or hand them to
 * CountOneChannel. The one-channel forms tally pixels in a 64-bit local and pass it with the
 * status to Counted along with count.
 */
#include "zvimproc/histograms/histogram_masked.h"
#include "zvimproc/histograms/histogram_count_p.h"

#include <algorithm>

namespace zv {

using namespace improc;

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, CxImageHistogram& hist)
{
    return HistogramMasked(img, mask, QRect(0, 0, img.width, img.height), hist);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, const QRect& rect,
                             CxImageHistogram& hist)
{
    // Only this all-channel form accepts int8 and int16 as bit patterns; every other form here
    // refuses them as argument 1.
    if (!IsCountable(img, true))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    // An empty rectangle with its corner on a pixel passes and counts nothing; for example,
    // QRect(5, 5, 0, 0) on a 10x10 image.
    if (!RegionInside(rect, img))
        return InvalidArgument(3);
    if (!HasCounters(hist, img.colorBitDepth))
        return InvalidArgument(4);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    // Channels beyond the planes are skipped, and extra planes keep their counts; a four-channel
    // image into three planes fills planes 0 to 2.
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

    // Held in 64 bits because a 50000 x 50000 rectangle has 2.5e9 pixels, more than an int holds.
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
    // CheckWindow reports the window as 3 and the point as 4.
    if (const unsigned int status = CheckWindow(img, window, point, 3))
        return status;
    if (!FitsChannels(hist, img))
        return InvalidArgument(5);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    std::int64_t pixels = 0;
    const unsigned int status = CountPixels(img, ChannelTaps(img, hist.data, img.channels),
                                            hist.levels, WindowWalk{&mask, window, point}, &pixels);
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
    if (const unsigned int status = CheckWindow(img, window, point, 3))
        return status;
    return CountOneChannel(img, channel, hist, plane, 5, WindowWalk{&mask, window, point}, count);
}

unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask, const QPoint& centre,
                             const QList<QPoint>& offsets, int channel, CxImageHistogram& hist,
                             int plane, int& count)
{
    // The depth of a uint8 image is checked only after the mask, so a 10-bit uint8 image with a
    // bad mask reports 2, not 1.
    if (!HasData(img) || (img.dataType != eUInt8 && img.dataType != eUInt16) ||
        img.colorBitDepth > 16)
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (img.dataType == eUInt8 && img.colorBitDepth > 8)
        return InvalidArgument(1);
    // Only the centre must lie inside; for example, from (0, 0) an offset (-1, 0) is skipped, not
    // refused.
    if (!PointInside(centre, img))
        return InvalidArgument(3);
    return CountOneChannel(img, channel, hist, plane, 5, OffsetWalk{&mask, img, centre, offsets},
                           count);
}

} // namespace zv
