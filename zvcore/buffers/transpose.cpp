#include "zvcore/buffers/transpose.h"
#include "zvcore/buffers/opframe_p.h"

#include <algorithm>
#include <type_traits>

namespace zv {

using namespace frame;

namespace {

// Pixels of n samples: a worker for sample type T and Fixed samples per pixel, Fixed 0
// meaning n, so that mono images get their count at compile time.
template <class T, int Fixed> struct PixelOf {
    explicit PixelOf(int n) : samples(Fixed > 0 ? Fixed : n) {}
    int samples;
    std::int64_t bytes() const { return std::int64_t(samples) * std::int64_t(sizeof(T)); }
    void copy(unsigned char* d, const unsigned char* s) const
    {
        for (int c = 0; c < samples; ++c)
            Store<T>(d + c * sizeof(T), Load<T>(s + c * sizeof(T)));
    }
    void swap(unsigned char* a, unsigned char* b) const
    {
        for (int c = 0; c < samples; ++c) {
            const T v = Load<T>(a + c * sizeof(T));
            Store<T>(a + c * sizeof(T), Load<T>(b + c * sizeof(T)));
            Store<T>(b + c * sizeof(T), v);
        }
    }
};

// Calls f(PixelOf<...>) for samples of `bytes` bytes, n per pixel.
template <class F> bool DispatchPixel(int bytes, int n, F&& f)
{
    return DispatchSampleSize<1, 2, 4, 8, 16>(bytes, [&](auto tag) {
        using T = typename decltype(tag)::type;
        if (n == 1)
            f(PixelOf<T, 1>(n));
        else
            f(PixelOf<T, 0>(n));
    });
}

// Source rows go in bands of kBand to the threads; inside a band, kBand columns at a time,
// so that the written destination rows stay in cache.
constexpr int kBand = 32;

template <class Pixel>
void TransposeGrid(const SampleRows& src, const SampleRows& dst, int width, const Pixel& pixel)
{
    const std::int64_t p = pixel.bytes();
    parallel::ForRows((src.rows + kBand - 1) / kBand, [&](int band) {
        const int y0 = band * kBand;
        const int y1 = std::min(src.rows, y0 + kBand);
        for (int x0 = 0; x0 < width; x0 += kBand) {
            const int x1 = std::min(width, x0 + kBand);
            for (int y = y0; y < y1; ++y) {
                const unsigned char* s = src.row(y);
                for (int x = x0; x < x1; ++x)
                    pixel.copy(dst.row(x) + y * p, s + x * p);
            }
        }
    });
}

template <class Pixel> void MirrorGrid(const SampleRows& img, int width, const Pixel& pixel)
{
    const std::int64_t p = pixel.bytes();
    parallel::ForRows(img.rows, [&](int y) {
        unsigned char* row = img.row(y);
        for (int i = 0; i < width / 2; ++i)
            pixel.swap(row + i * p, row + std::int64_t(width - 1 - i) * p);
    });
}

} // namespace

unsigned int Transpose(const SxImageBuf& src, SxImageBuf& dst)
{
    if (!HasData(src))
        return InvalidArgument(1);
    if (!HasData(dst) || !SamePixelFormat(src, dst) || dst.width != src.height ||
        dst.height != src.width)
        return InvalidArgument(2);
    if (src.packing != ePixel && src.packing != ePlanar)
        return eStatusUnsupported;

    const int perPixel = src.packing == ePlanar ? 1 : src.channels;
    const bool handled =
        DispatchPixel(DataTypeSampleSize(src.dataType), perPixel, [&](const auto& pixel) {
            for (int g = 0; g < GridCount(src); ++g)
                TransposeGrid(Grid(src, g), Grid(dst, g), src.width, pixel);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

unsigned int ReverseColOrder(SxImageBuf& img)
{
    if (!HasData(img))
        return InvalidArgument(1);
    if (img.packing != ePixel && img.packing != ePlanar)
        return eStatusUnsupported;
    // Pixels of several samples move with every type; single samples up to complex only.
    const bool severalSamples = img.packing == ePixel && img.channels != 1;
    const ExImageDataType last = severalSamples ? eUInt64 : eComplex;
    if (img.dataType < eInt8 || img.dataType > last)
        return eStatusUnsupported;

    const int perPixel = severalSamples ? img.channels : 1;
    const bool handled =
        DispatchPixel(DataTypeSampleSize(img.dataType), perPixel, [&](const auto& pixel) {
            for (int g = 0; g < GridCount(img); ++g)
                MirrorGrid(Grid(img, g), img.width, pixel);
        });
    return handled ? eStatusOk : eStatusUnsupported;
}

} // namespace zv
