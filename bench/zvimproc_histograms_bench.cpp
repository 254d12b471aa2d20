// Masked rectangle histograms as the rectangle calculator counts them: one rectangle per
// output pixel over a 1000 x 1000 image. Counters report rectangles per second.
//
// Samples beyond the histogram's levels are caught inside the counting pass and taken back
// on refusal. A separate checking pass before counting made 12-bit images (the only ones
// whose values can exceed the levels) half as fast: 15 x 15 rectangles ran at 423k/s
// against 864k/s for 8 and 16 bits; in one pass all three ran at about 860k/s, and with
// the pixel step worked out once per call instead of per pixel at about 1.5M/s.

#include "zvimproc/histograms/histogram_masked.h"

#include "zvcore/buffers/memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

using namespace zv;

namespace {

constexpr int kSize = 1000;

struct Image {
    Image(int channels, ExImageDataType type, int bits)
    {
        AllocBuffer(buf, kSize, kSize, channels, type, 0, bits, ePixel, true, eNoCompression);
    }
    ~Image() { FreeBuffer(buf); }
    SxImageBuf buf;
};

void FillRandom(SxImageBuf& img, unsigned levels)
{
    std::mt19937 random(5);
    const int e = img.dataType == eUInt8 ? 1 : 2;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width * img.channels; ++x) {
            const std::uint16_t v = std::uint16_t(random() % levels);
            std::memcpy(img.data + std::int64_t(y) * img.stride + x * e, &v, std::size_t(e));
        }
}

// The one-channel rectangle form over `side` x `side` rectangles placed row by row.
void BM_RectangleOneChannel(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const int side = int(state.range(1));
    Image img(1, bits <= 8 ? eUInt8 : eUInt16, bits);
    Image mask(1, eUInt8, 8);
    FillRandom(img.buf, 1u << bits);
    std::memset(mask.buf.data, 1, std::size_t(mask.buf.stride) * kSize);
    CxImageHistogram hist;
    hist.init(1, 1 << bits, 4);
    int x = 0, y = 0, count = 0;
    for (auto _ : state) {
        HistogramMasked(img.buf, mask.buf, QRect(x, y, side, side), 0, hist, 0, count);
        if (++x + side > kSize) {
            x = 0;
            y = (y + 1) % (kSize - side);
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["rect/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole-image form over a three-channel image.
void BM_WholeImage(benchmark::State& state)
{
    const int bits = int(state.range(0));
    Image img(3, bits <= 8 ? eUInt8 : eUInt16, bits);
    Image mask(1, eUInt8, 8);
    FillRandom(img.buf, 1u << bits);
    FillRandom(mask.buf, 2);
    CxImageHistogram hist;
    hist.init(3, 1 << bits, 0);
    for (auto _ : state)
        HistogramMasked(img.buf, mask.buf, hist);
    state.counters["MPix/s"] = benchmark::Counter(double(kSize) * kSize * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_RectangleOneChannel)->Args({8, 15})->Args({12, 15})->Args({16, 15})->Args({12, 41});
BENCHMARK(BM_WholeImage)->Arg(8)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
