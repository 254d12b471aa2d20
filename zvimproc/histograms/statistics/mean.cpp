#include "zvimproc/histograms/statistics/mean.h"
#include "zvimproc/histograms/improcframe_p.h"

#include <cmath>
#include <type_traits>

namespace zv {

using namespace improc;

namespace {

// Integer samples are summed in unsigned 64-bit arithmetic, signed ones sign-extended, so
// that the signed and unsigned instances add alike and only the final conversion differs;
// floating-point samples are summed in doubles.
template <class T>
using SumOf = std::conditional_t<std::is_floating_point_v<T>, double, std::uint64_t>;

template <class T> SumOf<T> ToSum(T v)
{
    if constexpr (std::is_floating_point_v<T>)
        return double(v);
    else if constexpr (std::is_unsigned_v<T>)
        return std::uint64_t(v);
    else
        return std::uint64_t(std::int64_t(v)); // sign-extended: the two's complement wraps
}

template <class T> double SumToDouble(SumOf<T> total)
{
    if constexpr (std::is_floating_point_v<T> || std::is_unsigned_v<T>)
        return double(total);
    else
        return double(std::int64_t(total));
}

// Means of the first n samples of every pixel of a width x height block starting at `origin`,
// pixels `step` bytes apart. Each thread sums into its own partials, added in thread order.
template <class T>
void BlockMeans(const unsigned char* origin, std::int64_t stride, std::int64_t step, int n,
                int width, int height, double* results)
{
    std::vector<std::vector<SumOf<T>>> partials =
        parallel::PerThread(std::vector<SumOf<T>>(std::size_t(n), SumOf<T>(0)));
    parallel::ForRowsWithScratch(
        height, partials,
        [&](std::vector<SumOf<T>>& sums, int y) {
            const unsigned char* p = origin + std::int64_t(y) * stride;
            for (int x = 0; x < width; ++x, p += step)
                for (int c = 0; c < n; ++c)
                    sums[std::size_t(c)] += ToSum(Load<T>(p + std::int64_t(c) * sizeof(T)));
        },
        parallel::Runtime());
    const double pixels = double(height) * double(width);
    for (int c = 0; c < n; ++c) {
        SumOf<T> total = 0;
        for (const std::vector<SumOf<T>>& sums : partials)
            total += sums[std::size_t(c)];
        results[c] = SumToDouble<T>(total) / pixels;
    }
}

// Averaged samples of an interleaved pixel: the three colours where the channel-layout
// flag says the pixel holds colour (and perhaps alpha).
int AveragedChannels(const SxImageInfo& img)
{
    if (img.channels > 1 && img.channelLayout == 1)
        return 3;
    return img.channels;
}

bool LayoutFits(const SxImageInfo& img)
{
    return img.packing == ePlanar || img.channels <= 1 || img.channelLayout != 1 ||
           img.channels == 3 || img.channels == 4;
}

// Bytes from channel c to channel c + 1 of a pixel, in memory order.
std::int64_t ChannelStep(const SxImageBuf& img)
{
    return img.packing == ePlanar ? std::int64_t(img.height) * img.stride
                                  : DataTypeSampleSize(img.dataType);
}

// Per-channel sums of the samples of every pixel that the mask selects, rows top to bottom,
// each left to right, straight into `sums`; answers the number of pixels.
template <class T>
std::int64_t MaskedSums(const SxImageBuf& img, const SxImageBuf& mask, double* sums)
{
    const PixelGrid grid(img);
    const std::int64_t channelStep = ChannelStep(img);
    std::int64_t count = 0;
    for (int c = 0; c < img.channels; ++c)
        sums[c] = 0.0;
    RectWalk{&mask, QRect(0, 0, img.width, img.height)}([&](int x, int y) {
        const unsigned char* p = grid.at(x, y);
        for (int c = 0; c < img.channels; ++c)
            sums[c] += double(Load<T>(p + c * channelStep));
        ++count;
        return true;
    });
    return count;
}

// Sum of squared deviations from `mean` of the selected samples of a one-channel image.
template <class T>
std::int64_t MaskedSquares(const SxImageBuf& img, const SxImageBuf& mask, double mean,
                           double& squares)
{
    const PixelGrid grid(img);
    std::int64_t count = 0;
    squares = 0.0;
    RectWalk{&mask, QRect(0, 0, img.width, img.height)}([&](int x, int y) {
        const double d = double(Load<T>(grid.at(x, y))) - mean;
        squares += d * d;
        ++count;
        return true;
    });
    return count;
}

} // namespace

unsigned int Mean(const SxImageBuf& img, const QRect& region, double* results)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!RegionInside(region, img))
        return InvalidArgument(2);
    if (!results)
        return InvalidArgument(3);
    if (!IsInterleavedOrPlanar(img))
        return eStatusUnsupported;
    if (!LayoutFits(img))
        return eStatusChannelLayout;

    const bool found = DispatchType(img.dataType, NumericTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::int64_t left = std::int64_t(region.left()) * PixelStep(img);
        if (img.packing == ePlanar) {
            for (int c = 0; c < img.channels; ++c)
                BlockMeans<T>(RowData(img, region.top(), c) + left, img.stride, sizeof(T), 1,
                              region.width(), region.height(), results + c);
            return;
        }
        BlockMeans<T>(RowData(img, region.top()) + left, img.stride, PixelStep(img),
                      AveragedChannels(img), region.width(), region.height(), results);
    });
    return found ? eStatusOk : eStatusUnsupported;
}

unsigned int MeanMasked(const SxImageBuf& img, const SxImageBuf& mask, double* results)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!results)
        return InvalidArgument(3);
    if (img.channels != 1 && !IsInterleavedOrPlanar(img))
        return eStatusUnsupported;

    const bool found = DispatchType(img.dataType, NumericTypes{}, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const std::int64_t count = MaskedSums<T>(img, mask, results);
        if (count == 0)
            return;
        for (int c = 0; c < img.channels; ++c)
            results[c] /= double(count);
    });
    return found ? eStatusOk : eStatusUnsupported;
}

unsigned int MeanStdDevMasked(const SxImageBuf& img, const SxImageBuf& mask, double* mean,
                              double* stdDev)
{
    if (!HasData(img) || img.channels != 1)
        return InvalidArgument(1);
    if (!IsMaskFor(mask, img))
        return InvalidArgument(2);
    if (!mean && !stdDev)
        return InvalidArgument(3);
    double m = 0.0;
    if (unsigned int status = MeanMasked(img, mask, &m))
        return Delegated(status);

    if (mean)
        *mean = m;
    if (!stdDev)
        return eStatusOk;
    double squares = 0.0;
    std::int64_t count = 0;
    DispatchType(img.dataType, NumericTypes{}, [&](auto tag) {
        count = MaskedSquares<typename decltype(tag)::type>(img, mask, m, squares);
    });
    *stdDev = count > 0 ? std::sqrt(squares / double(count)) : 0.0;
    return eStatusOk;
}

} // namespace zv
