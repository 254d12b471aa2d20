#pragma once

// The frame shared by the normalising conversions: the destination's top level, the
// clamped stretch of one channel's range, and the loops that convert every sample of
// every channel, plane or cell position.

#include "zvimproc/histograms/improcframe_p.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace zv::improc {

// 2^bits - 1 for the destination's colour depth; a depth outside 1 .. the sample's width
// means the sample's width.
inline std::uint64_t TopLevel(const SxImageInfo& dst)
{
    const int width = 8 * DataTypeSampleSize(dst.dataType);
    const int bits = dst.colorBitDepth < 1 || dst.colorBitDepth > width ? width : dst.colorBitDepth;
    return (std::uint64_t(1) << bits) - 1;
}

// t clamped into [0, top] and truncated toward zero, NaN giving 0, in the precision of F.
// top is the top level as F holds it: where F rounds it up, a result that reaches it is
// still stored as the exact top level.
template <class F> std::uint64_t ClampedLevel(F t, F top, std::uint64_t topLevel)
{
    if (!(t > F(0)))
        return 0;
    if (t >= top)
        return topLevel;
    return std::uint64_t(t);
}

// One channel's mapping (v - minimum) x factor onto the levels. An empty range gives 0.
// With pinInfinities, found ranges leave out the infinities: +infinity goes to the top
// level and -infinity to 0 whatever the factor's sign, also when the finite range is empty.
template <class F> struct Stretch {
    F minimum = 0;
    F factor = 0;
    bool empty = true;
    bool pinInfinities = false;
    F top = 0;
    std::uint64_t topLevel = 0;

    std::uint64_t operator()(F v) const
    {
        if (pinInfinities && std::isinf(v))
            return v > 0 ? topLevel : 0;
        if (empty)
            return 0;
        return ClampedLevel<F>((v - minimum) * factor, top, topLevel);
    }
};

// The stretch of [lo, hi] onto 0 .. topLevel, the factor topLevel / (hi - lo) taken in F.
template <class F> Stretch<F> FoundRange(F lo, F hi, std::uint64_t topLevel)
{
    Stretch<F> s;
    s.minimum = lo;
    s.top = F(topLevel);
    s.topLevel = topLevel;
    s.empty = hi == lo;
    s.pinInfinities = true;
    if (!s.empty)
        s.factor = s.top / (hi - lo);
    return s;
}

// d rounded to single precision; beyond the float range it becomes the infinity of its
// sign instead of an undefined conversion.
inline float ToSingle(double d)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    if (d > kMax)
        return std::numeric_limits<float>::infinity();
    if (d < -kMax)
        return -std::numeric_limits<float>::infinity();
    return float(d);
}

// Where the samples of one channel lie: interleaved images are one grid of `channels`
// samples per pixel, planar images one grid per plane.
struct ConvertLayout {
    bool planar = false;
    bool mosaic = false;           // entry = 2 x 2 cell position instead of channel
    std::vector<int> dstPositions; // destination sample of source channel k in a pixel
};

// dst sample = level(entry, src sample) for every sample of every pixel that the mask
// (when given) selects, the rows of each grid in one loop of the given schedule. S and D are
// the source's and the destination's element types; the level is stored by its low bits.
template <class S, class D, class Level>
void ConvertSamples(const SxImageBuf& src, const SxImageBuf* mask, SxImageBuf& dst,
                    const ConvertLayout& layout, const Level& level,
                    const parallel::Schedule& schedule, const std::vector<bool>& skipPlane = {})
{
    constexpr std::int64_t se = sizeof(S), de = sizeof(D);
    const int grids = layout.planar ? src.channels : 1;
    const int perPixel = layout.planar ? 1 : src.channels;
    for (int g = 0; g < grids; ++g) {
        if (!skipPlane.empty() && skipPlane[std::size_t(g)])
            continue;
        const auto row = [&](int y) {
            const unsigned char* s = RowData(src, y, layout.planar ? g : 0);
            unsigned char* d = RowData(dst, y, layout.planar ? g : 0);
            const unsigned char* m = mask ? RowData(*mask, y) : nullptr;
            for (std::int64_t x = 0; x < src.width; ++x) {
                if (m && !m[x])
                    continue;
                for (int k = 0; k < perPixel; ++k) {
                    const int entry = layout.planar   ? g
                                      : layout.mosaic ? int((y % 2) * 2 + (x % 2))
                                                      : k;
                    const int dk = layout.planar ? 0 : layout.dstPositions[std::size_t(k)];
                    const S v = Load<S>(s + (x * perPixel + k) * se);
                    Store<D>(d + (x * perPixel + dk) * de, static_cast<D>(level(entry, v)));
                }
            }
        };
        parallel::ForRows(src.height, row, schedule);
    }
}

// Runs f(Tag<D>{}) with the unsigned type of the destination's sample width (1, 2 or 4).
template <class F> bool DispatchDestination(const SxImageInfo& dst, F&& f)
{
    return DispatchSampleSize<1, 2, 4>(DataTypeSampleSize(dst.dataType), f);
}

} // namespace zv::improc
