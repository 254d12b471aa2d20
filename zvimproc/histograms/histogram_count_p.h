#pragma once

// Counting raw sample values into histograms: the samples of a pixel that a call counts
// (taps), and the counting of the pixels a walk reaches. A value at or beyond the levels
// would index past the counters: the image holding it is refused before anything is
// counted.

#include "zvimproc/histograms/imagehistogram.h"
#include "zvimproc/histograms/improcframe_p.h"

namespace zv::improc {

// Counters for every channel: at least one plane, levels reaching 2^bits.
inline bool HasCounters(const CxImageHistogram& hist, int bits)
{
    return hist.data && hist.planes >= 1 && hist.levels >= LevelsForBits(bits);
}

// One plane per channel of the image, levels reaching 2^bits.
inline bool FitsChannels(const CxImageHistogram& hist, const SxImageBuf& img)
{
    return hist.data && hist.planes == img.channels &&
           hist.levels >= LevelsForBits(img.colorBitDepth);
}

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
    const PixelGrid grid(img);
    return walk([&grid, &taps, &f, &pixels](int x, int y) {
        pixels += 1;
        return VisitTaps<T>(grid.at(x, y), taps, f);
    });
}

// Counts the taps of the pixels that walk reaches into their counter arrays in one pass.
// A value at or beyond `levels` would index past the counters: the image holding it is
// refused with its code (position 1), and what the pass had counted before it is taken
// back in a second walk, so that the histogram is left as it was. pixels, when given,
// receives the pixels counted.
template <class Walk>
unsigned int CountPixels(const SxImageBuf& img, const CountTaps& taps, std::int64_t levels,
                         const Walk& walk, std::int64_t* pixels = nullptr)
{
    bool ok = true;
    std::int64_t n = 0;
    DispatchSampleSize<1, 2>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        std::int64_t counted = 0;
        const auto count = [&taps, &counted, levels](int tap, unsigned v) {
            if (std::int64_t(v) >= levels)
                return false;
            ++taps.counters[std::size_t(tap)][v];
            ++counted;
            return true;
        };
        ok = WalkTaps<T>(img, taps, walk, count, n);
        if (!ok) {
            const auto takeBack = [&taps, &counted](int tap, unsigned v) {
                if (counted == 0)
                    return false;
                --taps.counters[std::size_t(tap)][v];
                --counted;
                return true;
            };
            WalkTaps<T>(img, taps, walk, takeBack, n);
        }
    });
    if (!ok)
        return InvalidArgument(1);
    if (pixels)
        *pixels = n;
    return eStatusOk;
}

// The same for a histogram that prepare() clears first: the samples are checked against
// the levels before prepare() runs, so that a refused image leaves the histogram as it was.
template <class Walk, class Prepare>
unsigned int ClearAndCount(const SxImageBuf& img, const CountTaps& taps, std::int64_t levels,
                           const Walk& walk, const Prepare& prepare)
{
    bool ok = true;
    DispatchSampleSize<1, 2>(DataTypeSampleSize(img.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        std::int64_t n = 0;
        const auto below = [levels](int, unsigned v) { return std::int64_t(v) < levels; };
        ok = WalkTaps<T>(img, taps, walk, below, n);
    });
    if (!ok)
        return InvalidArgument(1);
    prepare();
    return CountPixels(img, taps, levels, walk);
}

inline unsigned int Counted(unsigned int status, std::int64_t pixels, int& count)
{
    if (Succeeded(status))
        count = int(pixels);
    return status;
}

// The checks that follow the region of a one-channel form whose channel, histogram and plane
// are the arguments at `position` and the two after it, then the count; count receives the
// pixels counted.
template <class Walk>
unsigned int CountOneChannel(const SxImageBuf& img, int channel, CxImageHistogram& hist, int plane,
                             int position, const Walk& walk, int& count)
{
    if (!IndexBelow(channel, img.channels))
        return InvalidArgument(position);
    if (!FitsChannels(hist, img))
        return InvalidArgument(position + 1);
    if (!IndexBelow(plane, hist.planes))
        return InvalidArgument(position + 2);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    std::int64_t pixels = 0;
    const unsigned int status =
        CountPixels(img, OneTap(img, channel, hist.data[plane]), hist.levels, walk, &pixels);
    return Counted(status, pixels, count);
}

// ---- Pairs of images -------------------------------------------------------------------

// Channel pairs of a joint histogram: a sample of the first image, one of the second, and
// the plane they count into.
struct PairTaps {
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> second;
    std::vector<int> planes;
};

inline PairTaps ChannelPairs(const SxImageBuf& a, const SxImageBuf& b, int channels)
{
    PairTaps taps;
    for (int c = 0; c < channels; ++c) {
        taps.first.push_back(ChannelOffset(a, c));
        taps.second.push_back(ChannelOffset(b, c));
        taps.planes.push_back(c);
    }
    return taps;
}

inline PairTaps OnePair(const SxImageBuf& a, int channelA, const SxImageBuf& b, int channelB)
{
    return {{ChannelOffset(a, channelA)}, {ChannelOffset(b, channelB)}, {0}};
}

// f(plane, second image's value, first image's value) for every pair of every pixel that
// walk reaches; stops at the first false.
template <class T, class Walk, class F>
bool WalkPairs(const SxImageBuf& a, const SxImageBuf& b, const PairTaps& taps, const Walk& walk,
               const F& f)
{
    const PixelGrid first(a), second(b);
    return walk([&first, &second, &taps, &f](int x, int y) {
        const unsigned char* p = first.at(x, y);
        const unsigned char* q = second.at(x, y);
        for (std::size_t t = 0; t < taps.planes.size(); ++t)
            if (!f(taps.planes[t], unsigned(Load<T>(q + taps.second[t])),
                   unsigned(Load<T>(p + taps.first[t]))))
                return false;
        return true;
    });
}

// add(plane, row, column) for every pair that walk reaches, row being the second image's
// value. A value at or beyond the levels refuses its image (positionA or positionB) before
// anything is added.
template <class Walk, class Add>
unsigned int CountPairs(const SxImageBuf& a, int positionA, const SxImageBuf& b, int positionB,
                        const PairTaps& taps, std::int64_t levels, const Walk& walk, const Add& add)
{
    unsigned int status = eStatusOk;
    DispatchSampleSize<1, 2>(DataTypeSampleSize(a.dataType), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (levels < kValueRange<T>) {
            WalkPairs<T>(a, b, taps, walk, [&](int, unsigned v, unsigned u) {
                if (std::int64_t(u) >= levels)
                    status = InvalidArgument(positionA);
                else if (std::int64_t(v) >= levels)
                    status = InvalidArgument(positionB);
                return status == eStatusOk;
            });
        }
        if (status == eStatusOk)
            WalkPairs<T>(a, b, taps, walk, [&add](int p, unsigned v, unsigned u) {
                add(p, int(v), int(u));
                return true;
            });
    });
    return status;
}

} // namespace zv::improc
