// The median filter on camera resized to 4000 x 3000, in 16 and 12 bits, at radii 1, 7 and
// 25, on one thread and on all, with a buffer prepared once. The pictures come from
// median_peers.py, which also times scipy, skimage and OpenCV on them: run it first; the
// folder is QUILLAINE_MEDIAN_IMAGES, else "median-images" in the working folder.
// Counters: megapixels per second and the prepared buffer's size in MiB.

#include "zvimproc/operations/median.h"
#include "zvimproc/operations/median_p.h"

#include "zvcore/buffers/memory.h"

#include <benchmark/benchmark.h>

#include <omp.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace zv;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

std::string Folder()
{
    const char* folder = std::getenv("QUILLAINE_MEDIAN_IMAGES");
    return folder ? folder : "median-images";
}

struct Picture {
    explicit Picture(int bits)
    {
        AllocBuffer(src, kWidth, kHeight, 1, eUInt16, 0, bits, ePixel, false, eNoCompression);
        AllocBuffer(dst, kWidth, kHeight, 1, eUInt16, 0, bits, ePixel, false, eNoCompression);
        std::ifstream in(Folder() + "/camera" + std::to_string(bits) + ".raw", std::ios::binary);
        for (int y = 0; y < kHeight && in; ++y)
            in.read(reinterpret_cast<char*>(src.data) + std::int64_t(y) * src.stride,
                    std::streamsize(kWidth) * 2);
        loaded = bool(in);
    }
    ~Picture()
    {
        FreeBuffer(src);
        FreeBuffer(dst);
    }
    SxImageBuf src;
    SxImageBuf dst;
    bool loaded = false;
};

// Arguments: bits, radius, threads (0: all).
void BM_Median(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const int radius = int(state.range(1));
    const int threads = state.range(2) ? int(state.range(2)) : omp_get_num_procs();
    Picture picture(bits);
    if (!picture.loaded) {
        state.SkipWithError("no picture: run bench/median_peers.py first");
        return;
    }
    omp_set_num_threads(threads);
    void* buffer = nullptr;
    if (MedianAllocBuffer(picture.src, radius, &buffer) != 0) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        if (Median(picture.src, picture.dst, radius, buffer) != 0)
            state.SkipWithError("median failed");
        benchmark::ClobberMemory();
    }
    const auto* handle = static_cast<const improc::MedianHandle*>(buffer);
    state.counters["threads"] = threads;
    state.counters["stripes"] = handle->record->stripeCount;
    state.counters["buffer_MiB"] = double(handle->record->bytes) / (1024.0 * 1024.0);
    state.counters["Mpx/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6,
                                                 benchmark::Counter::kIsIterationInvariantRate);
    MedianFreeBuffer(buffer);
    omp_set_num_threads(omp_get_num_procs());
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (const int bits : {16, 12})
        for (const int radius : {1, 7, 25})
            for (const int threads : {1, 0})
                b->Args({bits, radius, threads});
}

} // namespace

BENCHMARK(BM_Median)->Apply(Arguments)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
