/*
 * Maps samples inside a window [low, high] linearly onto 0 .. the top level of the bit depth, and
 * sets samples outside it to 0. Each public function checks its arguments in position order and
 * builds a Window once. It then reaches StretchChannelOf for one logical channel, Grey or
 * GreyRawPlanar for the grey rule that tests up to three samples of a pixel together, or
 * GreenRawPlanar for the mean of planes 1 and 3 of a four-plane image. All of them walk pixels on
 * the calling thread through EachPixel, which skips pixels whose mask byte is 0. Reads and writes
 * go through ChannelRows and Load/Store, so interleaved and planar images share the same loops.
 */
#include "zvimproc/operations/contraststretch.h"
#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/buffers/channels.h"
#include "zvcore/buffers/floatcast.h"

namespace zv {

using namespace improc;

namespace {

// Calls f(Tag<T>{}) with T the unsigned word that the image's samples are read as; false for
// a type that is not 8 or 16 bits wide.
template <class F> bool DispatchShort(ExImageDataType type, const F& f)
{
    // Signed samples are read as the unsigned word of the same width, so an int8 of -1 is read as
    // 255.
    if (type == eInt8 || type == eUInt8)
        f(Tag<std::uint8_t>{});
    else if (type == eInt16 || type == eUInt16)
        f(Tag<std::uint16_t>{});
    else
        return false;
    return true;
}

// The highest level, such as 255 for 8 bits.
std::int64_t TopLevel(int bits) { return LevelsForBits(bits) - 1; }

bool IsLevel(int value, int bits) { return value >= 0 && value < LevelsForBits(bits); }

bool IsRawPlanar(const SxImageBuf& img)
{
    return HasData(img) && img.channels == 4 && img.packing == ePlanar;
}

// The window [low, high] over 0 .. max, its factor worked out once.
class Window
{
public:
    // The factor is max / (high - low). For 8 bits and the window 50 .. 100, it is 255 / 50 = 5.1.
    // With low == high the division gives infinity, which stretched never uses.
    Window(int low, int high, int bits)
        : m_low(low), m_high(high), m_max(TopLevel(bits)),
          m_factor(double(m_max) / (double(high) - double(low)))
    {}

    // The window covers the whole range. Callers then skip the stretch, or copy instead.
    bool isIdentity() const { return m_low == 0 && m_high == m_max; }
    bool holds(std::int64_t v) const { return v >= m_low && v <= m_high; }

    // (v - low) x factor truncated toward zero; an empty window has an infinite factor and
    // gives 0 rather than a conversion of infinity.
    std::uint64_t stretched(double v) const
    {
        if (m_low == m_high)
            return 0;
        // For the window 50 .. 100, v = 75 gives 25 x 5.1 = 127.5, truncated to 127. A value below
        // low gives a negative product, which ClampToUnsigned makes 0.
        return ClampToUnsigned<std::uint64_t>((v - double(m_low)) * m_factor);
    }

    // A stretched value beyond 0 .. max becomes 0 (below 0 it already is).
    std::uint64_t clipped(double v) const
    {
        const std::uint64_t s = stretched(v);
        // With the window 50 .. 100, v = 120 gives 357 > 255 and so 0. Values above high are
        // thereby thresholded to 0, just as those below low are.
        return m_max >= 0 && s <= std::uint64_t(m_max) ? s : 0;
    }

private:
    std::int64_t m_low;
    std::int64_t m_high;
    std::int64_t m_max;
    double m_factor;
};

// f(x, y) for every pixel that the mask selects (every pixel without one), row by row.
template <class F> void EachPixel(int width, int height, const SxImageBuf* mask, const F& f)
{
    for (int y = 0; y < height; ++y) {
        // The mask is read one byte per pixel at index x of each row.
        const unsigned char* m = mask ? RowData(*mask, y) : nullptr;
        for (int x = 0; x < width; ++x)
            if (!m || m[x])
                f(x, y);
    }
}

// dst(x, y) = the window's clipped stretch of value(x, y).
template <class T, class Value>
void StretchInto(const ChannelRows& dst, int width, int height, const SxImageBuf* mask,
                 const Window& window, const Value& value)
{
    // Unselected pixels are not written and keep the destination's values.
    EachPixel(width, height, mask,
              [&](int x, int y) { Store<T>(dst.at(x, y), T(window.clipped(value(x, y)))); });
}

template <class T>
void StretchChannel(const ChannelRows& src, const ChannelRows& dst, int width, int height,
                    const SxImageBuf* mask, const Window& window)
{
    StretchInto<T>(dst, width, height, mask, window,
                   [&src](int x, int y) { return double(Load<T>(src.at(x, y))); });
}

// Up to three values of a pixel tested together: all inside the window, each is stretched,
// else all become 0.
template <class T, class Values>
void StretchGrey(const ChannelRows* dst, int count, int width, int height, const SxImageBuf* mask,
                 const Window& window, const Values& values)
{
    // v is 64-bit so that a sum of two 16-bit samples fits. With the window 50 .. 100, the pixel
    // (60, 80, 70) is stretched sample by sample and (60, 120, 70) becomes (0, 0, 0). Since all
    // samples lie inside, stretched cannot exceed max, and no clipping is needed.
    EachPixel(width, height, mask, [&](int x, int y) {
        std::int64_t v[3] = {0, 0, 0};
        values(x, y, v);
        bool inside = true;
        for (int k = 0; k < count; ++k)
            inside = inside && window.holds(v[k]);
        for (int k = 0; k < count; ++k)
            Store<T>(dst[k].at(x, y), inside ? T(window.stretched(double(v[k]))) : T(0));
    });
}

// The channels that the grey rule reads from src and writes to dst: one for a mono image,
// three for a colour image; none for a layout it leaves alone.
struct GreyChannels {
    // A count of 0 makes StretchGrey test and write nothing.
    int count = 0;
    ChannelRows src[3];
    ChannelRows dst[3];
};

GreyChannels GreyLayout(const SxImageBuf& src, const SxImageBuf& dst)
{
    GreyChannels g;
    if (src.channels == 1) {
        // One sample per pixel in both images.
        const std::int64_t e = DataTypeSampleSize(src.dataType);
        g.count = 1;
        g.src[0] = {src.data, src.stride, e};
        g.dst[0] = {dst.data, dst.stride, e};
    } else if (src.packing == ePixel && src.channels >= 3) {
        g.count = 3;
        for (int c = 0; c < 3; ++c) {
            const int p = ChannelIndexLogicalToPhysical(c, src);
            g.src[c] = PixelChannel(src, p);
            g.dst[c] = PixelChannel(dst, p);
        }
    } else if (src.packing == ePlanar && src.channels == 3) {
        g.count = 3;
        for (int c = 0; c < 3; ++c) {
            g.src[c] = PlaneChannel(src, c);
            g.dst[c] = PlaneChannel(dst, c);
        }
    }
    return g;
}

// A destination of the source's format with room for every channel the grey rule writes.
bool FitsGrey(const SxImageBuf& dst, const SxImageBuf& src)
{
    // The count depends only on src, so the dst passed to GreyLayout matters here only for its
    // channel count.
    return HasData(dst) && SameSamples(src, dst) && dst.channels >= GreyLayout(src, dst).count;
}

// 0 <= low <= high < 2^bits, as the grey forms take their window.
unsigned int CheckGreyWindow(int low, int high, int bits, int position)
{
    // A low above high is reported at the position of low.
    if (low < 0 || low > high || !IsLevel(low, bits))
        return InvalidArgument(position);
    if (!IsLevel(high, bits))
        return InvalidArgument(position + 1);
    return eStatusOk;
}

unsigned int Grey(const SxImageBuf& src, const SxImageBuf* mask, SxImageBuf& dst, int low, int high)
{
    // This is checked after the argument checks, so another packing gives unsupported.
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;
    const GreyChannels g = GreyLayout(src, dst);
    const Window window(low, high, src.colorBitDepth);
    const bool handled = DispatchShort(src.dataType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        StretchGrey<T>(g.dst, g.count, src.width, src.height, mask, window,
                       [&g](int x, int y, std::int64_t* v) {
                           for (int k = 0; k < g.count; ++k)
                               v[k] = Load<T>(g.src[k].at(x, y));
                       });
    });
    // Types wider than 16 bits fail here, after every argument check.
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int GreyRawPlanar(const SxImageBuf& src, const SxImageBuf* mask, SxImageBuf& dst, int low,
                           int high)
{
    const Window window(low, high, src.colorBitDepth);
    const ChannelRows planes[4] = {PlaneChannel(src, 0), PlaneChannel(src, 1), PlaneChannel(src, 2),
                                   PlaneChannel(src, 3)};
    const ChannelRows out[3] = {PlaneChannel(dst, 0), PlaneChannel(dst, 1), PlaneChannel(dst, 2)};
    const bool handled = DispatchShort(src.dataType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        StretchGrey<T>(
            out, 3, src.width, src.height, mask, window, [&planes](int x, int y, std::int64_t* v) {
                v[0] = Load<T>(planes[0].at(x, y));
                // Planes 1 and 3 are averaged and rounded down: 101 and 104 give 102.
                v[1] =
                    (std::int64_t(Load<T>(planes[1].at(x, y))) + Load<T>(planes[3].at(x, y))) >> 1;
                v[2] = Load<T>(planes[2].at(x, y));
            });
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int GreenRawPlanar(const SxImageBuf& src, SxImageBuf& dst, int dstChannel,
                            const SxImageBuf* mask, int low, int high)
{
    const Window window(low, high, src.colorBitDepth);
    const ChannelRows g1 = PlaneChannel(src, 1);
    const ChannelRows g2 = PlaneChannel(src, 3);
    const ChannelRows out = LogicalChannelAt(dst, dstChannel);
    const bool handled = DispatchShort(src.dataType, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto sum = [&](int x, int y) {
            return std::int64_t(Load<T>(g1.at(x, y))) + Load<T>(g2.at(x, y));
        };
        // The identity window takes the integer mean. Any other window stretches half the sum as a
        // double, so 101 and 104 give 102.5 before stretching.
        if (window.isIdentity())
            EachPixel(src.width, src.height, mask,
                      [&](int x, int y) { Store<T>(out.at(x, y), T(sum(x, y) >> 1)); });
        else
            StretchInto<T>(out, src.width, src.height, mask, window,
                           [&](int x, int y) { return double(sum(x, y)) * 0.5; });
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

// The checks shared by the green forms: source, destination and destination channel.
unsigned int CheckGreen(const SxImageBuf& src, const SxImageBuf& dst, int dstChannel)
{
    // Integer types from eInt32 through eUInt64 in the enum's order are refused here as position
    // 1. Other wide types reach DispatchShort and give unsupported.
    if (!IsRawPlanar(src) || (src.dataType >= eInt32 && src.dataType <= eUInt64))
        return InvalidArgument(1);
    // dst needs only the source's size, type and planar packing. Any channel count of at least one
    // is accepted.
    if (!HasData(dst) || dst.channels < 1 || dst.packing != ePlanar ||
        dst.dataType != src.dataType || !SameSize(src, dst))
        return InvalidArgument(2);
    if (!IndexBelow(dstChannel, dst.channels))
        return InvalidArgument(3);
    return eStatusOk;
}

unsigned int StretchChannelOf(const SxImageBuf& src, int srcChannel, SxImageBuf& dst,
                              int dstChannel, const SxImageBuf* mask, const Window& window)
{
    if (!IsInterleavedOrPlanar(src) || !IsInterleavedOrPlanar(dst))
        return eStatusUnsupported;
    const ChannelRows from = LogicalChannelAt(src, srcChannel);
    const ChannelRows to = LogicalChannelAt(dst, dstChannel);
    const bool handled = DispatchShort(src.dataType, [&](auto tag) {
        StretchChannel<typename decltype(tag)::type>(from, to, src.width, src.height, mask, window);
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace

unsigned int ThresholdAndStretchHistogram(SxImageBuf& img, int channel, int low, int high)
{
    // Packings ordered after ePlanar in the enum are refused.
    if (!HasData(img) || img.channels < 1 || img.packing > ePlanar)
        return InvalidArgument(1);
    if (!IndexBelow(channel, img.channels))
        return InvalidArgument(2);
    if (!IsLevel(low, img.colorBitDepth))
        return InvalidArgument(3);
    if (!IsLevel(high, img.colorBitDepth))
        return InvalidArgument(4);
    const Window window(low, high, img.colorBitDepth);
    // In place, the identity window returns before the type dispatch, so it succeeds without
    // touching pixels even for wide types.
    if (window.isIdentity())
        return eStatusOk;
    return StretchChannelOf(img, channel, img, channel, nullptr, window);
}

unsigned int ThresholdAndStretchHistogram(const SxImageBuf& src, int srcChannel, SxImageBuf& dst,
                                          int dstChannel, int low, int high)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!IndexBelow(srcChannel, src.channels))
        return InvalidArgument(2);
    if (!HasData(dst) || !SameSamples(src, dst))
        return InvalidArgument(3);
    if (!IndexBelow(dstChannel, dst.channels))
        return InvalidArgument(4);
    if (!IsLevel(low, src.colorBitDepth))
        return InvalidArgument(5);
    if (!IsLevel(high, src.colorBitDepth))
        return InvalidArgument(6);
    const Window window(low, high, src.colorBitDepth);
    if (window.isIdentity()) {
        // Out of place, the identity window is a plain channel copy. Success codes pass through
        // and any failure becomes eStatusFailed.
        const unsigned int status = CopyChannel(src, srcChannel, dst, dstChannel);
        return Succeeded(status) ? status : eStatusFailed;
    }
    return StretchChannelOf(src, srcChannel, dst, dstChannel, nullptr, window);
}

unsigned int ThresholdAndStretchHistogramMasked(SxImageBuf& img, const SxImageBuf& mask,
                                                int channel, int low, int high)
{
    if (!HasData(img) || img.channels < 1 || img.packing > ePlanar)
        return InvalidArgument(1);
    // The positions here are 2 for the mask and 3 for the channel.
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!IndexBelow(channel, img.channels))
        return InvalidArgument(3);
    const Window window(low, high, img.colorBitDepth);
    if (window.isIdentity())
        return eStatusOk;
    return StretchChannelOf(img, channel, img, channel, &mask, window);
}

unsigned int ThresholdAndStretchHistogramMasked(const SxImageBuf& src, int srcChannel,
                                                SxImageBuf& dst, int dstChannel,
                                                const SxImageBuf& mask, int low, int high)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!IndexBelow(srcChannel, src.channels))
        return InvalidArgument(2);
    // Unlike SameSamples, a one-channel source's packing need not be the destination's.
    if (!HasData(dst) || !SameSize(src, dst) || dst.dataType != src.dataType ||
        dst.colorBitDepth != src.colorBitDepth || (src.channels > 1 && dst.packing != src.packing))
        return InvalidArgument(3);
    if (!IndexBelow(dstChannel, dst.channels))
        return InvalidArgument(4);
    if (!IsMaskFor(mask, src))
        return InvalidArgument(5);
    if (!IsLevel(low, src.colorBitDepth))
        return InvalidArgument(6);
    if (!IsLevel(high, src.colorBitDepth))
        return InvalidArgument(7);
    const Window window(low, high, src.colorBitDepth);
    if (window.isIdentity()) {
        const ChannelRows from = LogicalChannelAt(src, srcChannel);
        const ChannelRows to = LogicalChannelAt(dst, dstChannel);
        // The identity copy writes only selected pixels and dispatches on the sample size, not the
        // type, so any 1- or 2-byte type is accepted.
        const bool handled =
            DispatchSampleSize<1, 2>(DataTypeSampleSize(src.dataType), [&](auto tag) {
                using T = typename decltype(tag)::type;
                EachPixel(src.width, src.height, &mask,
                          [&](int x, int y) { Store<T>(to.at(x, y), Load<T>(from.at(x, y))); });
            });
        return handled ? eStatusOk : eStatusUnsupported;
    }
    return StretchChannelOf(src, srcChannel, dst, dstChannel, &mask, window);
}

unsigned int ThresholdAndStretchHistogramGray(const SxImageBuf& src, SxImageBuf& dst, int low,
                                              int high)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!FitsGrey(dst, src))
        return InvalidArgument(2);
    // A non-zero status from the window check is returned as it stands. Here low is position 3 and
    // high is 4.
    if (const unsigned int status = CheckGreyWindow(low, high, src.colorBitDepth, 3))
        return status;
    return Grey(src, nullptr, dst, low, high);
}

unsigned int ThresholdAndStretchHistogramGrayMasked(const SxImageBuf& src, const SxImageBuf& mask,
                                                    SxImageBuf& dst, int low, int high)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, src))
        return InvalidArgument(2);
    if (!FitsGrey(dst, src))
        return InvalidArgument(3);
    // With the mask at position 2, low and high shift to 4 and 5.
    if (const unsigned int status = CheckGreyWindow(low, high, src.colorBitDepth, 4))
        return status;
    return Grey(src, &mask, dst, low, high);
}

unsigned int ThresholdAndStretchHistogramGrayRawPlanar(const SxImageBuf& src, SxImageBuf& dst,
                                                       int low, int high)
{
    if (!IsRawPlanar(src))
        return InvalidArgument(1);
    // dst needs at least three channels to receive the three output planes.
    if (!HasData(dst) || !SameSamples(src, dst) || dst.channels < 3)
        return InvalidArgument(2);
    if (const unsigned int status = CheckGreyWindow(low, high, src.colorBitDepth, 3))
        return status;
    return GreyRawPlanar(src, nullptr, dst, low, high);
}

unsigned int ThresholdAndStretchHistogramGrayRawPlanarMasked(const SxImageBuf& src,
                                                             const SxImageBuf& mask,
                                                             SxImageBuf& dst, int low, int high)
{
    if (!IsRawPlanar(src))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, src))
        return InvalidArgument(2);
    if (!HasData(dst) || !SameSamples(src, dst) || dst.channels < 3)
        return InvalidArgument(3);
    if (const unsigned int status = CheckGreyWindow(low, high, src.colorBitDepth, 4))
        return status;
    return GreyRawPlanar(src, &mask, dst, low, high);
}

unsigned int ThresholdAndStretchHistogramGreenRawPlanar(const SxImageBuf& src, SxImageBuf& dst,
                                                        int dstChannel, int low, int high)
{
    if (const unsigned int status = CheckGreen(src, dst, dstChannel))
        return status;
    return GreenRawPlanar(src, dst, dstChannel, nullptr, low, high);
}

unsigned int ThresholdAndStretchHistogramGreenRawPlanarMasked(const SxImageBuf& src,
                                                              SxImageBuf& dst, int dstChannel,
                                                              const SxImageBuf& mask, int low,
                                                              int high)
{
    if (const unsigned int status = CheckGreen(src, dst, dstChannel))
        return status;
    // The mask is checked only after CheckGreen, at position 4, its parameter position.
    if (!IsMaskFor(mask, src))
        return InvalidArgument(4);
    return GreenRawPlanar(src, dst, dstChannel, &mask, low, high);
}

} // namespace zv
