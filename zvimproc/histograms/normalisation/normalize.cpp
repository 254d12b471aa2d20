/*
 * Converts float or double images into unsigned 8-, 16- or 32-bit images by a linear stretch per
 * entry; an entry is a channel, a plane, or one position of a 2 by 2 mosaic cell.
 * ConvertFoundRange takes each entry's range from FindMinMax or FindMinMaxMosaic, can merge the
 * ranges or pin their minima to 0, and reports the ranges it used. ScaleDoubleFloatToU instead
 * applies one caller-given range to every channel. Both build Stretch values and pass them to
 * ConvertWithStretches, which zeroes planes whose range is empty and dispatches the destination
 * type to ConvertSamples.
 */
#include "zvimproc/histograms/normalisation/normalize.h"
#include "zvimproc/histograms/extremes/minmax_p.h"
#include "zvimproc/histograms/normalisation/normalize_p.h"

#include <algorithm>

namespace zv {

using namespace improc;

namespace {

bool IsUnsignedDestination(const SxImageInfo& dst)
{
    return dst.dataType == eUInt8 || dst.dataType == eUInt16 || dst.dataType == eUInt32;
}

// Converts with one stretch per entry (channel, plane or cell position). A one-channel
// image and every plane of a planar image whose range is empty are cleared whole, the
// bytes behind each row included.
template <class F>
void ConvertWithStretches(const SxImageBuf& src, SxImageBuf& dst, bool mosaic,
                          const std::vector<Stretch<F>>& stretches)
{
    ConvertLayout layout;
    // A one-channel planar image counts as not planar; dstPositions maps each source channel to
    // the destination channel of the same index.
    layout.planar = src.packing == ePlanar && src.channels > 1;
    layout.mosaic = mosaic;
    layout.dstPositions.resize(std::size_t(src.channels));
    for (int c = 0; c < src.channels; ++c)
        layout.dstPositions[std::size_t(c)] = c;

    std::vector<bool> cleared;
    // Only where one entry owns a whole plane (a single channel, or a plane of a planar image) is
    // anything cleared; interleaved and mosaic entries share rows, so cleared stays empty for
    // them.
    if (!mosaic && (layout.planar || src.channels == 1)) {
        for (std::size_t g = 0; g < stretches.size(); ++g) {
            // A found range may be empty around a +infinity, which still takes the top level.
            cleared.push_back(stretches[g].empty && !stretches[g].pinInfinities);
            // An empty range with pinned infinities is zeroed like any other empty range, but its
            // flag in cleared is false.
            if (stretches[g].empty)
                std::memset(PlaneData(dst, int(g)), 0,
                            std::size_t(dst.stride) * std::size_t(dst.height));
        }
    }
    DispatchDestination(dst, [&](auto tag) {
        using D = typename decltype(tag)::type;
        ConvertSamples<F, D>(
            src, nullptr, dst, layout, [&](int e, F v) { return stretches[std::size_t(e)](v); },
            parallel::Static(), cleared);
    });
}

template <class F>
unsigned int ConvertFoundRange(const SxImageBuf& src, SxImageBuf& dst, NormalizationType type,
                               F* mins, F* maxs, bool fromZero, ExImageDataType sourceType)
{
    // src must have exactly the type of F, so ConvertDoubleToU refuses a float image and
    // ConvertFloatToU a double one.
    if (!HasData(src) || src.dataType != sourceType)
        return InvalidArgument(1);
    if (!HasSourceGeometry(dst, src))
        return InvalidArgument(2);
    if (!IsUnsignedDestination(dst))
        return eStatusUnsupported;
    if (src.channels > 1 && !IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // A one-channel image with a Bayer grid is a mosaic with four entries, the positions of a 2 by
    // 2 cell; any other image has one entry per channel.
    const bool single = src.channels == 1 && src.bayerGrid == eBayerNone;
    const bool mosaic = src.channels == 1 && !single;
    const int entries = mosaic ? 4 : src.channels;
    const auto count = static_cast<std::size_t>(entries);
    std::vector<QVariant> lo(count), hi(count);
    const unsigned int found =
        mosaic ? FindMinMaxMosaic(src, 2, 2, lo.data(), hi.data(), nullptr, nullptr, true)
               : FindMinMax(src, lo.data(), hi.data(), true);
    if (Failed(found))
        return eStatusFailed;
    // Images with several entries accept only per-channel or joint normalisation, while a single
    // entry accepts any type. This check comes after the range search, so the search runs even for
    // a refused type.
    if (!single && type != eNormalizePerChannel && type != eNormalizeJoint)
        return eStatusFailed;

    std::vector<F> rangeMin, rangeMax;
    for (int i = 0; i < entries; ++i) {
        rangeMin.push_back(lo[std::size_t(i)].value<F>());
        rangeMax.push_back(hi[std::size_t(i)].value<F>());
    }
    // Every entry takes the lowest minimum and the highest maximum: mins {2, 5} with maxs {10, 7}
    // become 2..10 for both entries.
    if (type == eNormalizeJoint) {
        const F jointMin = *std::min_element(rangeMin.begin(), rangeMin.end());
        const F jointMax = *std::max_element(rangeMax.begin(), rangeMax.end());
        std::fill(rangeMin.begin(), rangeMin.end(), jointMin);
        std::fill(rangeMax.begin(), rangeMax.end(), jointMax);
    }
    // Applied after joining, so each range becomes 0..max and the maxima stay as found.
    if (fromZero)
        std::fill(rangeMin.begin(), rangeMin.end(), F(0));

    std::vector<Stretch<F>> stretches;
    for (int i = 0; i < entries; ++i)
        stretches.push_back(
            FoundRange<F>(rangeMin[std::size_t(i)], rangeMax[std::size_t(i)], TopLevel(dst)));
    ConvertWithStretches(src, dst, mosaic, stretches);

    // Reports the ranges actually used, after joining and fromZero, one per entry, so each array
    // must hold channels values, or 4 for a mosaic. Nothing is written on failure.
    for (int i = 0; i < entries; ++i) {
        if (mins)
            mins[i] = rangeMin[std::size_t(i)];
        if (maxs)
            maxs[i] = rangeMax[std::size_t(i)];
    }
    return eStatusOk;
}

template <class F>
void ScaleWith(const SxImageBuf& src, SxImageBuf& dst, F minimum, F maximum, F factor)
{
    Stretch<F> s;
    s.minimum = minimum;
    s.factor = factor;
    // Empty only when the bounds are exactly equal; NaN bounds never compare equal, so they do not
    // count as empty.
    s.empty = maximum == minimum;
    s.topLevel = TopLevel(dst);
    s.top = F(s.topLevel);
    ConvertWithStretches(src, dst, false, std::vector<Stretch<F>>(std::size_t(src.channels), s));
}

} // namespace

unsigned int ConvertDoubleToU(const SxImageBuf& src, SxImageBuf& dst, NormalizationType type,
                              double* mins, double* maxs, bool fromZero)
{
    return ConvertFoundRange<double>(src, dst, type, mins, maxs, fromZero, eDouble);
}

unsigned int ConvertFloatToU(const SxImageBuf& src, SxImageBuf& dst, NormalizationType type,
                             float* mins, float* maxs, bool fromZero)
{
    return ConvertFoundRange<float>(src, dst, type, mins, maxs, fromZero, eFloat);
}

unsigned int ScaleDoubleFloatToU(const SxImageBuf& src, SxImageBuf& dst, double minimum,
                                 double maximum)
{
    if (!HasData(src) || !src.isValid() || (src.dataType != eFloat && src.dataType != eDouble))
        return InvalidArgument(1);
    if (!HasSourceGeometry(dst, src) || !dst.isValid() || !IsUnsignedDestination(dst))
        return InvalidArgument(2);
    if (src.channels > 1 && !IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // 2^bits equal steps: a sample equal to the maximum lands on 2^bits and is clamped.
    const double range = maximum - minimum;
    const double steps = double(TopLevel(dst)) + 1.0;
    // A zero or NaN range gives factor 0, and so does an infinite one, since steps / infinity is
    // 0. For a uint8 destination, the range 0..1 gives 256 steps and factor 256.
    const double factor = range == 0 || std::isnan(range) ? 0.0 : steps / range;
    // Float images use float copies of the bounds and the factor.
    if (src.dataType == eFloat)
        ScaleWith<float>(src, dst, ToSingle(minimum), ToSingle(maximum), ToSingle(factor));
    else
        ScaleWith<double>(src, dst, minimum, maximum, factor);
    return eStatusOk;
}

} // namespace zv
