// Whole-image PIG and PDG (Shannon, distinct sums on) over a 2048 x 2048 random 12-bit grey
// image, as one calculation each: tables, gains and both sums. PDG takes the dense pair table
// when the machine has the memory for it. Counters report pixels per second.
//
// PDG is bound by its kernels: one Shannon kernel of 4096 steps per distinct pair, about 3.7
// million pairs here, each a chain of dependent additions in index order. The pairs are
// spread over the threads (on 8 cores: 13.0 s on one thread, 3.0 s on all).
//
// BM_WholeImagePdgModes runs PDG on smaller random images (side, bits) with the pair table
// forced dense (1) or the pair map forced (0), to show where the dense table pays; the
// figures behind the calculator's size rule are recorded beside it.

#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator_p.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"

#include "vek_utils/progressinfo.h"
#include "zvcore/buffers/memory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

constexpr int kSize = 2048;
constexpr int kBits = 12;

// 8-bit samples up to 8 bits, else 16-bit.
zv::SxImageBuf RandomImage(unsigned seed, int size, int bits)
{
    zv::SxImageBuf buf;
    const bool wide = bits > 8;
    zv::AllocBuffer(buf, size, size, 1, wide ? zv::eUInt16 : zv::eUInt8, 0, bits, zv::ePlanar, true,
                    zv::eNoCompression);
    std::mt19937 random(seed);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const std::uint16_t v = std::uint16_t(random() % (1u << bits));
            unsigned char* row = buf.data + std::size_t(y) * buf.stride;
            if (wide)
                std::memcpy(row + 2 * x, &v, 2);
            else
                row[x] = std::uint8_t(v);
        }
    return buf;
}

void RunWholeImage(benchmark::State& state, hm::EntropyType type, int size, int bits)
{
    QList<zv::SxImageBuf> images{RandomImage(1, size, bits)};
    if (hm::Calculator::isPDG(type))
        images.append(RandomImage(2, size, bits));
    zv::SxImageBuf mask;
    zv::AllocBuffer(mask, size, size, 1, zv::eUInt8, 0, 8, zv::ePlanar, false, zv::eNoCompression);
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
        benchmark::Counter(double(size) * size, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WholeImagePig(benchmark::State& state)
{
    RunWholeImage(state, hm::ePIG_Gray, kSize, kBits);
}
void BM_WholeImagePdg(benchmark::State& state)
{
    RunWholeImage(state, hm::ePDG_Gray, kSize, kBits);
}

std::uint64_t NoRam() { return 0; }
std::uint64_t PlentyOfRam() { return std::uint64_t(1) << 40; }

void BM_WholeImagePdgModes(benchmark::State& state)
{
    const bool dense = state.range(2) != 0;
    hm::detail::SetAvailableRamProbe(dense ? &PlentyOfRam : &NoRam);
    hm::detail::SetDenseCellsPerPixel(std::uint64_t(1) << 32);
    RunWholeImage(state, hm::ePDG_Gray, int(state.range(0)), int(state.range(1)));
    hm::detail::SetDenseCellsPerPixel(0);
    hm::detail::SetAvailableRamProbe(nullptr);
}

} // namespace

BENCHMARK(BM_WholeImagePig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImagePdg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeImagePdgModes)
    ->ArgsProduct({{32, 64, 128, 256}, {8, 10}, {1, 0}})
    ->ArgsProduct({{512, 724, 1024}, {12}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
