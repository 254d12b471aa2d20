/*
 * Builds histograms of integer sample values: over a rectangle, one channel, a window around a
 * point, a list of offsets, a display layout (grey, colour or Bayer mosaic), and grey-and-colour
 * forms of RGB and raw planar images. Each public function checks its arguments in their order and
 * returns InvalidArgument with the position of the first one refused. It then hands the counting
 * to CountPixels or CountOneChannel from histogram_count_p.h, or to the local CountBins and
 * EachValue. Every path checks values against the levels before any counter changes. HistogramEx
 * alone re-initialises the histogram; the others add to the counts already there.
 */
#include "zvimproc/histograms/histogram_image.h"
#include "zvimproc/histograms/histogram_count_p.h"

#include <algorithm>
#include <type_traits>

namespace zv {

using namespace improc;

namespace {

using IntegerTypes = TypeList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                              std::uint32_t, std::int64_t, std::uint64_t>;

// Plane of each cell position of a mosaic (even row even column, even row odd column, odd
// row even column, odd row odd column): 0 red, 1 green of the first row, 2 green of the
// second row, 3 blue.
constexpr int kBayerPlanes[4][4] = {
    {3, 1, 2, 0}, // BGGR
    {0, 1, 2, 3}, // RGGB
    {1, 3, 0, 2}, // GBRG
    {1, 0, 3, 2}, // GRBG
};

// The samples of one channel (or one cell position of a mosaic) and the plane they go to.
struct ValueGrid {
    // Rows of one channel, or of one cell position of a mosaic, already offset to its first
    // sample.
    ChannelRows rows;
    int width;
    // Samples per row and rows in this grid, which for a mosaic cell is about half the image's.
    int height;
    int plane;
};

// Visits the grids in order, each row by row, and returns false as soon as f does, so a check pass
// stops at its first refused value.
template <class T, class F> bool EachValue(const std::vector<ValueGrid>& grids, const F& f)
{
    for (const ValueGrid& g : grids)
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (!f(g.plane, Load<T>(g.rows.at(x, y))))
                    return false;
    return true;
}

// The grids of the display histogram and their plane count; none for a layout it does not
// count.
std::vector<ValueGrid> DisplayGrids(const SxImageBuf& img, int& planes)
{
    std::vector<ValueGrid> grids;
    // A plain one-channel image fills a single plane.
    if (img.channels == 1 && img.bayerGrid == eBayerNone) {
        planes = 1;
        grids.push_back({ChannelAt(img, 0), img.width, img.height, 0});
    } else if (img.channels == 3 || img.channels == 4) {
        // A 4-channel image counts only logical channels 0 to 2. ChannelIndexLogicalToPhysical
        // picks where each one is stored, so the planes follow logical order.
        planes = 3;
        for (int c = 0; c < 3; ++c)
            grids.push_back({PixelChannel(img, ChannelIndexLogicalToPhysical(c, img)), img.width,
                             img.height, c});
    } else if (img.channels == 1 && img.bayerGrid >= eBGGR && img.bayerGrid <= eGRBG) {
        // A one-channel mosaic gets four grids, one per cell position of each 2x2 block.
        planes = 4;
        const ChannelRows all = ChannelAt(img, 0);
        for (int k = 0; k < 4; ++k) {
            // k = 0, 1, 2, 3 gives (dx, dy) = (0,0), (1,0), (0,1), (1,1).
            const int dx = k % 2, dy = k / 2;
            const ChannelRows cell = all.from(dx, dy);
            // Doubling stride and step takes every second sample in both directions. With width 5,
            // dx 0 gives (5+1)/2 = 3 samples (x 0, 2, 4) and dx 1 gives 5/2 = 2 samples (x 1, 3).
            grids.push_back({{cell.data, 2 * cell.stride, 2 * cell.step},
                             (img.width - dx + 1) / 2,
                             (img.height - dy + 1) / 2,
                             kBayerPlanes[img.bayerGrid][k]});
        }
    }
    // Empty for any other layout, such as 2 channels or an unknown mosaic. HistogramEx turns that
    // into eStatusUnsupported.
    return grids;
}

// A colour-and-grey histogram: four planes of exactly 2^bits levels.
bool FitsColourGrey(const CxImageHistogram& hist, const SxImageBuf& img)
{
    // Unlike HasCounters, the levels must equal 2^bits exactly, not merely reach it.
    return hist.data && hist.planes == 4 && hist.levels == LevelsForBits(img.colorBitDepth);
}

// 8- and 16-bit samples, read as unsigned bytes or words; interleaved or planar.
bool IsShortInteger(const SxImageBuf& img)
{
    return img.dataType >= eInt8 && img.dataType <= eUInt16 && IsInterleavedOrPlanar(img);
}

// Runs kernel(x, y, samples, add) for every pixel that the mask selects (every pixel without
// one), samples holding the unsigned values of logical channels 0 .. taps - 1; the kernel
// calls add(plane, bin) for each count and answers false when add does. A first pass checks
// every bin against the levels, so that a bin beyond them refuses the image (position 1)
// before anything is counted.
template <class Kernel>
unsigned int CountBins(const SxImageBuf& img, const SxImageBuf* mask, int taps,
                       CxImageHistogram& hist, const Kernel& kernel)
{
    // Four slots are enough: callers pass 3 or 4 taps.
    std::int64_t offsets[4] = {};
    for (int c = 0; c < taps; ++c)
        offsets[c] = ChannelOffset(img, c);
    bool fits = true;
    DispatchSampleSize<1, 2>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const PixelGrid grid(img);
        // With a mask, only the pixels it selects are visited; without one, the whole image is.
        const RectWalk walk{mask, QRect(0, 0, img.width, img.height)};
        // Both passes run the same walk and kernel and differ only in add, so the check sees
        // exactly the bins the count will increment.
        const auto pass = [&](const auto& add) {
            return walk([&](int x, int y) {
                const unsigned char* p = grid.at(x, y);
                unsigned s[4] = {};
                for (int c = 0; c < taps; ++c)
                    s[c] = unsigned(Load<T>(p + offsets[c]));
                return kernel(x, y, s, add);
            });
        };
        const std::int64_t levels = hist.levels;
        // Check pass: add only tests the bin, and a false stops the walk. Grey from 255, 255, 254
        // is 764 / 3 = 254, which fits 256 levels.
        fits = pass([levels](int, unsigned bin) { return std::int64_t(bin) < levels; });
        if (fits)
            pass([&hist](int plane, unsigned bin) {
                ++hist.data[plane][bin];
                return true;
            });
    });
    return fits ? eStatusOk : InvalidArgument(1);
}

// Grey (r + g + b) / 3, red, green and blue into planes 0 to 3.
constexpr auto kColourGrey = [](int, int, const unsigned* s, const auto& add) {
    // Integer division truncates: samples 10, 11, 13 give grey 34 / 3 = 11.
    return add(0, (s[0] + s[1] + s[2]) / 3) && add(1, s[0]) && add(2, s[1]) && add(3, s[2]);
};

} // namespace

unsigned int Histogram(const SxImageBuf& img, CxImageHistogram& hist)
{
    // The whole image as the rectangle.
    return Histogram(img, QRect(0, 0, img.width, img.height), hist);
}

unsigned int Histogram(const SxImageBuf& img, const QRect& rect, CxImageHistogram& hist)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (!RegionInside(rect, img))
        return InvalidArgument(2);
    if (!HasCounters(hist, img.colorBitDepth))
        return InvalidArgument(3);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    // Counts min(channels, planes) channels. Planes beyond the channels are left untouched, and
    // channels beyond the planes are ignored.
    const CountTaps taps = ChannelTaps(img, hist.data, std::min(img.channels, hist.planes));
    // No mask: every pixel of rect is counted, added to the existing counts.
    return CountPixels(img, taps, hist.levels, RectWalk{nullptr, rect});
}

unsigned int Histogram(const SxImageBuf& img, int channel, CxImageHistogram& hist, int plane)
{
    return Histogram(img, QRect(0, 0, img.width, img.height), channel, hist, plane);
}

unsigned int Histogram(const SxImageBuf& img, const QRect& rect, int channel,
                       CxImageHistogram& hist, int plane)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (!RegionInside(rect, img))
        return InvalidArgument(2);
    if (!IndexBelow(channel, img.channels))
        return InvalidArgument(3);
    if (!HasCounters(hist, img.colorBitDepth))
        return InvalidArgument(4);
    if (!IndexBelow(plane, hist.planes))
        return InvalidArgument(5);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    // The chosen channel goes into the chosen plane only. Any value at or beyond the levels
    // refuses the image as argument 1.
    return CountPixels(img, OneTap(img, channel, hist.data[plane]), hist.levels,
                       RectWalk{nullptr, rect});
}

unsigned int Histogram(const SxImageBuf& img, const SxImageBuf& window, const QPoint& point,
                       CxImageHistogram& hist)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    // CheckWindow answers 0 when the window and point are accepted, else the status for the
    // refused one.
    if (const unsigned int status = CheckWindow(img, window, point, 2))
        return status;
    // Here the planes must equal the channels, not merely be at least one.
    if (!FitsChannels(hist, img))
        return InvalidArgument(4);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    return CountPixels(img, ChannelTaps(img, hist.data, img.channels), hist.levels,
                       WindowWalk{nullptr, window, point});
}

unsigned int Histogram(const SxImageBuf& img, const SxImageBuf& window, const QPoint& point,
                       int channel, CxImageHistogram& hist, int plane)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (const unsigned int status = CheckWindow(img, window, point, 2))
        return status;
    int count = 0;
    // Position 4 is the channel, the fourth argument. The pixel count is not passed on.
    return CountOneChannel(img, channel, hist, plane, 4, WindowWalk{nullptr, window, point}, count);
}

unsigned int Histogram(const SxImageBuf& img, const QPoint& centre, const QList<QPoint>& offsets,
                       CxImageHistogram& hist)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    // The offsets themselves are not checked here; OffsetWalk decides which of them it visits.
    if (!PointInside(centre, img))
        return InvalidArgument(2);
    if (!FitsChannels(hist, img))
        return InvalidArgument(4);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    return CountPixels(img, ChannelTaps(img, hist.data, img.channels), hist.levels,
                       OffsetWalk{nullptr, img, centre, offsets});
}

unsigned int Histogram(const SxImageBuf& img, const QPoint& centre, const QList<QPoint>& offsets,
                       int channel, CxImageHistogram& hist, int plane)
{
    if (!IsCountable(img))
        return InvalidArgument(1);
    if (!PointInside(centre, img))
        return InvalidArgument(2);
    int count = 0;
    // As with the window form, the channel is argument 4.
    return CountOneChannel(img, channel, hist, plane, 4, OffsetWalk{nullptr, img, centre, offsets},
                           count);
}

unsigned int HistogramEx(const SxImageBuf& img, CxImageHistogram& hist)
{
    // Unlike the Histogram forms, this one re-initialises the histogram to the display layout and
    // does not add to it.
    if (!HasData(img))
        return InvalidArgument(1);
    if (img.packing != ePixel)
        return eStatusUnsupported;
    // Levels that an int32 cannot hold refuse the image.
    const std::int64_t levels = LevelsForBits(img.colorBitDepth);
    // A 16-bit depth gives 65536 levels. The int32 limit is needed because init takes the levels
    // as an int.
    if (levels < 1 || levels > std::numeric_limits<std::int32_t>::max())
        return InvalidArgument(1);
    int planes = 0;
    const std::vector<ValueGrid> grids = DisplayGrids(img, planes);
    if (grids.empty())
        return eStatusUnsupported;

    unsigned int status = eStatusOk;
    // DispatchType answers false for types outside IntegerTypes (float, double, complex). The
    // histogram is then still reset to the display shape before eStatusUnsupported.
    const bool integer = DispatchType(img.dataType, IntegerTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Negative signed samples never fit. The remaining values are compared as uint64 so that
        // 64-bit samples do not wrap.
        const auto fits = [levels](int, T v) {
            if constexpr (std::is_signed_v<T>)
                if (v < 0)
                    return false;
            return std::uint64_t(v) < std::uint64_t(levels);
        };
        // A value outside the levels refuses the image before the histogram is touched.
        if (!EachValue<T>(grids, fits)) {
            status = InvalidArgument(1);
            return;
        }
        // Initialised only after every value passed, so a refused image leaves the histogram as it
        // was.
        hist.init(planes, int(levels), 0);
        EachValue<T>(grids, [&hist](int plane, T v) {
            ++hist.data[plane][std::size_t(v)];
            return true;
        });
    });
    if (!integer) {
        hist.init(planes, int(levels), 0);
        return eStatusUnsupported;
    }
    return status;
}

unsigned int HistogramGrayFromRGB(const SxImageBuf& img, CxImageHistogram& hist, int plane)
{
    // Samples wider than 16 bits refuse the image as argument 1, before the packing is looked at.
    const bool wide = img.dataType == eInt32 || img.dataType == eUInt32 || img.dataType == eFloat ||
                      img.dataType == eDouble || img.dataType == eComplex ||
                      img.dataType == eInt64 || img.dataType == eUInt64;
    if (!HasData(img) || img.channels != 4 || wide)
        return InvalidArgument(1);
    // Levels are not checked here; CountBins refuses any grey bin at or beyond them.
    if (!hist.data || hist.planes < 1)
        return InvalidArgument(2);
    if (!IndexBelow(plane, hist.planes))
        return InvalidArgument(3);
    if (!IsShortInteger(img))
        return eStatusUnsupported;

    // Only logical channels 0 to 2 are read, and their truncated mean goes into the chosen plane.
    return CountBins(img, nullptr, 3, hist, [plane](int, int, const unsigned* s, const auto& add) {
        return add(plane, (s[0] + s[1] + s[2]) / 3);
    });
}

unsigned int HistogramRGBGrayFromRGB(const SxImageBuf& img, CxImageHistogram& hist)
{
    if (!HasData(img) || (img.channels != 3 && img.channels != 4))
        return InvalidArgument(1);
    if (!FitsColourGrey(hist, img))
        return InvalidArgument(2);
    if (!IsShortInteger(img))
        return eStatusUnsupported;

    return CountBins(img, nullptr, 3, hist, kColourGrey);
}

unsigned int HistogramRGBGrayFromRGBMasked(const SxImageBuf& img, CxImageHistogram& hist,
                                           const SxImageBuf& mask)
{
    if (!HasData(img) || (img.channels != 3 && img.channels != 4))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!FitsColourGrey(hist, img))
        return InvalidArgument(3);
    if (!IsShortInteger(img))
        return eStatusUnsupported;

    return CountBins(img, &mask, 3, hist, kColourGrey);
}

unsigned int HistogramGrayFromRGBMasked(const SxImageBuf& img, CxImageHistogram& hist,
                                        const SxImageBuf& mask)
{
    // Forwards with the mask moved to the other side, so it fills all four planes: grey, red,
    // green and blue.
    return HistogramRGBGrayFromRGBMasked(img, hist, mask);
}

unsigned int HistogramRGBGrayFromRGBMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                           CxImageHistogram& hist)
{
    if (!HasData(img) || (img.channels != 3 && img.channels != 4))
        return InvalidArgument(1);
    // This mask has three planar uint8 channels, one per colour, unlike the one-channel mask
    // IsMaskFor accepts.
    if (!HasData(mask) || mask.channels != 3 || mask.dataType != eUInt8 ||
        mask.packing != ePlanar || !SameSize(mask, img))
        return InvalidArgument(2);
    if (!FitsColourGrey(hist, img))
        return InvalidArgument(3);
    if (!IsShortInteger(img))
        return eStatusUnsupported;

    // No walk mask: every pixel is visited, and the kernel applies the per-channel selection
    // itself.
    return CountBins(img, nullptr, 3, hist,
                     [&mask](int x, int y, const unsigned* s, const auto& add) {
                         // A colour is counted only where its mask plane is nonzero, and grey is
                         // the mean of the selected colours. With r = 30 and g = 60 selected and b
                         // not, planes 1 and 2 get 30 and 60 and plane 0 gets 90 / 2 = 45.
                         unsigned selected = 0, sum = 0;
                         for (int c = 0; c < 3; ++c)
                             if (RowData(mask, y, c)[x]) {
                                 ++selected;
                                 sum += s[c];
                                 if (!add(c + 1, s[c]))
                                     return false;
                             }
                         // A pixel with no colour selected adds nothing, not even grey.
                         return selected == 0 || add(0, sum / selected);
                     });
}

namespace {

unsigned int RawPlanarColourGrey(const SxImageBuf& img, const SxImageBuf* mask,
                                 CxImageHistogram& hist)
{
    if (!HasData(img) || img.channels != 4 || img.packing != ePlanar)
        return InvalidArgument(1);
    if (mask && !IsMaskFor(*mask, img))
        return InvalidArgument(2);
    if (!FitsColourGrey(hist, img))
        return InvalidArgument(2);
    if (!IsShortInteger(img))
        return eStatusUnsupported;

    // Reads all four raw channels.
    return CountBins(img, mask, 4, hist, [](int, int, const unsigned* s, const auto& add) {
        // Grey is the four-sample mean, truncated by the shift: 8, 12, 16, 20 give 56 >> 2 = 14.
        // Channels 1 and 3 both count into plane 2, channel 0 into plane 1 and channel 2 into
        // plane 3.
        return add(0, (s[0] + s[1] + s[2] + s[3]) >> 2) && add(1, s[0]) && add(2, s[1]) &&
               add(2, s[3]) && add(3, s[2]);
    });
}

} // namespace

unsigned int HistogramRGBGrayFromRawPlanar(const SxImageBuf& img, CxImageHistogram& hist)
{
    return RawPlanarColourGrey(img, nullptr, hist);
}

unsigned int HistogramRGBGrayFromRawPlanarMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                                 CxImageHistogram& hist)
{
    return RawPlanarColourGrey(img, &mask, hist);
}

} // namespace zv
