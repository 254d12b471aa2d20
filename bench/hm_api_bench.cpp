// Whole-image PIG and PDG (Shannon, distinct sums on) over a 2048 x 2048 random 12-bit grey
// image, as one calculation each: tables, gains and both sums. PDG takes the dense pair table
// when the machine has the memory for it. Counters report pixels per second.
//
// PDG is bound by its kernels: one Shannon kernel of 4096 steps per distinct pair, about 3.7
// million pairs here, each a chain of dependent additions in index order. The pairs are
// spread over the threads (on 8 cores: 13.0 s on one thread, 3.0 s on all).

#include "hm_api/engine/cpuwholeimagecalculator.h"
#include "hm_api/engine/inputdata.h"
#include "hm_api/engine/outputdata.h"

#include "vek_utils/progressinfo.h"
#include "zvcore/buffers/memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace {

constexpr int kSize = 2048;
constexpr int kBits = 12;

zv::SxImageBuf RandomImage(unsigned seed)
{
    zv::SxImageBuf buf;
    zv::AllocBuffer(buf, kSize, kSize, 1, zv::eUInt16, 0, kBits, zv::ePlanar, true,
                    zv::eNoCompression);
    std::mt19937 random(seed);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::uint16_t v = std::uint16_t(random() % (1u << kBits));
            std::memcpy(buf.data + std::size_t(y) * buf.stride + 2 * x, &v, 2);
        }
    return buf;
}

void RunWholeImage(benchmark::State& state, hm::EntropyType type)
{
    QList<zv::SxImageBuf> images{RandomImage(1)};
    if (hm::Calculator::isPDG(type))
        images.append(RandomImage(2));
    zv::SxImageBuf mask;
    zv::AllocBuffer(mask, kSize, kSize, 1, zv::eUInt8, 0, 8, zv::ePlanar, false,
                    zv::eNoCompression);
    std::memset(mask.data, 1, std::size_t(mask.dataSize));

    hm::CalculationParams params;
    params.entType = type;
    params.calcPIE = true;
    params.calcPIED = true;
    hm::CPUWholeImageCalculator calc;
    calc.setControlParams({});
    calc.setCalculationParams(params);
    zv::SxImageInfo info;
    calc.queryOutputFormat(type, images.first(), info);
    zv::SxImageBuf outBuf;
    zv::AllocBuffer(info, outBuf, true);
    hm::OutputData out(outBuf);
    hm::InputData in(images, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    util::ProgressInfo progress;

    for (auto _ : state) {
        if (!calc.doCalculation(&in, &out, params, nullptr, &progress, nullptr))
            state.SkipWithError("calculation failed");
        benchmark::DoNotOptimize(out.PIED(0));
    }
    state.counters["pixels/s"] =
        benchmark::Counter(double(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WholeImagePig(benchmark::State& state) { RunWholeImage(state, hm::ePIG_Gray); }
void BM_WholeImagePdg(benchmark::State& state) { RunWholeImage(state, hm::ePDG_Gray); }

} // namespace

BENCHMARK(BM_WholeImagePig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImagePdg)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
