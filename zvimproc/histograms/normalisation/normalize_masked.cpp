/*
 * Implements the masked, float-to-uint8 and int32 normalisations on the shared frame. Each public
 * function checks its arguments in order and collects the extremes into QVariant vectors with
 * FindMinMax or FindMinMaxMasked. Convert then turns those extremes into one range per channel,
 * writes mins and maxs, and only then checks the packing. Next it builds one stretch per channel,
 * and ConvertSamples writes the destination through the layout from LayoutFor. Placement decides
 * only where a three-channel interleaved pixel's samples land.
 */
#include "zvimproc/histograms/normalisation/normalize_masked.h"
#include "zvimproc/histograms/extremes/minmax_p.h"
#include "zvimproc/histograms/normalisation/normalize_p.h"

#include <algorithm>

namespace zv {

using namespace improc;

namespace {

// Destination sample of source channel k in a pixel.
enum class Placement { Logical, Reversed };

// mosaic stays false, so each sample's entry is its channel index k. Identity positions hold
// except for three-channel interleaved images. There Reversed sends k to 2 - k (channel 0 to byte
// 2), and Logical asks ChannelIndexLogicalToPhysical for dst's order.
ConvertLayout LayoutFor(const SxImageInfo& src, const SxImageInfo& dst, Placement placement)
{
    ConvertLayout layout;
    // A one-channel planar image is walked as a single interleaved grid, which covers the same
    // bytes.
    layout.planar = src.packing == ePlanar && src.channels > 1;
    for (int k = 0; k < src.channels; ++k) {
        int position = k;
        if (src.channels == 3 && src.packing == ePixel)
            position =
                placement == Placement::Reversed ? 2 - k : ChannelIndexLogicalToPhysical(k, dst);
        layout.dstPositions.push_back(position);
    }
    return layout;
}

// The ranges from the extremes found: one per channel (a mosaic's four cell ranges joined
// into one), or all joined.
template <class S>
void Ranges(const std::vector<QVariant>& lo, const std::vector<QVariant>& hi, int channels,
            NormalizationType type, std::vector<S>& rangeMin, std::vector<S>& rangeMax)
{
    // Ranges are joined for eNormalizeJoint, and also whenever the extremes come in a count other
    // than the channel count, as with a mosaic's cell positions. For example, lo {1, 3, 2, 5} with
    // channels 1 gives rangeMin {1}.
    const bool joinAll = type == eNormalizeJoint || int(lo.size()) != channels;
    for (std::size_t i = 0; i < lo.size(); ++i) {
        rangeMin.push_back(lo[i].value<S>());
        rangeMax.push_back(hi[i].value<S>());
    }
    if (joinAll) {
        const S jointMin = *std::min_element(rangeMin.begin(), rangeMin.end());
        const S jointMax = *std::max_element(rangeMax.begin(), rangeMax.end());
        rangeMin.assign(std::size_t(channels), jointMin);
        rangeMax.assign(std::size_t(channels), jointMax);
    }
}

// After the extremes: checks the type (typePosition), writes the ranges, checks the
// packing, then converts with stretch(min, max) per channel, the rows in `schedule`.
template <class S, class MakeStretch>
unsigned int Convert(const SxImageBuf& src, const SxImageBuf* mask, SxImageBuf& dst,
                     NormalizationType type, int typePosition, S* mins, S* maxs,
                     const std::vector<QVariant>& lo, const std::vector<QVariant>& hi,
                     Placement placement, const MakeStretch& makeStretch,
                     const parallel::Schedule& schedule)
{
    // The type is checked only after the extremes, so a failed search wins over an unknown type.
    // typePosition is 3, or 4 when a mask argument comes first.
    if (type != eNormalizePerChannel && type != eNormalizeJoint)
        return InvalidArgument(typePosition);
    std::vector<S> rangeMin, rangeMax;
    Ranges(lo, hi, src.channels, type, rangeMin, rangeMax);
    // The ranges are written before the packing check, so a call refused as unsupported still
    // fills mins and maxs.
    for (int c = 0; c < src.channels; ++c) {
        if (mins)
            mins[c] = rangeMin[std::size_t(c)];
        if (maxs)
            maxs[c] = rangeMax[std::size_t(c)];
    }
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // The element type comes from makeStretch: Stretch<float> or Stretch<double> for found ranges,
    // IntStretch for int32.
    std::vector<decltype(makeStretch(S(), S()))> stretches;
    for (int c = 0; c < src.channels; ++c)
        stretches.push_back(makeStretch(rangeMin[std::size_t(c)], rangeMax[std::size_t(c)]));
    const ConvertLayout layout = LayoutFor(src, dst, placement);
    // The level is stored into the unsigned type of dst's sample width. An int8 or int16
    // destination thus gets the low bits of a uint8 or uint16 level.
    DispatchDestination(dst, [&](auto tag) {
        using D = typename decltype(tag)::type;
        ConvertSamples<S, D>(
            src, mask, dst, layout, [&](int c, S v) { return stretches[std::size_t(c)](v); },
            schedule);
    });
    return eStatusOk;
}

// int32 ranges: the differences taken exactly in 64 bits, then in double.
struct IntStretch {
    std::int64_t minimum = 0;
    double factor = 0;
    bool empty = true;
    double top = 0;
    std::uint64_t topLevel = 0;

    // Taking the difference in 64 bits keeps the full int32 span exact. For example, lo -2^31 and
    // hi 2^31 - 1 give 2^32 - 1 rather than an overflow.
    IntStretch(std::int32_t lo, std::int32_t hi, std::uint64_t level)
        : minimum(lo), empty(lo == hi), top(double(level)), topLevel(level)
    {
        if (!empty)
            factor = top / double(std::int64_t(hi) - std::int64_t(lo));
    }

    std::uint64_t operator()(std::int32_t v) const
    {
        if (empty)
            return 0;
        // For the range [-10, 10] with top 255, factor is 12.75, so v = 0 gives 10 x 12.75 =
        // 127.5, which truncates to 127. Integers have no infinities to pin.
        return ClampedLevel<double>(double(std::int64_t(v) - minimum) * factor, top, topLevel);
    }
};

// A masked search yields one entry per channel; an unmasked one yields MinMaxEntries(img), which
// may exceed the channel count.
std::vector<QVariant> Entries(const SxImageInfo& img, bool masked)
{
    return std::vector<QVariant>(
        static_cast<std::size_t>(masked ? img.channels : MinMaxEntries(img)));
}

unsigned int FloatToU8(const SxImageBuf& src, const SxImageBuf* mask, SxImageBuf& dst,
                       NormalizationType type, float* mins, float* maxs)
{
    // Without a mask, dst is argument 2 and type argument 3; with one, they become 3 and 4.
    const int shift = mask ? 1 : 0; // the mask moves every later argument one on
    if (!HasData(src) || src.dataType != eFloat)
        return InvalidArgument(1);
    if (mask && !IsMaskFor(*mask, src))
        return InvalidArgument(2);
    if (!HasSourceGeometry(dst, src) || dst.dataType != eUInt8)
        return InvalidArgument(2 + shift);

    std::vector<QVariant> lo = Entries(src, mask), hi = Entries(src, mask);
    const unsigned int found = mask ? FindMinMaxMasked(src, *mask, lo.data(), hi.data(), true)
                                    : FindMinMax(src, lo.data(), hi.data(), true);
    // Any failure of the search collapses to eStatusFailed, whereas ConvertI32ToU passes
    // FindMinMax's own code on.
    if (Failed(found))
        return eStatusFailed;
    // The stretch is fixed to 255 whatever dst's colour depth, and rows run serially.
    return Convert<float>(
        src, mask, dst, type, 3 + shift, mins, maxs, lo, hi, Placement::Reversed,
        [](float a, float b) { return FoundRange<float>(a, b, 255); }, parallel::Serial());
}

} // namespace

unsigned int ConvertDoubleToUMasked(const SxImageBuf& src, const SxImageBuf& mask, SxImageBuf& dst,
                                    NormalizationType type, double* mins, double* maxs)
{
    if (!HasData(src) || src.dataType != eDouble)
        return InvalidArgument(1);
    if (!HasData(mask) || !SameSize(mask, src))
        return InvalidArgument(2);
    // An interleaved source needs a one-channel mask. A planar source may take a multi-channel
    // mask only if that mask is planar too.
    if ((src.packing == ePixel && mask.channels != 1) ||
        (src.packing == ePlanar && mask.channels > 1 && mask.packing != ePlanar))
        return InvalidArgument(2);
    // Both dst checks report position 3, so a type outside int8 .. uint16 and a wrong geometry are
    // told apart by nothing.
    if (!HasData(dst) || dst.dataType < eInt8 || dst.dataType > eUInt64)
        return InvalidArgument(3);
    if (dst.dataType > eUInt16 || !HasSourceGeometry(dst, src))
        return InvalidArgument(3);

    std::vector<QVariant> lo = Entries(src, true), hi = Entries(src, true);
    if (Failed(FindMinMaxMasked(src, mask, lo.data(), hi.data(), true)))
        return eStatusFailed;
    // The top level comes from dst's colour depth; a uint16 destination at depth 12 gives 4095.
    const std::uint64_t top = TopLevel(dst);
    return Convert<double>(
        src, &mask, dst, type, 4, mins, maxs, lo, hi, Placement::Logical,
        [top](double a, double b) { return FoundRange<double>(a, b, top); }, parallel::Serial());
}

unsigned int ConvertFloatToU8(const SxImageBuf& src, const SxImageBuf& mask, SxImageBuf& dst,
                              NormalizationType type, float* mins, float* maxs)
{
    return FloatToU8(src, &mask, dst, type, mins, maxs);
}

unsigned int ConvertFloatToU8(const SxImageBuf& src, SxImageBuf& dst, NormalizationType type,
                              float* mins, float* maxs)
{
    return FloatToU8(src, nullptr, dst, type, mins, maxs);
}

unsigned int ConvertI32ToU(const SxImageBuf& src, SxImageBuf& dst, NormalizationType type,
                           int* mins, int* maxs)
{
    if (!HasData(src) || src.dataType != eInt32)
        return InvalidArgument(1);
    if (!HasData(dst) || dst.dataType < eInt8 || dst.dataType > eUInt16 ||
        !HasSourceGeometry(dst, src))
        return InvalidArgument(2);
    // int8 and int16 pass the argument check but are refused here as unsupported.
    if (dst.dataType != eUInt8 && dst.dataType != eUInt16)
        return eStatusUnsupported;

    std::vector<QVariant> lo = Entries(src, false), hi = Entries(src, false);
    const unsigned int found = FindMinMax(src, lo.data(), hi.data(), false);
    if (Failed(found))
        return found;
    const std::uint64_t top = TopLevel(dst);
    // This is the only conversion here whose rows run on the OpenMP run-time schedule.
    return Convert<std::int32_t>(
        src, nullptr, dst, type, 3, mins, maxs, lo, hi, Placement::Logical,
        [top](std::int32_t a, std::int32_t b) { return IntStretch(a, b, top); },
        parallel::Runtime());
}

} // namespace zv
