#include "zvcore/buffers/displayconversion.h"
#include "zvcore/buffers/alpha.h"
#include "zvcore/buffers/colourpixels_p.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/displayconversion_p.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/buffers/greytocolour.h"
#include "zvcore/buffers/packing.h"

#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <limits>

namespace zv {

using namespace frame;

namespace {

constexpr unsigned int kMaxTableBits = 16;

// Never destroyed: a table handed out stays valid for every thread until the process ends,
// also while static objects are torn down.
struct GreyTableCache {
    QMutex lock;
    QMap<unsigned int, const std::uint8_t*> tables;
    QMap<unsigned int, int> builds;
    const std::uint32_t* mono = nullptr;
};

GreyTableCache& Cache()
{
    static GreyTableCache* const cache = new GreyTableCache;
    return *cache;
}

const std::uint32_t* BuildMonoTable()
{
    auto* table = new std::uint32_t[256];
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = 0xFF000000u + i * 0x00010101u;
    return table;
}

// 0 ... 2^bits - 1 onto 0 ... 255, rounded half up.
const std::uint8_t* BuildGreyTable(unsigned int bits)
{
    const std::int64_t n = std::int64_t(1) << bits;
    const double d = n > 1 ? 1.0 / double(n - 1) : 0.0;
    auto* table = new std::uint8_t[std::size_t(n)];
    for (std::int64_t i = 0; i < n; ++i)
        table[i] = LowByteOfTruncated(double(i) * 255.0 * d + 0.5);
    return table;
}

// A depth of 0 or above 16 has no table: such images are stretched instead.
bool HasGreyTable(int bits) { return bits >= 1 && unsigned(bits) <= kMaxTableBits; }

// Looks samples up in the table of a depth; a sample the table does not reach is white.
class GreyLookup
{
public:
    explicit GreyLookup(int bits)
        : m_table(GetDisplayLut(unsigned(bits))), m_size(std::int64_t(1) << bits)
    {}
    std::uint8_t operator()(std::uint16_t v) const { return v < m_size ? m_table[v] : 255; }

private:
    const std::uint8_t* m_table;
    std::int64_t m_size;
};

// Grey table, mono: one opaque grey word per pixel, whatever the channel layout and alpha.
void GreyTableMono(const SxImageBuf& src, SxImageBuf& dst)
{
    const GreyLookup grey(src.colorBitDepth);
    const std::uint32_t* words = Mono8ToRGB32Table();
    MapChannel<std::uint16_t, std::uint32_t>(
        PixelChannel(src, 0), ChannelRows{dst.data, dst.stride, 4}, src.width, src.height,
        [&](std::uint16_t v) { return words[grey(v)]; });
}

// Grey table, colour: one table for the three logical channels, alpha into channel 3.
void GreyTableColour(const SxImageBuf& src, SxImageBuf& dst, std::uint8_t alpha)
{
    const GreyLookup grey(src.colorBitDepth);
    GatherPixels<std::uint16_t, std::uint8_t>(
        LogicalChannels<3>(src), LogicalChannels<3>(dst), src.width, src.height,
        [&](std::size_t, std::uint16_t v) { return grey(v); }, true,
        PixelChannel(dst, ChannelIndexLogicalToPhysical(3, dst)), alpha);
}

template <class S> struct Range {
    S lo = std::numeric_limits<S>::max();
    S hi = std::numeric_limits<S>::lowest();
};

// The smallest and largest sample of a channel; NaN compares false both ways and is skipped.
template <class S> Range<S> RangeOf(const ChannelRows& c, std::int64_t width, int height)
{
    Range<S> r;
    for (int y = 0; y < height; ++y) {
        const unsigned char* p = c.at(0, y);
        for (std::int64_t x = 0; x < width; ++x) {
            const S v = Load<S>(p + x * c.step);
            if (v > r.hi)
                r.hi = v;
            if (v < r.lo)
                r.lo = v;
        }
    }
    return r;
}

// Each source channel on its own: its smallest sample to 0, its largest to 255 (254 where
// 255 / range rounds down); a constant channel to 0. Mono gives one byte to all three.
template <class S> void Stretch(const SxImageBuf& src, SxImageBuf& dst, std::uint8_t alpha)
{
    const bool planar = src.packing == ePlanar;
    std::vector<ChannelRows> channels(std::size_t(src.channels));
    for (int j = 0; j < src.channels; ++j)
        channels[std::size_t(j)] = planar ? PlaneChannel(src, j) : PixelChannel(src, j);
    std::vector<Range<S>> ranges(channels.size());
    const auto search = [&](int j) {
        ranges[std::size_t(j)] = RangeOf<S>(channels[std::size_t(j)], src.width, src.height);
    };
    if (planar)
        parallel::ForRows(src.channels, search);
    else
        for (int j = 0; j < src.channels; ++j)
            search(j);

    std::array<ChannelRows, 3> from;
    std::array<double, 3> lo{};
    std::array<double, 3> scale{};
    for (std::size_t c = 0; c < 3; ++c) {
        const int j = src.channels == 1 ? 0
                      : planar          ? int(c)
                                        : ChannelIndexLogicalToPhysical(int(c), src);
        from[c] = channels[std::size_t(j)];
        const Range<S>& r = ranges[std::size_t(j)];
        lo[c] = static_cast<double>(r.lo);
        const double range = static_cast<double>(r.hi) - lo[c];
        scale[c] = range != 0.0 ? 255.0 / range : 0.0;
    }
    GatherPixels<S, std::uint8_t>(
        from, LogicalChannels<3>(dst), src.width, src.height,
        [&](std::size_t c, S v) {
            return LowByteOfTruncated((static_cast<double>(v) - lo[c]) * scale[c]);
        },
        true, PixelChannel(dst, ChannelIndexLogicalToPhysical(3, dst)), alpha);
}

using StretchedTypes = TypeList<std::int16_t, std::uint16_t, std::int32_t, std::uint32_t, float,
                                double, std::int64_t, std::uint64_t>;

} // namespace

const std::uint8_t* GetDisplayLut(unsigned int bits)
{
    GreyTableCache& cache = Cache();
    const QMutexLocker locker(&cache.lock);
    if (bits > kMaxTableBits)
        return nullptr;
    if (cache.mono == nullptr)
        cache.mono = BuildMonoTable();
    const auto found = cache.tables.constFind(bits);
    if (found != cache.tables.constEnd())
        return found.value();
    const std::uint8_t* table = BuildGreyTable(bits);
    cache.tables.insert(bits, table);
    ++cache.builds[bits];
    return table;
}

const std::uint32_t* Mono8ToRGB32Table()
{
    GreyTableCache& cache = Cache();
    const QMutexLocker locker(&cache.lock);
    if (cache.mono == nullptr)
        cache.mono = BuildMonoTable();
    return cache.mono;
}

int DisplayLutBuildCount(unsigned int bits)
{
    GreyTableCache& cache = Cache();
    const QMutexLocker locker(&cache.lock);
    return cache.builds.value(bits, 0);
}

unsigned int ConvertToRGBA8(const SxImageBuf& src, SxImageBuf& dst, std::uint8_t alpha)
{
    if (!HasData(src) || src.channels > 4)
        return InvalidArgument(1);
    if (!HasData(dst) || dst.channels != 4 || dst.dataType != eUInt8 || dst.packing != ePixel)
        return InvalidArgument(2);
    if (!SameSize(src, dst))
        return InvalidArgument(2);

    // A source of the destination's whole format (8-bit RGBA) is copied as it is.
    if (SamePixelFormat(src, dst))
        return Delegated(CopyBuffer(src, dst));
    const bool interleaved = src.packing == ePixel;
    if (!IsInterleavedOrPlanar(src) || (src.channels != 1 && src.channels != 3))
        return eStatusUnsupported;

    if (src.dataType == eUInt8) {
        if (src.channels == 1)
            return Delegated(ConvertMonoToRGBA(src, dst, 0));
        return Delegated(interleaved ? ConvertRGB8ToRGBA8(src, dst, 255)
                                     : ConvertPlanarToRGB(src, dst));
    }
    if (!interleaved && src.channels == 1)
        return eStatusUnsupported;
    if (interleaved && src.dataType == eUInt16 && HasGreyTable(src.colorBitDepth)) {
        if (src.channels == 1)
            GreyTableMono(src, dst);
        else
            GreyTableColour(src, dst, alpha);
        return eStatusOk;
    }
    const bool handled = DispatchType(src.dataType, StretchedTypes(), [&](auto tag) {
        Stretch<typename decltype(tag)::type>(src, dst, alpha);
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
