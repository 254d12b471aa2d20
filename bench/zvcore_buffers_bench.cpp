// Throughput of the main-road buffer operations on a 4000 x 3000 16-bit image, on one
// thread and on all of them. Counters report pixels per second.

#include "zvcore/buffers/bitshift.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/histogram2d.h"
#include "zvcore/buffers/histogramsparse2d.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/retype.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstring>
#include <random>

using namespace zv;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Image {
    Image(int w, int h, int channels, ExImageDataType type, ExPixelPacking packing = ePixel,
          int stride = 0)
    {
        AllocBuffer(buf, w, h, channels, type, stride, 0, packing, true, eNoCompression);
    }
    ~Image() { FreeBuffer(buf); }
    SxImageBuf buf;
};

// 12-bit camera-like content: a smooth ramp with noise.
void FillCamera(SxImageBuf& img, unsigned seed)
{
    std::mt19937 random(seed);
    for (int y = 0; y < img.height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(img.data + std::int64_t(y) * img.stride);
        for (int x = 0; x < img.width; ++x)
            row[x] = std::uint16_t((x + y) % 3000 + random() % 1000);
    }
}

void SetThreads(benchmark::State& state)
{
    omp_set_num_threads(int(state.range(0)));
    state.SetLabel(std::to_string(state.range(0)) + " threads");
}

void Finish(benchmark::State& state)
{
    state.counters["MPix/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CopyRect(benchmark::State& state)
{
    SetThreads(state);
    Image src(kWidth, kHeight, 1, eUInt16);
    Image dst(kWidth + 16, kHeight, 1, eUInt16);
    FillCamera(src.buf, 1);
    for (auto _ : state)
        CopyBuffer(src.buf, QRect(0, 0, kWidth, kHeight), dst.buf, QPoint(8, 0), true);
    Finish(state);
}

void BM_MosaicSplit(benchmark::State& state)
{
    SetThreads(state);
    Image raw(kWidth, kHeight, 1, eUInt16);
    Image planes(kWidth / 2, kHeight / 2, 4, eUInt16, ePlanar);
    FillCamera(raw.buf, 2);
    for (auto _ : state)
        ConvertRawToPlanarRaw(raw.buf, QRect(0, 0, kWidth, kHeight), eRGGB, planes.buf);
    Finish(state);
}

void BM_ShiftAndRetype(benchmark::State& state)
{
    SetThreads(state);
    Image img(kWidth, kHeight, 1, eUInt16);
    Image bytes(kWidth, kHeight, 1, eUInt8);
    FillCamera(img.buf, 3);
    for (auto _ : state) {
        img.buf.colorBitDepth = 12;
        ShiftBits(img.buf, -4);
        RetypeUToU(img.buf, bytes.buf);
    }
    Finish(state);
}

// Joint histograms are filled on one thread; the thread count does not matter here.
void BM_JointHistogramSparse(benchmark::State& state)
{
    SetThreads(state);
    Image a(kWidth, kHeight, 1, eUInt16);
    Image b(kWidth, kHeight, 1, eUInt16);
    FillCamera(a.buf, 4);
    FillCamera(b.buf, 5);
    for (auto _ : state) {
        CxImageHistogramSparse2D h(1, 4096);
        for (int y = 0; y < kHeight; ++y) {
            auto* ra =
                reinterpret_cast<const std::uint16_t*>(a.buf.data + std::int64_t(y) * a.buf.stride);
            auto* rb =
                reinterpret_cast<const std::uint16_t*>(b.buf.data + std::int64_t(y) * b.buf.stride);
            for (int x = 0; x < kWidth; ++x)
                h.inc(0, rb[x], ra[x]);
        }
        QList<CxImageHistogramSparse2D::Item> items;
        h.items(0, items);
        benchmark::DoNotOptimize(items.size());
    }
    Finish(state);
}

void BM_JointHistogramDense(benchmark::State& state)
{
    SetThreads(state);
    Image a(kWidth, kHeight, 1, eUInt16);
    Image b(kWidth, kHeight, 1, eUInt16);
    FillCamera(a.buf, 4);
    FillCamera(b.buf, 5);
    CxImageHistogram2D h;
    for (auto _ : state) {
        h.init(1, 4096);
        int** plane = h[0];
        for (int y = 0; y < kHeight; ++y) {
            auto* ra =
                reinterpret_cast<const std::uint16_t*>(a.buf.data + std::int64_t(y) * a.buf.stride);
            auto* rb =
                reinterpret_cast<const std::uint16_t*>(b.buf.data + std::int64_t(y) * b.buf.stride);
            for (int x = 0; x < kWidth; ++x)
                ++plane[rb[x]][ra[x]];
        }
        benchmark::DoNotOptimize(plane[0][0]);
    }
    Finish(state);
}

void ThreadArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)->Arg(omp_get_num_procs())->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(BM_CopyRect)->Apply(ThreadArgs);
BENCHMARK(BM_MosaicSplit)->Apply(ThreadArgs);
BENCHMARK(BM_ShiftAndRetype)->Apply(ThreadArgs);
BENCHMARK(BM_JointHistogramSparse)->Apply(ThreadArgs);
BENCHMARK(BM_JointHistogramDense)->Apply(ThreadArgs);

BENCHMARK_MAIN();
