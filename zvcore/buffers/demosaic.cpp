/*
 * Turns raw mosaics (one channel of 2x2 cells named by a Bayer grid) and planar raw images (four
 * planes) into colour pixels. Each cell, or each planar pixel, becomes one pixel of red, the mean
 * of its two greens, and blue. Cells presents the four colour samples as channels over the cells,
 * so both kinds of source share one writer. The RGB32 functions fill 4-channel uint8 display
 * images with a fixed alpha, dropping the low bits that exceed the display depth. The Extract
 * functions show a single cell position or colour channel as grey.
 */
#include "zvcore/buffers/demosaic.h"
#include "zvcore/buffers/imagebuf_p.h"
#include "zvcore/buffers/mosaic_p.h"
#include "zvcore/buffers/opframe_p.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace zv {

using namespace frame;

namespace {

using DisplaySourceTypes = TypeList<std::uint8_t, std::uint16_t>;

// The four colour samples of every cell as channels over the cells, in the plane order
// R, G1, B, G2.
struct Cells {
    std::array<ChannelRows, 4> plane;

    // Moves every plane's origin by (x, y) in cell units, so that position (0, 0) of the result is
    // the rectangle's first cell.
    Cells from(std::int64_t x, std::int64_t y) const
    {
        Cells c;
        for (int p = 0; p < 4; ++p)
            c.plane[p] = plane[p].from(x, y);
        return c;
    }
};

// The cells of a one-channel mosaic named by grid, the first cell at sample (0, 0).
Cells MosaicCells(const SxImageBuf& src, ExBayerGrid grid)
{
    Cells c;
    for (int p = 0; p < 4; ++p)
        c.plane[p] = CellChannel(src, BayerPlaneCell(grid, p));
    return c;
}

// A planar raw image: its pixels are the cells.
Cells PlanarCells(const SxImageBuf& src)
{
    Cells c;
    for (int p = 0; p < 4; ++p)
        c.plane[p] = PlaneChannel(src, p);
    return c;
}

// The mean of two greens: rounded down for integers of any sign and width, without
// overflow; rounded once for floating samples.
template <class T> T MeanOf(T a, T b)
{
    if constexpr (std::is_same_v<T, float>) {
        return float((double(a) + double(b)) * 0.5);
    } else if constexpr (std::is_same_v<T, double>) {
        const double sum = a + b;
        // When finite inputs sum to infinity, the halves are added instead, so two maximal doubles
        // give the maximum rather than infinity.
        return std::isinf(sum) && std::isfinite(a) && std::isfinite(b) ? a * 0.5 + b * 0.5
                                                                       : sum * 0.5;
    } else {
        // Halves each value first and adds 1 only when both are odd. For uint8, 255 and 255 give
        // 127 + 127 + 1 = 255 without overflowing, and 3 and 6 give 1 + 3 + 0 = 4.
        return T((a >> 1) + (b >> 1) + (a & b & 1));
    }
}

// Every cell into one pixel: red, mean of the greens, blue; 8-bit samples blue first in
// memory. A fourth destination channel is left alone.
template <class T> void DemosaicCells(const Cells& cells, SxImageBuf& dst, bool threaded)
{
    constexpr std::int64_t e = sizeof(T);
    // 8-bit colour stores blue at byte 0 and red at byte 2, while wider types store red first;
    // green is sample 1 in both cases.
    constexpr std::int64_t red = (e == 1 ? 2 : 0) * e;
    constexpr std::int64_t blue = (e == 1 ? 0 : 2) * e;
    const std::int64_t pixel = dst.channels * e;
    const auto row = [&](int y) {
        unsigned char* d = RowData(dst, y);
        for (int x = 0; x < dst.width; ++x, d += pixel) {
            const auto sample = [&](int p) { return Load<T>(cells.plane[p].at(x, y)); };
            Store<T>(d + red, sample(ePlaneR));
            Store<T>(d + e, MeanOf(sample(ePlaneG1), sample(ePlaneG2)));
            Store<T>(d + blue, sample(ePlaneB));
        }
    };
    // Rows run in parallel only when threaded is set; DemosaicSimple sets it only for mosaics.
    parallel::ForRows(dst.height, row, parallel::Static().onlyIf(threaded));
}

// Shifts beyond the width of the value leave nothing, as the shift itself would.
std::uint32_t ShiftDown(std::uint32_t v, int shift) { return shift >= 32 ? 0u : v >> shift; }

// Bits that a display image of dst's depth drops from src's samples.
int DisplayShift(const SxImageInfo& src, const SxImageInfo& dst)
{
    // For example, a 12-bit source shown at 8 bits drops 4 bits, and a source no deeper than dst
    // drops none.
    return std::max(0, src.colorBitDepth - dst.colorBitDepth);
}

// Display pixels: logical channels 0, 1, 2 from rgb(x, y) (low 8 bits), 3 the alpha.
template <class Rgb> void WriteDisplay(SxImageBuf& dst, unsigned char alpha, const Rgb& rgb)
{
    int c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = ChannelIndexLogicalToPhysical(k, dst);
    parallel::ForRows(dst.height, [&](int y) {
        unsigned char* d = RowData(dst, y);
        // d steps by 4 bytes because every caller checks dst with IsDisplayImage first.
        for (int x = 0; x < dst.width; ++x, d += 4) {
            const std::array<std::uint32_t, 3> v = rgb(x, y);
            for (int k = 0; k < 3; ++k)
                d[c[k]] = static_cast<unsigned char>(v[k]);
            d[c[3]] = alpha;
        }
    });
}

template <class T>
void WriteGrey(const ChannelRows& src, int shift, SxImageBuf& dst, unsigned char alpha)
{
    WriteDisplay(dst, alpha, [&](int x, int y) {
        const std::uint32_t v = ShiftDown(Load<T>(src.at(x, y)), shift);
        return std::array<std::uint32_t, 3>{v, v, v};
    });
}

bool IsDisplaySourceType(ExImageDataType type) { return type == eUInt8 || type == eUInt16; }

bool IsDisplayImage(const SxImageBuf& img)
{
    return HasData(img) && IsValidImageInfo(img) && img.channels == 4 && img.dataType == eUInt8;
}

// The unsigned cast turns negative values into large ones, so a single comparison rejects both
// ends.
bool IsGridValue(int grid) { return static_cast<unsigned int>(grid) <= eMultispectral; }

} // namespace

unsigned int DemosaicSimple(const SxImageBuf& src, const QRect& rect, SxImageBuf& dst,
                            ExBayerGrid grid)
{
    const bool interleaved = src.packing == ePixel;
    const bool planar = src.packing == ePlanar;
    if (!HasData(src))
        return InvalidArgument(1);
    if (!planar && src.channels != 4 && src.dataType >= eInt32 && src.dataType <= eUInt64)
        return InvalidArgument(1);
    // A mosaic has one sample per pixel and a planar raw image four planes; other images
    // would be read beyond their samples.
    if ((interleaved && src.channels != 1) || (planar && src.channels != 4))
        return InvalidArgument(1);
    if (!RectUnclipped(rect, src))
        return InvalidArgument(2);
    if (!HasData(dst))
        return InvalidArgument(3);
    // Each 2x2 cell makes one pixel, so an odd rectangle width or height drops the last column or
    // row; a width of 7 gives 3.
    if (interleaved && (dst.width != rect.width() / 2 || dst.height != rect.height() / 2))
        return InvalidArgument(3);
    if (planar && (dst.width != rect.width() || dst.height != rect.height()))
        return InvalidArgument(3);
    if (dst.dataType != src.dataType || (dst.channels != 3 && dst.channels != 4))
        return InvalidArgument(3);
    if (interleaved && !IsBayerGrid(grid))
        return InvalidArgument(4);
    if (!interleaved && !planar)
        return eStatusUnsupported;

    const bool handled = DispatchType(src.dataType, NumericTypes{}, [&](auto tag) {
        if (rect.isEmpty()) // inside any image, wherever it lies: nothing to read
            return;
        // A mosaic rectangle is offset in cells (left / 2, top / 2), while a planar rectangle is
        // offset in pixels.
        const Cells cells = interleaved
                                ? MosaicCells(src, grid).from(rect.left() / 2, rect.top() / 2)
                                : PlanarCells(src).from(rect.left(), rect.top());
        // The planar path runs on the calling thread.
        DemosaicCells<typename decltype(tag)::type>(cells, dst, interleaved);
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int DemosaicSimpleToRGB32(const SxImageBuf& src, SxImageBuf& dst, unsigned char alpha)
{
    const bool planar = src.packing == ePlanar;
    if (!HasData(src) || !IsValidImageInfo(src))
        return InvalidArgument(1);
    if (!IsDisplaySourceType(src.dataType) || src.bayerGrid == eBayerNone ||
        src.bayerGrid == eMultispectral || (src.channels > 1 && !planar))
        return InvalidArgument(1);
    // Only the four planes of a planar raw image are read.
    if (planar && src.channels != 4)
        return InvalidArgument(1);
    if (!IsDisplayImage(dst))
        return InvalidArgument(2);
    if (!planar) {
        if (dst.width != src.width / 2 || dst.height != src.height / 2)
            return InvalidArgument(2);
        if (!IsGridValue(src.bayerGrid))
            return InvalidArgument(1);
    } else if (!SameSize(src, dst)) {
        return InvalidArgument(2);
    }

    const Cells cells = planar ? PlanarCells(src) : MosaicCells(src, src.bayerGrid);
    DispatchType(src.dataType, DisplaySourceTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // 8-bit mosaics are written unshifted; 8-bit planar sources and every 16-bit source drop
        // DisplayShift bits.
        const int shift = sizeof(T) == 1 && !planar ? 0 : DisplayShift(src, dst);
        WriteDisplay(dst, alpha, [&](int x, int y) {
            const auto sample = [&](int p) -> std::uint32_t {
                return Load<T>(cells.plane[p].at(x, y));
            };
            // The greens are added as 32-bit values before halving, so 16-bit samples cannot
            // overflow.
            return std::array<std::uint32_t, 3>{
                ShiftDown(sample(ePlaneR), shift),
                ShiftDown((sample(ePlaneG1) + sample(ePlaneG2)) >> 1, shift),
                ShiftDown(sample(ePlaneB), shift)};
        });
    });
    // The dispatch result is not checked, because IsDisplaySourceType admitted only the two
    // dispatched types.
    return eStatusOk;
}

unsigned int ExtractChannelToRGB32(const SxImageBuf& src, int channel, SxImageBuf& dst,
                                   unsigned char alpha)
{
    // One-channel images with a colour grid go to the cell extractor and 3- or 4-channel images to
    // the colour extractor; any other channel count is unsupported.
    if (src.channels == 1 && src.bayerGrid != eBayerNone && src.bayerGrid != eMultispectral)
        return ExtractBayerChannelToRGB32(src, channel, dst, alpha);
    if (src.channels == 3 || src.channels == 4)
        return ExtractRGBChannelToRGB32(src, channel, dst, alpha);
    return eStatusUnsupported;
}

unsigned int ExtractBayerChannelToRGB32(const SxImageBuf& src, int position, SxImageBuf& dst,
                                        unsigned char alpha)
{
    if (!HasData(src) || !IsValidImageInfo(src) || src.channels != 1 ||
        !IsDisplaySourceType(src.dataType) || src.bayerGrid == eBayerNone ||
        src.bayerGrid == eMultispectral)
        return InvalidArgument(1);
    if (!IsDisplayImage(dst) || dst.width != src.width / 2 || dst.height != src.height / 2)
        return InvalidArgument(3);
    // Cell positions run from 0 to 3, and the unsigned cast also rejects negative positions.
    if (static_cast<unsigned int>(position) > 3)
        return InvalidArgument(2);
    if (!IsGridValue(src.bayerGrid))
        return eStatusFailed;

    const ChannelRows cell = CellChannel(src, ExCellPosition(position));
    DispatchType(src.dataType, DisplaySourceTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        WriteGrey<T>(cell, sizeof(T) == 1 ? 0 : DisplayShift(src, dst), dst, alpha);
    });
    return eStatusOk;
}

unsigned int ExtractRGBChannelToRGB32(const SxImageBuf& src, int channel, SxImageBuf& dst,
                                      unsigned char alpha)
{
    if (!HasData(src) || !IsValidImageInfo(src) || (src.channels != 3 && src.channels != 4))
        return InvalidArgument(1);
    if (!IsDisplayImage(dst) || !SameSize(src, dst))
        return InvalidArgument(3);
    if (static_cast<unsigned int>(channel) > 2)
        return InvalidArgument(2);

    const bool handled = DispatchType(src.dataType, DisplaySourceTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // channel is logical, 0 to 2, and is mapped to its memory position in src, so alpha cannot
        // be selected.
        WriteGrey<T>(PixelChannel(src, ChannelIndexLogicalToPhysical(channel, src)),
                     sizeof(T) == 1 ? 0 : DisplayShift(src, dst), dst, alpha);
    });
    // No earlier check restricts src's type, so any type other than uint8 and uint16 ends here as
    // unsupported.
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
