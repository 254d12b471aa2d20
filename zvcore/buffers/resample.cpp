#include "zvcore/buffers/resample.h"
#include "zvcore/buffers/opframe_p.h"

#include <algorithm>
#include <vector>

namespace zv {

using namespace frame;

namespace {

// The source index for each of `to` destination indices along an axis of `from` (to <= from):
// a reduction by q >= 2 takes every q-th, a smaller one keeps runs of b and skips the next.
// Runs can name indices past the source's end (10 onto 6 gives 0, 2, ..., 10); those take the
// last one.
std::vector<int> IndexMap(int from, int to)
{
    const std::int64_t q = from / to;
    const std::int64_t r = from % to;
    std::int64_t b = 1;
    std::int64_t step = q;
    if (q == 1 && r > 0) {
        b = to / r;
        step = b + 1;
    }
    std::vector<int> map(std::size_t(to), 0);
    for (std::int64_t i = 0; i < to; ++i)
        map[std::size_t(i)] = int(std::min<std::int64_t>((i / b) * step + i % b, from - 1));
    return map;
}

// The map of whole 2 x 2 cells in samples: each destination cell takes both samples of the
// source cell its cell index maps to.
std::vector<int> CellIndexMap(int from, int to)
{
    const std::vector<int> cells = IndexMap(from / 2, to / 2);
    std::vector<int> map(std::size_t(to), 0);
    for (int i = 0; i < to; ++i)
        map[std::size_t(i)] = 2 * cells[std::size_t(i / 2)] + i % 2;
    return map;
}

// dst pixel (x, y) of n samples := src pixel (columns[x], rows[y]), raw samples T.
template <class T>
void PickPixels(const SampleRows& src, const SampleRows& dst, const std::vector<int>& columns,
                const std::vector<int>& rows, int n)
{
    const std::int64_t pixel = std::int64_t(n) * std::int64_t(sizeof(T));
    parallel::ForRows(dst.rows, [&](int y) {
        const unsigned char* s = src.row(rows[std::size_t(y)]);
        unsigned char* d = dst.row(y);
        for (std::size_t x = 0; x < columns.size(); ++x, d += pixel) {
            const unsigned char* p = s + columns[x] * pixel;
            for (int c = 0; c < n; ++c)
                Store<T>(d + c * std::int64_t(sizeof(T)), Load<T>(p + c * std::int64_t(sizeof(T))));
        }
    });
}

bool UsableImage(const SxImageBuf& img) { return HasData(img) && IsValidImageInfo(img); }

} // namespace

unsigned int Resample(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!UsableImage(src))
        return InvalidArgument(1);
    if (!UsableImage(dst) || !SamePixelFormat(dst, src) || dst.width > src.width ||
        dst.height > src.height)
        return InvalidArgument(2);
    const bool plainMono = src.channels == 1 && src.bayerGrid == eBayerNone;
    const bool cells =
        src.channels == 1 && src.bayerGrid != eBayerNone && src.bayerGrid != eMultispectral;
    if (cells && (dst.width % 2 != 0 || dst.height % 2 != 0))
        return InvalidArgument(2);
    if (double(src.width) / dst.width <= 1.0 || double(src.height) / dst.height <= 1.0)
        return InvalidArgument(2);
    // A plain mono image or a mosaic goes sample by sample whatever its packing; other images
    // move whole pixels when interleaved and plane by plane when planar.
    if (!plainMono && !cells && !IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    const bool planar = !plainMono && !cells && src.packing == ePlanar;
    const int perPixel = planar ? 1 : src.channels;
    const bool handled =
        DispatchSampleSize<1, 2, 4, 8>(DataTypeSampleSize(src.dataType), [&](auto tag) {
            using T = typename decltype(tag)::type;
            const std::vector<int> columns =
                cells ? CellIndexMap(src.width, dst.width) : IndexMap(src.width, dst.width);
            const std::vector<int> rows =
                cells ? CellIndexMap(src.height, dst.height) : IndexMap(src.height, dst.height);
            for (int g = 0; g < (planar ? src.channels : 1); ++g)
                PickPixels<T>(Grid(src, g), Grid(dst, g), columns, rows, perPixel);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
