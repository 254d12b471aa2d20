#pragma once

// zvimproc's rules on top of the buffer frame: the checks its functions share, argument
// codes by position (zv::InvalidArgument), where the samples of a pixel lie, and the
// counting of raw sample values into histograms. Arguments are checked one by one in
// parameter order and nothing is written before the last check has passed.

#include "zvcore/buffers/opframe_p.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <limits>
#include <vector>

namespace zv::improc {

using namespace zv::frame;

// ---- Checks -------------------------------------------------------------------------------

// 2^bits as the level checks compare it, in 64 bits so that any depth is defined: a
// negative depth truncates to 0.
inline std::int64_t LevelsForBits(int bits)
{
    if (bits < 0)
        return 0;
    if (bits > 62)
        return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(1) << bits;
}

inline bool IsInterleavedOrPlanar(const SxImageInfo& img)
{
    return img.packing == ePixel || img.packing == ePlanar;
}

// An image whose raw values are histogram bins: uint8 or uint16 of at most 16 bits (at
// most 8 for uint8); int8 and int16 too where their bit patterns are counted.
inline bool IsCountable(const SxImageBuf& img, bool signedToo = false)
{
    if (!HasData(img))
        return false;
    const bool type = img.dataType == eUInt8 || img.dataType == eUInt16 ||
                      (signedToo && (img.dataType == eInt8 || img.dataType == eInt16));
    return type && img.colorBitDepth <= 16 && !(img.dataType == eUInt8 && img.colorBitDepth > 8);
}

// One byte per pixel, one channel, the image's size.
inline bool IsMaskFor(const SxImageBuf& mask, const SxImageInfo& img)
{
    return HasData(mask) && mask.channels == 1 && mask.dataType == eUInt8 && SameSize(mask, img);
}

// A region that lies inside the image; empty ones at a corner inside it included.
inline bool RegionInside(const QRect& rect, const SxImageInfo& img)
{
    if (rect.width() < 0 || rect.height() < 0)
        return false;
    return rect.left() >= 0 && rect.top() >= 0 &&
           std::int64_t(rect.left()) + rect.width() <= img.width &&
           std::int64_t(rect.top()) + rect.height() <= img.height;
}

inline bool PointInside(const QPoint& point, const SxImageInfo& img)
{
    return point.x() >= 0 && point.y() >= 0 && point.x() < img.width && point.y() < img.height;
}

inline bool IndexBelow(int index, int count) { return index >= 0 && index < count; }

// ---- Pixel addressing -------------------------------------------------------------------

// Bytes from one pixel of a row to the next: one sample when planar.
inline std::int64_t PixelStep(const SxImageInfo& img)
{
    const std::int64_t e = DataTypeSampleSize(img.dataType);
    return img.packing == ePlanar ? e : e * img.channels;
}

// Byte offset of logical channel c from a pixel's first byte (planar: the plane's start).
inline std::int64_t ChannelOffset(const SxImageInfo& img, int c)
{
    if (img.packing == ePlanar)
        return std::int64_t(c) * img.height * img.stride;
    return std::int64_t(ChannelIndexLogicalToPhysical(c, img)) *
           DataTypeSampleSize(img.dataType);
}

inline const unsigned char* PixelAt(const SxImageBuf& img, int x, int y)
{
    return img.data + std::int64_t(y) * img.stride + x * PixelStep(img);
}

// ---- Counting ---------------------------------------------------------------------------

// Raw values from 0 to this bound minus 1 fit a sample of type T.
template <class T> constexpr std::int64_t kValueRange = std::int64_t(1) << (8 * sizeof(T));

// The samples of one pixel that a call counts, and the counter array each goes to.
struct CountTaps {
    std::vector<std::int64_t> offsets;
    std::vector<std::uint32_t*> counters;
};

// Logical channel c into counter array c, for c below count.
inline CountTaps ChannelTaps(const SxImageBuf& img, std::uint32_t* const* arrays, int count)
{
    CountTaps taps;
    for (int c = 0; c < count; ++c) {
        taps.offsets.push_back(ChannelOffset(img, c));
        taps.counters.push_back(arrays[c]);
    }
    return taps;
}

inline CountTaps OneTap(const SxImageBuf& img, int channel, std::uint32_t* counters)
{
    return {{ChannelOffset(img, channel)}, {counters}};
}

template <class T, class F>
bool VisitTaps(const unsigned char* pixel, const CountTaps& taps, const F& f)
{
    for (std::size_t t = 0; t < taps.offsets.size(); ++t)
        if (!f(int(t), unsigned(Load<T>(pixel + taps.offsets[t]))))
            return false;
    return true;
}

// Calls f(tap, value) for the taps of every pixel that walk(take) reaches, take(x, y)
// being called in visiting order; stops at the first false. pixels counts the pixels.
template <class T, class Walk, class F>
bool WalkTaps(const SxImageBuf& img, const CountTaps& taps, const Walk& walk, const F& f,
              std::int64_t& pixels)
{
    pixels = 0;
    return walk([&img, &taps, &f, &pixels](int x, int y) {
        pixels += 1;
        return VisitTaps<T>(PixelAt(img, x, y), taps, f);
    });
}

// Counts the taps of the pixels that walk reaches into their counter arrays. A value at or
// beyond `levels` would index past the counters: such an image is refused with its code
// (position 1) before any counter changes. pixels, when given, receives the pixels counted.
template <class Walk>
unsigned int CountPixels(const SxImageBuf& img, const CountTaps& taps, std::int64_t levels,
                         const Walk& walk, std::int64_t* pixels = nullptr)
{
    bool ok = true;
    std::int64_t n = 0;
    DispatchSampleSize<1, 2>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto below = [levels](int, unsigned v) { return std::int64_t(v) < levels; };
        const auto count = [&taps](int tap, unsigned v) {
            ++taps.counters[std::size_t(tap)][v];
            return true;
        };
        ok = (levels >= kValueRange<T> || WalkTaps<T>(img, taps, walk, below, n)) &&
             WalkTaps<T>(img, taps, walk, count, n);
    });
    if (!ok)
        return InvalidArgument(1);
    if (pixels)
        *pixels = n;
    return eStatusOk;
}

} // namespace zv::improc
