#include "zvimproc/operations/threshold.h"
#include "zvimproc/histograms/improcframe_p.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace zv {

using namespace improc;

namespace {

// How the samples of an image are visited.
enum class Path { Refused, Single, Colour, Interleaved, Planar };

// The to-destination thresholds: a 4-channel uint8 image is colour whatever it holds.
Path BinaryPath(const SxImageInfo& img)
{
    if (img.channels == 1)
        return Path::Single;
    if (img.packing == ePixel)
        return img.channels == 3 || (img.channels == 4 && img.dataType == eUInt8)
                   ? Path::Colour
                   : Path::Interleaved;
    return img.packing == ePlanar ? Path::Planar : Path::Refused;
}

// The comparing thresholds: a 4-channel uint8 image is colour only when the caller says so.
Path ComparePath(const SxImageInfo& img, bool colourOnly)
{
    if (img.packing == ePlanar)
        return Path::Planar;
    if (img.packing != ePixel)
        return Path::Refused;
    if (img.channels == 1)
        return Path::Single;
    const bool colour =
        img.channels == 3 || (img.channels == 4 && colourOnly && img.dataType == eUInt8);
    return colour ? Path::Colour : Path::Interleaved;
}

// How many per-channel elements a path reads.
int ChannelsRead(Path path, const SxImageInfo& img)
{
    switch (path) {
    case Path::Single:
        return 1;
    case Path::Colour:
        return 3;
    default:
        return std::max(0, img.channels);
    }
}

// Sample offsets p(c) inside an interleaved pixel, in samples.
std::vector<int> Offsets(const SxImageInfo& img, int count)
{
    std::vector<int> p(std::size_t(std::max(0, count)));
    for (int c = 0; c < count; ++c)
        p[std::size_t(c)] = img.packing == ePixel ? ChannelIndexLogicalToPhysical(c, img) : c;
    return p;
}

// The variant as the element type, as QVariant::value of that type converts it (the 64-bit
// elements by Qt's own 64-bit types).
template <class T> T VariantAs(const QVariant& v)
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return T(v.value<qlonglong>());
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return T(v.value<qulonglong>());
    else
        return v.value<T>();
}

template <class T> std::vector<T> Converted(const QVariant* values, int count)
{
    std::vector<T> out;
    for (int c = 0; c < count; ++c)
        out.push_back(VariantAs<T>(values[c]));
    return out;
}

// Where the samples of a walk lie in the destination.
struct Target {
    SxImageBuf* img;
    std::vector<int> offsets; // p(c) in the destination pixel (colour and interleaved paths)
    int channels;             // samples per destination pixel (interleaved)
};

// d = op(c, s) for every sample s of logical channel c that the path visits, d the
// destination sample of the same pixel and channel; pixels whose mask byte is 0 are passed
// over. Rows (of each plane) in one parallel loop with the static schedule.
template <class S, class D, class Op>
void Walk(const SxImageBuf& src, const SxImageBuf* mask, const Target& dst, Path path,
          const std::vector<int>& offsets, const Op& op)
{
    if (src.channels < 1)
        return;
    constexpr std::int64_t es = sizeof(S);
    constexpr std::int64_t ed = sizeof(D);
    const std::int64_t width = std::max(0, src.width);
    const auto selected = [mask](int y) { return mask ? RowData(*mask, y) : nullptr; };
    const auto sample = [&op](const unsigned char* s, unsigned char* d, int c) {
        Store<D>(d, op(c, Load<S>(s)));
    };

    if (path == Path::Planar || path == Path::Single) {
        const int planes = path == Path::Planar ? src.channels : 1;
        for (int c = 0; c < planes; ++c) {
            parallel::ForRows(src.height, [&](int y) {
                const unsigned char* s = RowData(src, y, c);
                unsigned char* d = RowData(*dst.img, y, c);
                const unsigned char* m = selected(y);
                for (std::int64_t x = 0; x < width; ++x)
                    if (!m || m[x])
                        sample(s + x * es, d + x * ed, c);
            });
        }
        return;
    }

    const std::int64_t srcStep = es * src.channels;
    const std::int64_t dstStep = ed * dst.channels;
    // Fixed is the channel count known at compile time (three colours), or 0.
    const auto pixels = [&](auto fixed) {
        constexpr int kFixed = decltype(fixed)::value;
        const int channels = kFixed ? kFixed : src.channels;
        parallel::ForRows(src.height, [&](int y) {
            const unsigned char* s = RowData(src, y);
            unsigned char* d = RowData(*dst.img, y);
            const unsigned char* m = selected(y);
            for (std::int64_t x = 0; x < width; ++x, s += srcStep, d += dstStep) {
                if (m && !m[x])
                    continue;
                for (int c = 0; c < channels; ++c)
                    sample(s + offsets[std::size_t(c)] * es, d + dst.offsets[std::size_t(c)] * ed,
                           c);
            }
        });
    };
    if (path == Path::Colour)
        pixels(std::integral_constant<int, 3>());
    else
        pixels(std::integral_constant<int, 0>());
}

// ThresholdBinaryGT's destination holds a byte for every channel its path writes: three
// colours at its own positions, one per source sample on the other paths.
bool HasChannelsFor(const SxImageInfo& dst, Path path, const SxImageInfo& src)
{
    return path == Path::Refused || dst.channels >= ChannelsRead(path, src);
}

// The thresholding to a destination, masked or not, once its arguments have passed.
unsigned int BinaryToDestination(const SxImageBuf& src, const SxImageBuf* mask, SxImageBuf& dst,
                                 const QVariant* thresholds, const QVariant* lows,
                                 const QVariant* highs)
{
    const Path path = BinaryPath(src);
    if (path == Path::Refused)
        return eStatusUnsupported;
    const int count = ChannelsRead(path, src);
    const bool done = DispatchType(src.dataType, NumericTypes(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::vector<T> t = Converted<T>(thresholds, count);
        const std::vector<T> lo = Converted<T>(lows, count);
        const std::vector<T> hi = Converted<T>(highs, count);
        const std::vector<int> offsets = Offsets(src, count);
        Walk<T, T>(src, mask, {&dst, offsets, dst.channels}, path, offsets, [&](int c, T s) {
            const std::size_t i = std::size_t(c);
            return s > t[i] ? hi[i] : lo[i];
        });
    });
    return done ? eStatusOk : eStatusUnsupported;
}

// The in-place binary threshold's reading of a variant: by the sample kind, cut to the
// sample's width.
template <class T> T NarrowedVariant(const QVariant& v)
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return T(v.toLongLong());
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return T(v.toULongLong());
    else if constexpr (std::is_signed_v<T>)
        return T(v.toInt());
    else
        return T(v.toUInt());
}

using InPlaceTypes = TypeList<std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                              std::uint32_t, std::int64_t, std::uint64_t>;

} // namespace

unsigned int ThresholdBinary(SxImageBuf& img, const QVariant& threshold, const QVariant& low,
                             const QVariant& high)
{
    if (!HasData(img) || img.channels != 1)
        return InvalidArgument(1);
    const bool done = DispatchType(img.dataType, InPlaceTypes(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T t = NarrowedVariant<T>(threshold);
        const T lo = NarrowedVariant<T>(low);
        const T hi = NarrowedVariant<T>(high);
        Walk<T, T>(img, nullptr, {&img, {}, 1}, Path::Single, {},
                   [t, lo, hi](int, T s) { return s > t ? hi : lo; });
    });
    return done ? eStatusOk : eStatusUnsupported;
}

unsigned int ThresholdBinary(const SxImageBuf& src, SxImageBuf& dst, const QVariant* thresholds,
                             const QVariant* lows, const QVariant* highs)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!HasFormatOf(dst, src))
        return InvalidArgument(2);
    if (!thresholds)
        return InvalidArgument(3);
    if (!lows)
        return InvalidArgument(4);
    if (!highs)
        return InvalidArgument(5);
    return BinaryToDestination(src, nullptr, dst, thresholds, lows, highs);
}

unsigned int ThresholdBinaryMasked(const SxImageBuf& src, const SxImageBuf& mask, SxImageBuf& dst,
                                   const QVariant* thresholds, const QVariant* lows,
                                   const QVariant* highs)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, src))
        return InvalidArgument(2);
    if (!HasFormatOf(dst, src))
        return InvalidArgument(3);
    if (!thresholds)
        return InvalidArgument(4);
    if (!lows)
        return InvalidArgument(5);
    if (!highs)
        return InvalidArgument(6);
    return BinaryToDestination(src, &mask, dst, thresholds, lows, highs);
}

unsigned int ThresholdBinaryGT(const SxImageBuf& src, SxImageBuf& dst, const QVariant* thresholds,
                               uchar* values, bool colourOnly)
{
    if (!HasData(src))
        return InvalidArgument(1);
    const Path path = ComparePath(src, colourOnly);
    if (!HasData(dst) || dst.dataType != eUInt8 || !SameSize(dst, src) ||
        dst.packing != src.packing || !HasChannelsFor(dst, path, src))
        return InvalidArgument(2);
    if (!thresholds)
        return InvalidArgument(3);
    if (!values)
        return InvalidArgument(4);
    if (path == Path::Refused)
        return eStatusUnsupported;
    const int count = ChannelsRead(path, src);
    const bool done = DispatchType(src.dataType, NumericTypes(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::vector<T> t = Converted<T>(thresholds, count);
        const std::vector<uchar> v(values, values + count);
        const std::vector<int> offsets = Offsets(src, count);
        // The colour path writes the destination's own channel positions; the others the
        // source's, one byte per source sample.
        Target target{&dst, offsets, src.channels};
        if (path == Path::Colour)
            target = {&dst, Offsets(dst, count), dst.channels};
        Walk<T, uchar>(src, nullptr, target, path, offsets, [&](int c, T s) {
            const std::size_t i = std::size_t(c);
            return s > t[i] ? v[i] : uchar(0);
        });
    });
    return done ? eStatusOk : eStatusUnsupported;
}

unsigned int ThresholdGT(SxImageBuf& img, const QVariant* thresholds, const QVariant* values,
                         bool colourOnly)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!thresholds)
        return InvalidArgument(2);
    if (!values)
        return InvalidArgument(3);
    const Path path = ComparePath(img, colourOnly);
    if (path == Path::Refused)
        return eStatusUnsupported;
    const int count = ChannelsRead(path, img);
    const bool done = DispatchType(img.dataType, NumericTypes(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::vector<T> t = Converted<T>(thresholds, count);
        const std::vector<T> v = Converted<T>(values, count);
        const std::vector<int> offsets = Offsets(img, count);
        Walk<T, T>(img, nullptr, {&img, offsets, img.channels}, path, offsets, [&](int c, T s) {
            const std::size_t i = std::size_t(c);
            return s > t[i] ? s : v[i];
        });
    });
    return done ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
