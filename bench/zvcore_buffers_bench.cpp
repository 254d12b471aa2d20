// Throughput of the main-road buffer operations on a 4000 x 3000 16-bit image, on one
// thread and on all of them. Counters report pixels per second.

#include "zvcore/buffers/bitshift.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/histogram2d.h"
#include "zvcore/buffers/histogramsparse2d.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/mosaic.h"
#include "zvcore/buffers/packing.h"
#include "zvcore/buffers/retype.h"
#include "zvcore/buffers/transpose.h"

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

// The next frame of a sequence: the same scene with a little new noise. amplitude 1000 makes
// the two frames independent, the worst case for a sparse joint histogram.
void FillNextFrame(const SxImageBuf& previous, SxImageBuf& img, unsigned amplitude)
{
    std::mt19937 random(11);
    for (int y = 0; y < img.height; ++y) {
        auto* in = reinterpret_cast<const std::uint16_t*>(previous.data +
                                                          std::int64_t(y) * previous.stride);
        auto* out = reinterpret_cast<std::uint16_t*>(img.data + std::int64_t(y) * img.stride);
        for (int x = 0; x < img.width; ++x)
            out[x] = amplitude >= 1000 ? std::uint16_t((x + y) % 3000 + random() % 1000)
                                       : std::uint16_t(in[x] + random() % amplitude);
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

// A 3-channel 16-bit image split into planes and joined again.
void BM_PackingRoundTrip(benchmark::State& state)
{
    SetThreads(state);
    Image rgb(kWidth, kHeight, 3, eUInt16);
    Image planes(kWidth, kHeight, 3, eUInt16, ePlanar);
    for (int p = 0; p < 3; ++p) {
        SxImageBuf plane = planes.buf;
        plane.channels = 1;
        plane.data += std::int64_t(p) * kHeight * planes.buf.stride;
        FillCamera(plane, unsigned(5 + p));
    }
    for (auto _ : state) {
        ConvertPlanarToRGB(planes.buf, rgb.buf);
        ConvertRGBToPlanar(rgb.buf, planes.buf);
    }
    Finish(state);
}

// Source rows are transposed in bands of 32 rows and 32 columns, so that the destination
// rows written by one band stay in cache: 37 ms on one thread, against 44 ms row by row.
void BM_Transpose(benchmark::State& state)
{
    SetThreads(state);
    Image src(kWidth, kHeight, 1, eUInt16);
    Image dst(kHeight, kWidth, 1, eUInt16);
    FillCamera(src.buf, 8);
    for (auto _ : state)
        Transpose(src.buf, dst.buf);
    Finish(state);
}

// Two frames of a sequence and a visit of every pixel's value pair (second, first).
struct FramePair {
    explicit FramePair(benchmark::State& state)
    {
        FillCamera(a.buf, 4);
        FillNextFrame(a.buf, b.buf, unsigned(state.range(0)));
        state.SetLabel("frame noise " + std::to_string(state.range(0)));
    }
    template <class F> void forEachPair(F&& f) const
    {
        for (int y = 0; y < kHeight; ++y) {
            const auto* ra =
                reinterpret_cast<const std::uint16_t*>(a.buf.data + std::int64_t(y) * a.buf.stride);
            const auto* rb =
                reinterpret_cast<const std::uint16_t*>(b.buf.data + std::int64_t(y) * b.buf.stride);
            for (int x = 0; x < kWidth; ++x)
                f(rb[x], ra[x]);
        }
    }
    Image a{kWidth, kHeight, 1, eUInt16};
    Image b{kWidth, kHeight, 1, eUInt16};
};

// Joint histograms are filled on one thread, so these run once. Consecutive frames
// (noise 16) fill about 64 thousand cells; independent ones (noise 1000) about 4.9 million.
// Counting the independent pair took 12 s with a node-based hash map per row and 1.4 s with
// open addressing; listing its cells adds about 1 s.
void BM_JointHistogramSparse(benchmark::State& state)
{
    const FramePair frames(state);
    for (auto _ : state) {
        CxImageHistogramSparse2D h(1, 4096);
        frames.forEachPair([&](int row, int col) { h.inc(0, row, col); });
        QList<CxImageHistogramSparse2D::Item> items;
        h.items(0, items);
        benchmark::DoNotOptimize(items.size());
    }
    Finish(state);
}

void BM_JointHistogramDense(benchmark::State& state)
{
    const FramePair frames(state);
    CxImageHistogram2D h;
    for (auto _ : state) {
        h.init(1, 4096);
        int** plane = h[0];
        frames.forEachPair([&](int row, int col) { ++plane[row][col]; });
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
BENCHMARK(BM_PackingRoundTrip)->Apply(ThreadArgs);
BENCHMARK(BM_Transpose)->Apply(ThreadArgs);
BENCHMARK(BM_JointHistogramSparse)->Arg(16)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JointHistogramDense)->Arg(16)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
