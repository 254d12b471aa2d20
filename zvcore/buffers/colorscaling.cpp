#include "zvcore/buffers/colorscaling.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/buffers/opframe_p.h"

#include <cmath>
#include <vector>

namespace zv {

using namespace frame;

namespace {

using ScaledTypes = TypeList<std::uint8_t, std::uint16_t>;

// Per logical channel: its factor and its memory positions in src and dst, which differ when
// one image is uint8 colour (stored blue first) and the other uint16.
struct ChannelGain {
    double factor;
    int srcPos;
    int dstPos;
};

template <class S, class D>
void ScaleInterleaved(const SxImageBuf& src, SxImageBuf& dst, const std::vector<ChannelGain>& gains)
{
    const std::int64_t srcPixel = std::int64_t(src.channels) * std::int64_t(sizeof(S));
    const std::int64_t dstPixel = std::int64_t(dst.channels) * std::int64_t(sizeof(D));
    parallel::ForRows(src.height, [&](int y) {
        const unsigned char* s = RowData(src, y);
        unsigned char* d = RowData(dst, y);
        for (int x = 0; x < src.width; ++x, s += srcPixel, d += dstPixel)
            for (const ChannelGain& g : gains)
                Store<D>(d + g.dstPos * std::int64_t(sizeof(D)),
                         LowBitsOfTruncated<D>(Load<S>(s + g.srcPos * std::int64_t(sizeof(S))) *
                                               g.factor));
    });
}

template <class S, class D>
void ScalePlanar(const SxImageBuf& src, SxImageBuf& dst, const std::vector<ChannelGain>& gains)
{
    for (int c = 0; c < src.channels; ++c) {
        const double f = gains[std::size_t(c)].factor;
        MapChannel<S, D>(PlaneChannel(src, c), PlaneChannel(dst, c), src.width, src.height,
                         [f](S v) { return LowBitsOfTruncated<D>(v * f); });
    }
}

} // namespace

unsigned int ScaleColors(const SxImageBuf& src, SxImageBuf& dst, const unsigned short* levels)
{
    if (!HasData(src) || DataTypeSampleSize(src.dataType) > 2)
        return InvalidArgument(1);
    if (!HasData(dst) || DataTypeSampleSize(dst.dataType) > 2)
        return InvalidArgument(2);
    if (!SameSize(src, dst) || dst.channels != src.channels || dst.packing != src.packing)
        return InvalidArgument(2);
    if (levels == nullptr)
        return InvalidArgument(3);
    // Compared as doubles, so that no depth makes the limit overflow an integer.
    const double limit = std::trunc(std::pow(2.0, dst.colorBitDepth));
    for (int c = 0; c < src.channels; ++c)
        if (double(levels[c]) >= limit)
            return InvalidArgument(3);
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // A source depth of 0 or below gives an infinite or negative factor; the conversion to
    // the destination type turns what is not finite into 0.
    const double fullScale = std::pow(2.0, src.colorBitDepth) - 1.0;
    std::vector<ChannelGain> gains;
    for (int c = 0; c < src.channels; ++c)
        gains.push_back({levels[c] / fullScale, ChannelIndexLogicalToPhysical(c, src),
                         ChannelIndexLogicalToPhysical(c, dst)});

    bool handled = false;
    DispatchType(src.dataType, ScaledTypes{}, [&](auto s) {
        handled = DispatchType(dst.dataType, ScaledTypes{}, [&](auto d) {
            using S = typename decltype(s)::type;
            using D = typename decltype(d)::type;
            if (src.packing == ePlanar)
                ScalePlanar<S, D>(src, dst, gains);
            else
                ScaleInterleaved<S, D>(src, dst, gains);
        });
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
