/*
 * Shifts image samples in place and reduces 16-bit images to 8 bits by scaling. ShiftBits
 * dispatches on the sample type to ShiftSamples, then moves the colour bit depth by the same
 * amount, clamped to the element width. Both ReduceBits forms validate their images and describe
 * each channel to convert as a ChannelScale holding source and destination sample positions and
 * two multipliers. They pass that list to ScaleChannels, which walks rows in parallel and stores
 * one byte per scaled sample.
 */
#include "zvcore/buffers/bitshift.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/buffers/opframe_p.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zv {

using namespace frame;

namespace {

using ShiftTypes = TypeList<std::uint8_t, std::uint16_t, std::uint32_t>;

// Shifts are made on the sample widened to 32 bits and cut back to its width; a shift by
// 32 or more clears every bit.
template <class T> void ShiftSamples(SxImageBuf& img, std::int64_t n)
{
    // Shifting a 32-bit value by 32 or more is undefined in C++, so those shifts clear every
    // sample directly.
    if (n >= 32 || n <= -32) {
        MapSamplesInPlace<T>(img, [](T) { return T(0); });
        return;
    }
    const unsigned int s = static_cast<unsigned int>(n > 0 ? n : -n);
    if (n > 0)
        MapSamplesInPlace<T>(img, [s](T v) { return T(std::uint32_t(v) << s); });
    else
        MapSamplesInPlace<T>(img, [s](T v) { return T(std::uint32_t(v) >> s); });
}

// One scaled channel: dst channel dstPos = low byte of (s * scale) * factor, s from channel
// srcPos; interleaved images step by their own channel counts, planar ones plane to plane.
struct ChannelScale {
    int srcPos;
    int dstPos;
    double scale;
    double factor;
};

void ScaleChannels(const SxImageBuf& src, SxImageBuf& dst, const std::vector<ChannelScale>& map)
{
    // Planar images take one parallel pass per entry, reading plane srcPos and writing plane
    // dstPos row by row.
    if (src.packing == ePlanar) {
        for (const ChannelScale& c : map) {
            parallel::ForRows(src.height, [&](int y) {
                const unsigned char* s = RowData(src, y, c.srcPos);
                unsigned char* d = RowData(dst, y, c.dstPos);
                for (int x = 0; x < src.width; ++x)
                    d[x] = LowByteOfTruncated(
                        (Load<std::uint16_t>(s + 2 * std::int64_t(x)) * c.scale) * c.factor);
            });
        }
        return;
    }
    // Interleaved images convert every entry per pixel in one pass; source offsets count uint16
    // samples, hence the factor 2, while destination offsets count bytes.
    const std::int64_t srcStep = src.channels;
    const std::int64_t dstStep = dst.channels;
    parallel::ForRows(src.height, [&](int y) {
        const unsigned char* s = RowData(src, y);
        unsigned char* d = RowData(dst, y);
        for (int x = 0; x < src.width; ++x)
            for (const ChannelScale& c : map) {
                const std::uint16_t v = Load<std::uint16_t>(s + 2 * (x * srcStep + c.srcPos));
                d[x * dstStep + c.dstPos] = LowByteOfTruncated((v * c.scale) * c.factor);
            }
    });
}

int SamplePosition(int channel, const SxImageBuf& img)
{
    return img.packing == ePlanar ? channel : ChannelIndexLogicalToPhysical(channel, img);
}

} // namespace

unsigned int ShiftBits(SxImageBuf& img, int n)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (n == 0)
        return eStatusOk;
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    int elementBits = 0;
    const bool handled = DispatchType(img.dataType, ShiftTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        ShiftSamples<T>(img, n);
        elementBits = 8 * int(sizeof(T));
    });
    if (!handled)
        return eStatusUnsupported;
    // Example: a uint8 image of depth 8 shifted by 2 stays at 8; depth 10 shifted by -12 becomes
    // 0.
    img.colorBitDepth =
        int(std::clamp<std::int64_t>(std::int64_t(img.colorBitDepth) + n, 0, elementBits));
    return eStatusOk;
}

unsigned int ReduceBits(const SxImageBuf& src, SxImageBuf& dst, const unsigned short* levels)
{
    if (!HasData(src) || src.dataType != eUInt16)
        return InvalidArgument(1);
    // A one-channel source needs a one-channel destination; otherwise extra destination channels
    // are allowed and are left as they were.
    if (!HasData(dst) || dst.dataType != eUInt8 || !SameSize(src, dst) ||
        dst.channels < src.channels || (src.channels == 1 && dst.channels > 1) ||
        dst.packing != src.packing)
        return InvalidArgument(2);
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // Example: source depth 12 gives top 4095 and destination depth 8 gives k 255, so with no
    // levels a sample of 4095 becomes (4095 * 255) / 4095, about 255, before the byte conversion.
    // A given level above top is lowered to top.
    const double top = std::trunc(std::pow(2.0, src.colorBitDepth)) - 1.0;
    const double k = std::pow(2.0, dst.colorBitDepth) - 1.0;
    std::vector<ChannelScale> map;
    for (int c = 0; c < src.channels; ++c) {
        // levels, when given, is read at src.channels entries in logical channel order.
        const double white = std::min(levels ? double(levels[c]) : top, top);
        // A white level of 0 gives an infinite factor, which the byte conversion turns to 0.
        map.push_back({SamplePosition(c, src), SamplePosition(c, dst), k, 1.0 / white});
    }
    ScaleChannels(src, dst, map);
    return eStatusOk;
}

unsigned int ReduceBits(const SxImageBuf& src, int srcChannel, SxImageBuf& dst, int dstChannel)
{
    if (!HasData(src) || src.dataType != eUInt16)
        return InvalidArgument(1);
    if (srcChannel < 0 || srcChannel >= src.channels)
        return InvalidArgument(2);
    if (!HasData(dst) || !SameSize(src, dst) || dst.dataType != eUInt8 ||
        dst.packing != src.packing)
        return InvalidArgument(3);
    if (dstChannel < 0 || dstChannel >= dst.channels)
        return InvalidArgument(4);
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    // This form divides by 2^depth rather than 2^depth - 1: with depths 12 and 8, a sample of 4095
    // becomes 4095 * 256 / 4096 = 255.94 before the byte conversion.
    const double a = std::trunc(std::pow(2.0, src.colorBitDepth));
    const double b = std::trunc(std::pow(2.0, dst.colorBitDepth));
    ScaleChannels(src, dst,
                  {{SamplePosition(srcChannel, src), SamplePosition(dstChannel, dst), b, 1.0 / a}});
    return eStatusOk;
}

} // namespace zv
