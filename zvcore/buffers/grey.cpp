#include "zvcore/buffers/grey.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/floatcast.h"
#include "zvcore/buffers/mosaic_p.h"
#include "zvcore/buffers/opframe_p.h"

#include <type_traits>

namespace zv {

using namespace frame;

namespace {

using LumaTypes = TypeList<std::uint8_t, std::uint16_t>;

// Where the three samples of a mean are accumulated and summed: wide enough that the plain
// mean of every type up to 32 bits is exact.
template <class T> struct Accumulation;
template <class A, class S> struct AccumulationOf {
    using Acc = A;
    using Sum = S;
};
template <> struct Accumulation<std::int8_t> : AccumulationOf<std::int16_t, std::int32_t> {};
template <> struct Accumulation<std::uint8_t> : AccumulationOf<std::uint16_t, std::uint32_t> {};
template <> struct Accumulation<std::int16_t> : AccumulationOf<std::int32_t, std::int32_t> {};
template <> struct Accumulation<std::uint16_t> : AccumulationOf<std::uint32_t, std::uint32_t> {};
template <> struct Accumulation<std::int32_t> : AccumulationOf<std::int64_t, std::int64_t> {};
template <> struct Accumulation<std::uint32_t> : AccumulationOf<std::uint64_t, std::uint64_t> {};
template <> struct Accumulation<float> : AccumulationOf<double, double> {};
template <> struct Accumulation<double> : AccumulationOf<double, double> {};
template <> struct Accumulation<std::int64_t> : AccumulationOf<std::int64_t, std::int64_t> {};
template <> struct Accumulation<std::uint64_t> : AccumulationOf<std::uint64_t, std::uint64_t> {};

// Integer sums wrap as two's complement instead of overflowing.
template <class S> S Add(S a, S b)
{
    if constexpr (std::is_integral_v<S>) {
        using U = std::make_unsigned_t<S>;
        return static_cast<S>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
    } else {
        return a + b;
    }
}

// (a + b + c) / 3 in the sum type of T, stored as T: integers divide with truncation toward
// zero and narrow to their low bits, a double mean is rounded to a float sample.
template <class T>
T MeanOfThree(typename Accumulation<T>::Acc a, typename Accumulation<T>::Acc b,
              typename Accumulation<T>::Acc c)
{
    using S = typename Accumulation<T>::Sum;
    const S sum = Add(Add(S(a), S(b)), S(c));
    if constexpr (std::is_integral_v<S>)
        return static_cast<T>(sum / S(3));
    else
        return static_cast<T>(sum / 3.0);
}

// A weighted product, formed in double, in the accumulator: integers keep the low bits of
// the truncated product.
template <class A> A Accumulate(double product)
{
    if constexpr (std::is_integral_v<A>)
        return LowBitsOfTruncated<A>(product);
    else
        return product;
}

// A mean computed in double, as a sample of type T.
template <class T> T SampleOf(double v)
{
    if constexpr (std::is_integral_v<T>)
        return LowBitsOfTruncated<T>(v);
    else
        return static_cast<T>(v);
}

struct RgbChannels {
    ChannelRows red, green, blue;
};

// Red, green and blue of an interleaved image at the memory positions its layout gives them;
// of a planar image, planes 0, 1 and 2.
RgbChannels RgbOf(const SxImageBuf& img)
{
    if (img.packing == ePlanar)
        return {PlaneChannel(img, 0), PlaneChannel(img, 1), PlaneChannel(img, 2)};
    return {PixelChannel(img, ChannelIndexLogicalToPhysical(0, img)),
            PixelChannel(img, ChannelIndexLogicalToPhysical(1, img)),
            PixelChannel(img, ChannelIndexLogicalToPhysical(2, img))};
}

// dst(x, y) = pixel(R, G, B) for every pixel of dst, rows in parallel.
template <class T, class Pixel>
void MapRgb(const RgbChannels& rgb, SxImageBuf& dst, const Pixel& pixel)
{
    const ChannelRows out = PixelChannel(dst, 0);
    parallel::ForRows(dst.height, [&](int y) {
        const unsigned char* r = rgb.red.at(0, y);
        const unsigned char* g = rgb.green.at(0, y);
        const unsigned char* b = rgb.blue.at(0, y);
        unsigned char* d = out.at(0, y);
        for (std::int64_t x = 0; x < dst.width; ++x)
            Store<T>(d + x * out.step,
                     pixel(Load<T>(r + x * rgb.red.step), Load<T>(g + x * rgb.green.step),
                           Load<T>(b + x * rgb.blue.step)));
    });
}

// Both forms of ConvertRGBToMono: the checks in their order, then dst(x, y) = mean(R, G, B)
// with the mean that meanFor(Tag<T>) gives for src's sample type T.
template <class MeanFor>
unsigned int ConvertToMono(const SxImageBuf& src, SxImageBuf& dst, const MeanFor& meanFor)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (src.packing == ePlanar && src.channels != 3)
        return InvalidArgument(1);
    if (src.packing == ePixel && src.channels != 3 && src.channels != 4)
        return InvalidArgument(1);
    if (!HasData(dst) || !SameSize(src, dst) || dst.channels != 1 || dst.dataType != src.dataType)
        return InvalidArgument(2);
    if (!IsInterleavedOrPlanar(src))
        return eStatusUnsupported;

    const bool handled = DispatchType(src.dataType, NumericTypes{}, [&](auto tag) {
        MapRgb<typename decltype(tag)::type>(RgbOf(src), dst, meanFor(tag));
    });
    return handled ? eStatusOk : eStatusUnsupported;
}

// The luma weights, applied green first as the sums below are formed.
constexpr double kRedLuma = 0.2126;
constexpr double kGreenLuma = 0.7152;
constexpr double kBlueLuma = 0.0722;

template <class T> void LumaOfColour(const SxImageBuf& src, SxImageBuf& dst)
{
    MapRgb<T>(RgbOf(src), dst, [](T r, T g, T b) {
        return ClampToUnsigned<T>((g * kGreenLuma + r * kRedLuma) + b * kBlueLuma);
    });
}

// One luma per 2 x 2 cell, the greens averaged.
template <class T> void LumaOfBayer(const SxImageBuf& src, SxImageBuf& dst)
{
    const ExBayerGrid grid = src.bayerGrid;
    const RgbChannels rgb = {CellChannel(src, BayerPlaneCell(grid, ePlaneR)),
                             CellChannel(src, BayerPlaneCell(grid, ePlaneG1)),
                             CellChannel(src, BayerPlaneCell(grid, ePlaneB))};
    const ChannelRows green2 = CellChannel(src, BayerPlaneCell(grid, ePlaneG2));
    const ChannelRows out = PixelChannel(dst, 0);
    parallel::ForRows(dst.height, [&](int y) {
        unsigned char* d = out.at(0, y);
        for (std::int64_t x = 0; x < dst.width; ++x) {
            const double r = Load<T>(rgb.red.at(x, y));
            const double greens = double(Load<T>(rgb.green.at(x, y))) + Load<T>(green2.at(x, y));
            const double b = Load<T>(rgb.blue.at(x, y));
            Store<T>(
                d + x * out.step,
                ClampToUnsigned<T>(((greens * kGreenLuma) * 0.5 + r * kRedLuma) + b * kBlueLuma));
        }
    });
}

} // namespace

unsigned int ConvertRGBToMono(const SxImageBuf& src, SxImageBuf& dst)
{
    return ConvertToMono(src, dst, [](auto tag) {
        using T = typename decltype(tag)::type;
        using A = typename Accumulation<T>::Acc;
        return [](T r, T g, T b) { return MeanOfThree<T>(A(r), A(g), A(b)); };
    });
}

unsigned int ConvertRGBToMono(const SxImageBuf& src, SxImageBuf& dst, double redWeight,
                              double greenWeight, double blueWeight)
{
    const bool planar = src.packing == ePlanar;
    return ConvertToMono(src, dst, [&](auto tag) {
        using T = typename decltype(tag)::type;
        using A = typename Accumulation<T>::Acc;
        return [=](T r, T g, T b) {
            // The two packings round differently: planar sums in double, interleaved truncates
            // each product into the accumulator first.
            if (planar)
                return SampleOf<T>(
                    ((redWeight * double(r) + greenWeight * double(g)) + blueWeight * double(b)) /
                    3.0);
            return MeanOfThree<T>(Accumulate<A>(double(r) * redWeight),
                                  Accumulate<A>(double(g) * greenWeight),
                                  Accumulate<A>(double(b) * blueWeight));
        };
    });
}

unsigned int Luminance(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src) || (src.dataType != eUInt8 && src.dataType != eUInt16) || !HasData(dst) ||
        dst.channels != 1)
        return InvalidArgument(1);
    if (dst.dataType != src.dataType || dst.colorBitDepth != src.colorBitDepth)
        return InvalidArgument(2);

    const auto run = [&](auto worker) {
        DispatchType(src.dataType, LumaTypes{}, worker);
        return eStatusOk;
    };
    if (src.channels == 1 && IsBayerGrid(src.bayerGrid)) {
        if (dst.width != src.width / 2 || dst.height != src.height / 2)
            return InvalidArgument(2);
        return run([&](auto tag) { LumaOfBayer<typename decltype(tag)::type>(src, dst); });
    }
    const bool colour = (src.channels == 3 || src.channels == 4) && src.packing == ePixel;
    const bool colourPlanes = src.channels == 3 && src.packing == ePlanar;
    if (colour || colourPlanes) {
        if (!SameSize(src, dst))
            return InvalidArgument(2);
        return run([&](auto tag) { LumaOfColour<typename decltype(tag)::type>(src, dst); });
    }
    if (src.channels == 1)
        return CopyBuffer(src, dst) == eStatusOk ? eStatusOk : eStatusFailed;
    return eStatusUnsupported;
}

} // namespace zv
