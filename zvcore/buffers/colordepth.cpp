/*
 * Finds the colour bit depth needed by the largest sample of an interleaved uint8 or uint16 image,
 * and guesses a raw mosaic's Bayer grid from the sums of the four positions of its 2x2 cells over
 * an even-aligned rectangle. The largest sample is found by taking a maximum per row, with rows in
 * parallel, and then merging those maxima. The grid guess runs on one thread.
 */
#include "zvcore/buffers/colordepth.h"
#include "zvcore/buffers/opframe_p.h"

#include <algorithm>
#include <cstdlib>

namespace zv {

using namespace frame;

namespace {

template <class T> unsigned int LargestSample(const SxImageBuf& img)
{
    const SampleRows grid = Grid(img, 0);
    return parallel::ReduceRows(
        grid.rows, 0u,
        [&](int y) {
            const unsigned char* row = grid.row(y);
            unsigned int m = 0;
            for (std::int64_t i = 0; i < grid.samplesPerRow; ++i)
                m = std::max<unsigned int>(m, Load<T>(row + i * std::int64_t(sizeof(T))));
            return m;
        },
        [](unsigned int a, unsigned int b) { return std::max(a, b); });
}

bool IsEven(int v) { return v % 2 == 0; }

} // namespace

unsigned int DetectColorBitDepth(const SxImageBuf& img, int& bits)
{
    if (!HasData(img) || img.packing != ePixel)
        return InvalidArgument(1);
    unsigned int largest = 0;
    if (img.dataType == eUInt8)
        largest = LargestSample<std::uint8_t>(img);
    else if (img.dataType == eUInt16)
        largest = LargestSample<std::uint16_t>(img);
    else
        return InvalidArgument(1);
    // The depth comes from ColorBitDepthForIntensity applied to the largest sample; every earlier
    // return leaves bits untouched.
    bits = int(ColorBitDepthForIntensity(largest));
    return eStatusOk;
}

QList<ExBayerGrid> GuessBayerGrid(const SxImageBuf& img, const QRect& rect)
{
    const bool accepted = img.bayerGrid >= eBGGR && img.bayerGrid <= eGRBG && HasData(img) &&
                          img.channels <= 1 && img.packing == ePixel && RectInside(rect, img) &&
                          IsEven(img.width) && IsEven(img.height) && IsEven(rect.width()) &&
                          IsEven(rect.height()) && IsEven(rect.left()) && IsEven(rect.top()) &&
                          (img.dataType == eUInt8 || img.dataType == eUInt16);
    if (!accepted)
        return {};

    // Sums per cell position (top-left, top-right, bottom-left, bottom-right), 64-bit:
    // 32-bit sums overflow on ordinary 16-bit images.
    std::int64_t s[4] = {0, 0, 0, 0};
    const std::int64_t e = DataTypeSampleSize(img.dataType);
    for (int r = 0; r < rect.height(); ++r) {
        const unsigned char* row = RowData(img, rect.top() + r) + rect.left() * e;
        for (int x = 0; x < rect.width(); ++x) {
            const std::int64_t v =
                e == 1 ? row[x] : std::int64_t(Load<std::uint16_t>(row + 2 * std::int64_t(x)));
            // x % 2 picks the column and r % 2 the row within a cell, so x = 3, r = 2 adds to
            // s[1], top-right. Offsets inside the rectangle keep the cell phase because its left
            // and top are even.
            s[(x % 2) + 2 * (r % 2)] += v;
        }
    }

    // Greens share one diagonal and are alike; the darker of red and blue is blue.
    const std::int64_t dMain = std::llabs(s[0] - s[3]);
    const std::int64_t dAnti = std::llabs(s[1] - s[2]);
    // If the main diagonal is the closer pair, the greens sit there and red and blue are s[1] and
    // s[2]. For example, s = {100, 40, 90, 102} gives dMain 2 < dAnti 50 and s[1] < s[2], so blue
    // is top-right and GBRG comes first.
    if (dMain < dAnti)
        return s[1] < s[2] ? QList<ExBayerGrid>{eGBRG, eGRBG} : QList<ExBayerGrid>{eGRBG, eGBRG};
    // Otherwise s[1] and s[2] are taken as the greens, and equal differences land here as well; a
    // darker top-left makes BGGR first.
    return s[0] < s[3] ? QList<ExBayerGrid>{eBGGR, eRGGB} : QList<ExBayerGrid>{eRGGB, eBGGR};
}

} // namespace zv
