// The chamfer distance of a 4000 x 3000 mask on one thread, for every weight mask; beside it,
// bench/chamfer_peers.py times scipy's chessboard and taxicab transforms of the same mask.
// Both draw the set pixels by one rule: (7919 x + 104729 y) mod 997 == 0, about one in a
// thousand.
//
// Measured on a shared 8-core machine (load 12-16), best of 3 and 5 runs: masks 0-4 took 124,
// 145, 207, 268 and 612 ms; scipy's chessboard transform 151-176 ms, taxicab 119-133 ms. The
// first version tested every target against all four sides and took 182, 180, 330, 497 and
// 1222 ms; dropping the rows outside the image once per row and the column test away from the
// sides made the difference.

#include "zvimproc/operations/chamferdistance.h"

#include "zvcore/buffers/memory.h"

#include <benchmark/benchmark.h>

#include <omp.h>

using namespace zv;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Images {
    Images()
    {
        AllocBuffer(mask, kWidth, kHeight, 1, eUInt8, 0, 8, ePixel, true, eNoCompression);
        AllocBuffer(distance, kWidth, kHeight, 1, eDouble, 0, 64, ePixel, true, eNoCompression);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                mask.data[std::int64_t(y) * mask.stride + x] =
                    (7919LL * x + 104729LL * y) % 997 == 0 ? 1 : 0;
    }
    ~Images()
    {
        FreeBuffer(mask);
        FreeBuffer(distance);
    }
    SxImageBuf mask;
    SxImageBuf distance;
};

void BM_ChamferOneThread(benchmark::State& state)
{
    static Images images;
    omp_set_num_threads(1);
    const ExChamferMask mask = ExChamferMask(state.range(0));
    for (auto _ : state) {
        const unsigned int status = ChamferDistance(images.mask, images.distance, mask);
        benchmark::DoNotOptimize(status);
    }
    state.counters["Mpixel/s"] = benchmark::Counter(double(kWidth) * kHeight * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ChamferOneThread)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
