#include "zvimproc/operations/resampling.h"
#include "zvimproc/histograms/improcframe_p.h"

#include "zvcore/buffers/floatcast.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/scopedbuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zv {

using namespace improc;

namespace {

constexpr std::uint32_t kOne = 65536; // 1.0 in 16.16 fixed point

// Taps of one axis: every destination position reads `taps` source positions (already
// multiplied into element or byte offsets) with weights that sum to kOne.
struct Kernel {
    int taps = 0;
    std::vector<std::int64_t> positions; // taps per destination position, position-major
    std::vector<std::uint32_t> weights;
};

// The tent kernel from a source length n to a destination length m; `unit` turns a source
// index into the offset stored.
Kernel MakeKernel(int n, int m, std::int64_t unit)
{
    const double s = double(n) / double(m);
    Kernel k;
    k.taps = s < 1.0 ? 2 : int(ClampToUnsigned<std::uint32_t>(std::trunc(s + 2.0)));
    const double h = k.taps * 0.5;
    k.positions.resize(std::size_t(m) * std::size_t(k.taps));
    k.weights.resize(k.positions.size());
    std::vector<std::uint32_t> raw(std::size_t(k.taps));
    for (int o = 0; o < m; ++o) {
        const double p = (o + 0.5) * s;
        const double f = p - std::floor(p);
        std::int64_t* pos = &k.positions[std::size_t(o) * std::size_t(k.taps)];
        std::uint32_t* w = &k.weights[std::size_t(o) * std::size_t(k.taps)];
        for (int i = 0; i < k.taps; ++i) {
            // Truncated toward zero, then clamped to the edges.
            const double q = std::trunc(i + p - h);
            const std::int64_t index = q <= 0 ? 0 : std::min<std::int64_t>(std::int64_t(q), n - 1);
            pos[i] = index * unit;
        }
        if (k.taps == 2) {
            w[1] = ClampToUnsigned<std::uint32_t>(std::trunc(f * kOne));
            w[0] = kOne - w[1];
            continue;
        }
        std::uint64_t sum = 0;
        for (int i = 0; i < k.taps; ++i) {
            const double t = std::max(0.0, (h - std::fabs(i + f - h)) / (2.0 * h));
            raw[std::size_t(i)] = ClampToUnsigned<std::uint32_t>(std::trunc(kOne * t));
            sum += raw[std::size_t(i)];
        }
        const double scale = double(kOne) / double(sum);
        std::uint32_t total = 0;
        for (int i = 0; i < k.taps; ++i) {
            w[i] = ClampToUnsigned<std::uint32_t>(std::trunc(raw[std::size_t(i)] * scale));
            total += w[i];
        }
        w[k.taps / 2] += kOne - total;
    }
    return k;
}

// Weighted sums fit 32 bits for both sample widths: the weights sum to 2^16 and a sample is
// below 2^16, so 64-bit accumulators would change nothing but the speed.
using Acc = std::uint32_t;

// One source row into one intermediate row. Channels is fixed at compile time for 1, 3 and
// 4 channels, Taps for 2 to 4 taps (0: `channels`, the kernel's tap count). Fixed taps let
// the tap loop unroll: halving 4000 x 3000 16-bit pixels took 16 ms with the count read at
// run time, most of it in that loop.
// Samples are loaded and stored bytewise: a stride need not be a multiple of the sample size.
template <class T, int Channels, int Taps>
void HorizontalRow(const unsigned char* src, unsigned char* dst, const Kernel& k, int width,
                   int channels, std::vector<Acc>& acc)
{
    constexpr std::int64_t e = sizeof(T);
    const int taps = Taps > 0 ? Taps : k.taps;
    const std::int64_t* pos = k.positions.data();
    const std::uint32_t* w = k.weights.data();
    if constexpr (Channels > 0) {
        for (int x = 0; x < width; ++x, pos += taps, w += taps) {
            Acc sum[Channels] = {};
            for (int i = 0; i < taps; ++i) {
                const unsigned char* s = src + pos[i] * e;
                for (int c = 0; c < Channels; ++c)
                    sum[c] += w[i] * Acc(Load<T>(s + c * e));
            }
            for (int c = 0; c < Channels; ++c)
                Store<T>(dst + (std::int64_t(x) * Channels + c) * e, T(sum[c] >> 16));
        }
    } else {
        Acc* a = acc.data();
        for (int x = 0; x < width; ++x, pos += taps, w += taps, a += channels) {
            std::fill(a, a + channels, Acc(0));
            for (int i = 0; i < taps; ++i) {
                const unsigned char* s = src + pos[i] * e;
                for (int c = 0; c < channels; ++c)
                    a[c] += w[i] * Acc(Load<T>(s + c * e));
            }
        }
        const std::int64_t elements = std::int64_t(width) * channels;
        for (std::int64_t j = 0; j < elements; ++j)
            Store<T>(dst + j * e, T(acc[std::size_t(j)] >> 16));
    }
}

template <class T> void HorizontalPass(const SxImageBuf& src, SxImageBuf& mid, const Kernel& k)
{
    std::vector<Acc> acc(std::size_t(mid.width) * std::size_t(mid.channels));
    const auto rows = [&](auto fixed) {
        constexpr int kChannels = decltype(fixed)::value;
        const auto run = [&](auto taps) {
            constexpr int kTaps = decltype(taps)::value;
            for (int y = 0; y < src.height; ++y)
                HorizontalRow<T, kChannels, kTaps>(RowData(src, y), RowData(mid, y), k, mid.width,
                                                   mid.channels, acc);
        };
        if (kChannels == 0 || k.taps > 4)
            run(std::integral_constant<int, 0>());
        else if (k.taps == 2)
            run(std::integral_constant<int, 2>());
        else if (k.taps == 3)
            run(std::integral_constant<int, 3>());
        else
            run(std::integral_constant<int, 4>());
    };
    switch (src.channels) {
    case 1:
        rows(std::integral_constant<int, 1>());
        break;
    case 3:
        rows(std::integral_constant<int, 3>());
        break;
    case 4:
        rows(std::integral_constant<int, 4>());
        break;
    default:
        rows(std::integral_constant<int, 0>());
    }
}

// Every destination row a weighted sum of whole intermediate rows: the channel count does
// not matter along a column.
template <class T> void VerticalPass(const SxImageBuf& mid, SxImageBuf& dst, const Kernel& k)
{
    constexpr std::int64_t e = sizeof(T);
    const std::int64_t elements = std::int64_t(dst.width) * dst.channels;
    std::vector<Acc> acc(static_cast<std::size_t>(elements));
    Acc* a = acc.data();
    for (int y = 0; y < dst.height; ++y) {
        const std::int64_t* pos = &k.positions[std::size_t(y) * std::size_t(k.taps)];
        const std::uint32_t* w = &k.weights[std::size_t(y) * std::size_t(k.taps)];
        const unsigned char* first = mid.data + pos[0];
        for (std::int64_t j = 0; j < elements; ++j)
            a[j] = w[0] * Acc(Load<T>(first + j * e));
        for (int i = 1; i < k.taps; ++i) {
            const unsigned char* s = mid.data + pos[i];
            const Acc wi = w[i];
            for (std::int64_t j = 0; j < elements; ++j)
                a[j] += wi * Acc(Load<T>(s + j * e));
        }
        unsigned char* d = RowData(dst, y);
        for (std::int64_t j = 0; j < elements; ++j)
            Store<T>(d + j * e, T(a[j] >> 16));
    }
}

// Pixels, a size and a layout the kernel can walk: interleaved, or planar with one plane.
bool IsStretchable(const SxImageBuf& img)
{
    return HasData(img) && img.width >= 1 && img.height >= 1 &&
           (img.packing == ePixel || (img.packing == ePlanar && img.channels == 1));
}

} // namespace

unsigned int Stretch(const SxImageBuf& src, SxImageBuf& dst, Interpolation)
{
    if (!IsStretchable(src))
        return InvalidArgument(1);
    if (!IsStretchable(dst) || dst.channels != src.channels || dst.dataType != src.dataType ||
        dst.packing != src.packing)
        return InvalidArgument(2);
    if (src.dataType != eUInt8 && src.dataType != eUInt16)
        return eStatusUnsupported;

    ScopedBuffer mid;
    if (AllocBuffer(mid.get(), dst.width, src.height, src.channels, src.dataType, 0,
                    src.colorBitDepth, src.packing, false, eNoCompression) != eStatusOk)
        return eStatusFailed;
    DispatchType(src.dataType, TypeList<std::uint8_t, std::uint16_t>(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        HorizontalPass<T>(src, mid.get(), MakeKernel(src.width, dst.width, src.channels));
        VerticalPass<T>(mid.get(), dst, MakeKernel(src.height, dst.height, mid.get().stride));
    });
    return 1;
}

} // namespace zv
