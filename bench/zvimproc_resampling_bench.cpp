// Resampling and demosaicing of camera-sized 16-bit images on one thread (run it with
// OMP_NUM_THREADS=1; resampling_peers.py does, and times skimage and OpenCV beside it).
//
// Stretch: 2000 x 1500 <-> 4000 x 3000, one channel. Demosaic: a 4000 x 3000 RGGB mosaic,
// read from resampling_mosaic.raw beside the program when resampling_peers.py has written it
// (astronaut resized), else a synthetic pattern; the work buffer is made once, as a stream
// of frames would use it.
//
// The vertical pass sums whole rows into a row of accumulators, tap after tap, which the
// compiler vectorises; 32-bit accumulators hold every sum of both sample widths exactly.

#include "zvimproc/operations/demosaicing.h"
#include "zvimproc/operations/resampling.h"

#include "zvcore/buffers/memory.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstring>

using namespace zv;

namespace {

struct Image {
    Image(int width, int height, int channels)
    {
        AllocBuffer(buf, width, height, channels, eUInt16, 0, 16, ePixel, false, eNoCompression);
    }
    ~Image() { FreeBuffer(buf); }
    SxImageBuf buf;
};

void Pattern(SxImageBuf& img)
{
    for (int y = 0; y < img.height; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(img.data + std::int64_t(y) * img.stride);
        for (int x = 0; x < img.width * img.channels; ++x)
            row[x] = std::uint16_t((x * 37 + y * 101) & 0xFFFF);
    }
}

// The mosaic the peers script wrote (packed rows), or the pattern.
void LoadMosaic(SxImageBuf& img, const char* argv0)
{
    QFile file(QString::fromLocal8Bit(argv0).section(QLatin1Char('/'), 0, -2) +
               QStringLiteral("/resampling_mosaic.raw"));
    const std::int64_t row = std::int64_t(img.width) * 2;
    if (!file.open(QIODevice::ReadOnly) || file.size() != row * img.height) {
        Pattern(img);
        return;
    }
    for (int y = 0; y < img.height; ++y)
        file.read(reinterpret_cast<char*>(img.data) + std::int64_t(y) * img.stride, row);
}

const char* g_argv0 = "";

void BM_Stretch(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const int dw = int(state.range(2)), dh = int(state.range(3));
    Image src(w, h, 1), dst(dw, dh, 1);
    Pattern(src.buf);
    // The first call also pays for the destination's first touch.
    Stretch(src.buf, dst.buf, eLinearInterpolation);
    for (auto _ : state)
        benchmark::DoNotOptimize(Stretch(src.buf, dst.buf, eLinearInterpolation));
    state.counters["Mpx/s"] =
        benchmark::Counter(double(dw) * dh * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Stretch)
    ->Args({2000, 1500, 4000, 3000})
    ->Args({4000, 3000, 2000, 1500})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Demosaic(benchmark::State& state)
{
    Image src(4000, 3000, 1), dst(4000, 3000, 3);
    src.buf.bayerGrid = eRGGB;
    LoadMosaic(src.buf, g_argv0);
    void* work = DemosaicAllocBuffer(src.buf);
    // The first frame also pays for the first touch of the work buffer and the destination
    // (1.4 s against 0.14 s for the later ones on a loaded machine).
    Demosaic(src.buf, dst.buf, work);
    for (auto _ : state)
        benchmark::DoNotOptimize(Demosaic(src.buf, dst.buf, work));
    DemosaicFreeBuffer(work);
    state.counters["Mpx/s"] =
        benchmark::Counter(12.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Demosaic)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    g_argv0 = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
