/*
 * Finds the extremes of an image per entry. Each entry point checks its arguments, then
 * ForSampleType runs a scan built for the image's sample type. ScanChannels walks the pixels with
 * one byte offset per channel, and ScanCells maps each pixel to a position of a repeating cell.
 * Both fill Extreme records, which Report writes into the caller's arrays as QVariants. The
 * exported MinMax functions call the improc versions with finiteOnly false, so infinities count
 * there.
 */
#include "zvimproc/histograms/extremes/minmax.h"
#include "zvimproc/histograms/extremes/minmax_p.h"
#include "zvimproc/histograms/improcframe_p.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace zv {

using namespace improc;

namespace {

// Integers narrower than 32 bits widen to int, so uint16 65535 becomes int 65535; uint32, 64-bit
// and floating types keep a matching variant type.
template <class T> QVariant ToVariant(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return QVariant(v);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return QVariant(qlonglong(v));
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return QVariant(qulonglong(v));
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return QVariant(uint(v));
    else
        return QVariant(int(v));
}

// A running minimum and maximum, replaced only by strictly smaller or larger samples, so
// that NaN never counts and the positions are the first that held the extremes.
template <class T> struct Extreme {
    // lowest rather than min, so a float maximum starts at minus the largest value instead of the
    // smallest positive one. An entry that gets no sample keeps these starting values.
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
    QPoint loAt, hiAt;

    // Samples 5, 3, 3 at x 0, 1, 2 give lo 3 at x 1, because the equal later sample does not
    // replace it. With finiteOnly, infinities are skipped as well.
    void take(T v, int x, int y, bool finiteOnly)
    {
        if constexpr (std::is_floating_point_v<T>) {
            if (finiteOnly && !std::isfinite(v))
                return;
        }
        if (v < lo) {
            lo = v;
            loAt = QPoint(x, y);
        }
        if (v > hi) {
            hi = v;
            hiAt = QPoint(x, y);
        }
    }
};

template <class T>
void Report(const std::vector<Extreme<T>>& r, QVariant* mins, QVariant* maxs, QPoint* minAt,
            QPoint* maxAt)
{
    // Writes r.size() entries to each array; the position arrays are optional.
    for (std::size_t i = 0; i < r.size(); ++i) {
        mins[i] = ToVariant(r[i].lo);
        maxs[i] = ToVariant(r[i].hi);
        if (minAt)
            minAt[i] = r[i].loAt;
        if (maxAt)
            maxAt[i] = r[i].hiAt;
    }
}

// Entry c from the sample at offsets[c] of every pixel (that the mask selects).
template <class T>
std::vector<Extreme<T>> ScanChannels(const SxImageBuf& img, const SxImageBuf* mask,
                                     const std::vector<std::int64_t>& offsets, bool finiteOnly)
{
    std::vector<Extreme<T>> r(offsets.size());
    // Each pixel's bytes start x times step into its row, and channel c lies offsets[c] beyond
    // that.
    const std::int64_t step = PixelStep(img);
    for (int y = 0; y < img.height; ++y) {
        const unsigned char* row = RowData(img, y);
        const unsigned char* m = mask ? RowData(*mask, y) : nullptr;
        for (int x = 0; x < img.width; ++x) {
            // Pixels whose mask byte is 0 are skipped; the mask is read one byte per pixel, row by
            // row alongside the image.
            if (m && !m[x])
                continue;
            const unsigned char* p = row + x * step;
            for (std::size_t c = 0; c < offsets.size(); ++c)
                r[c].take(Load<T>(p + offsets[c]), x, y, finiteOnly);
        }
    }
    return r;
}

// Entry (x mod cellWidth) + (y mod cellHeight) x cellWidth of a one-channel image.
template <class T>
std::vector<Extreme<T>> ScanCells(const SxImageBuf& img, int cellWidth, int cellHeight,
                                  bool finiteOnly)
{
    std::vector<Extreme<T>> r(std::size_t(cellWidth) * std::size_t(cellHeight));
    for (int y = 0; y < img.height; ++y) {
        const unsigned char* row = RowData(img, y);
        // With 2 x 2 cells, pixel (3, 1) goes to entry 1 + 1 x 2 = 3. The sample is read at x
        // times its size, so the image is taken as one contiguous channel.
        const std::size_t cellRow = std::size_t(y % cellHeight) * std::size_t(cellWidth);
        for (int x = 0; x < img.width; ++x)
            r[cellRow + std::size_t(x % cellWidth)].take(
                Load<T>(row + std::int64_t(x) * std::int64_t(sizeof(T))), x, y, finiteOnly);
    }
    return r;
}

// Runs scan(Tag<T>{}) for the image's type: 0, or 0xA000430C for a type without an
// instance; an unknown type yields 0 with nothing written.
template <class Scan> unsigned int ForSampleType(const SxImageBuf& img, const Scan& scan)
{
    if (DispatchType(img.dataType, NumericTypes{}, scan) || img.dataType == eUnknownDataType)
        return eStatusOk;
    return eStatusUnsupported;
}

bool IsMosaic(const SxImageInfo& img)
{
    // The range check relies on the enum order from eBGGR to eGRBG; multispectral also counts as a
    // mosaic.
    return img.channels == 1 && img.bayerGrid != eBayerNone &&
           ((img.bayerGrid >= eBGGR && img.bayerGrid <= eGRBG) || img.bayerGrid == eMultispectral);
}

bool IsColourImage(const SxImageInfo& img)
{
    return img.packing == ePixel && img.bayerGrid == eBayerNone;
}

// Short-circuiting rejects 0 before the modulo runs; cell 3 fits size 12, cell 5 does not.
bool IsCellDivisor(int cell, int size) { return cell >= 1 && cell <= size && size % cell == 0; }

} // namespace

namespace improc {

int MinMaxEntries(const SxImageInfo& img)
{
    // Four for a one-channel mosaic, otherwise one per channel, matching what FindMinMax writes.
    return !IsColourImage(img) && IsMosaic(img) ? 4 : img.channels;
}

unsigned int FindMinMax(const SxImageBuf& img, QVariant* mins, QVariant* maxs, bool finiteOnly)
{
    // The number passed to InvalidArgument is the argument's position.
    if (!HasData(img) || img.dataType == eComplex)
        return InvalidArgument(1);
    if (!mins)
        return InvalidArgument(2);
    if (!maxs)
        return InvalidArgument(3);
    // Only an interleaved image without a grid, a mosaic or a planar image has a rule; any other
    // layout returns unsupported before a scan.
    if (!IsColourImage(img) && !IsMosaic(img) && img.packing != ePlanar)
        return eStatusUnsupported;

    return ForSampleType(img, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (!IsColourImage(img) && IsMosaic(img)) {
            // A mosaic is always scanned in 2 x 2 cells, whatever its size, giving four entries.
            Report(ScanCells<T>(img, 2, 2, finiteOnly), mins, maxs, nullptr, nullptr);
            return;
        }
        // Logical channel order: 8-bit colour lies blue, green, red in memory.
        std::vector<std::int64_t> offsets;
        for (int c = 0; c < img.channels; ++c)
            offsets.push_back(ChannelOffset(img, c));
        Report(ScanChannels<T>(img, nullptr, offsets, finiteOnly), mins, maxs, nullptr, nullptr);
    });
}

unsigned int FindMinMaxMasked(const SxImageBuf& img, const SxImageBuf& mask, QVariant* mins,
                              QVariant* maxs, bool finiteOnly)
{
    if (!HasData(img) || img.dataType == eComplex)
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!mins)
        return InvalidArgument(3);
    if (!maxs)
        return InvalidArgument(4);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    return ForSampleType(img, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Memory order: sample c of the pixel, or plane c.
        std::vector<std::int64_t> offsets;
        for (int c = 0; c < img.channels; ++c)
            offsets.push_back(img.packing == ePlanar ? ChannelOffset(img, c)
                                                     : std::int64_t(c) * std::int64_t(sizeof(T)));
        // The mask is passed on, so only the pixels it selects count.
        Report(ScanChannels<T>(img, &mask, offsets, finiteOnly), mins, maxs, nullptr, nullptr);
    });
}

unsigned int FindMinMaxMosaic(const SxImageBuf& img, int cellWidth, int cellHeight, QVariant* mins,
                              QVariant* maxs, QPoint* minPositions, QPoint* maxPositions,
                              bool finiteOnly)
{
    if (!HasData(img) || img.dataType == eComplex || img.channels != 1)
        return InvalidArgument(1);
    // The cell must be at least 1 and divide the size, so each position gets the same number of
    // pixels.
    if (!IsCellDivisor(cellWidth, img.width))
        return InvalidArgument(2);
    if (!IsCellDivisor(cellHeight, img.height))
        return InvalidArgument(3);
    if (!mins)
        return InvalidArgument(2);
    if (!maxs)
        return InvalidArgument(3);

    return ForSampleType(img, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Null position arrays are passed on to Report, which then skips them.
        Report(ScanCells<T>(img, cellWidth, cellHeight, finiteOnly), mins, maxs, minPositions,
               maxPositions);
    });
}

} // namespace improc

unsigned int MinMax(const SxImageBuf& img, QVariant* mins, QVariant* maxs)
{
    // Non-finite samples count here, so an infinity can be an extreme.
    return FindMinMax(img, mins, maxs, false);
}

unsigned int MinMaxMasked(const SxImageBuf& img, const SxImageBuf& mask, QVariant* mins,
                          QVariant* maxs)
{
    return FindMinMaxMasked(img, mask, mins, maxs, false);
}

unsigned int MinMaxMosaic(const SxImageBuf& img, int cellWidth, int cellHeight, QVariant* mins,
                          QVariant* maxs, QPoint* minPositions, QPoint* maxPositions)
{
    return FindMinMaxMosaic(img, cellWidth, cellHeight, mins, maxs, minPositions, maxPositions,
                            false);
}

} // namespace zv
