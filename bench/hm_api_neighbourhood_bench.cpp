// Rectangle (15 x 15), cross and ellipse (a = 7, b = 5, phi = 0) PIG, Shannon base 2, over
// the 512 x 512 "camera" photograph of python3-skimage tiled to 2048 x 2048, as one
// calculation each (tables, gains, PIE and, when on, PIED). 8-bit samples as stored; 12-bit
// ones as sample << 4 plus a small fixed dither, so that the 4096 levels are spread.
//
// The fast path runs on one thread and on all of them; the straightforward path (one thread,
// kernels over every level) is there to show the speed-up. At 12 bits the straightforward
// path runs on the top-left 512 x 512 tile only, as it would take minutes on the whole
// image, and the fast path runs there on one thread as well: the cross of a pixel spans the
// whole image, so only runs on the same tile compare. The pixels/s counters count output
// pixels per second of wall time.
//
// The first/later pairs time, at 8 bits on the fast path, the first calculation of a fresh
// calculator (it builds its tables) against a later one of the same calculator (tables kept).
//
// 16 bits (sample << 8 plus the dither) run the rectangle on the fast path without PIED (a
// key would hash 256 kB per pixel), and the cross on the small tile. The width pairs time the
// rectangle and the ellipse at 8 bits on 4000 x 4000 and 4096 x 4096 pixels: rows 4096 bytes
// apart should cost no more per pixel than others.

#include "bench/greypig.h"
#include "hm_api/engine/calculators/cpucalculatorhistogram_p.h"
#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpuellipsecalculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/engine/params/parameterkeys.h"

#include "vek_utils/progressinfo.h"
#include "zvcore/buffers/memory.h"

#include <QImage>

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const kCameraPath = "/usr/lib/python3/dist-packages/skimage/data/camera.png";
constexpr int kSize = 2048;
constexpr int kSmall = 512;

enum Shape { kRectangle, kCross, kEllipse };
enum Path { kFast, kStraightforward };
// Which calculation of a calculator is timed: the first one of a calculator made for the
// benchmark, the first one of a fresh calculator at every iteration, or a later one.
enum Call { kOnly, kFirst, kLater };

// The photograph as 8-bit grey levels, loaded once; null when the file cannot be read.
const QImage& Camera()
{
    static const QImage camera = [] {
        QImage image(QString::fromLatin1(kCameraPath));
        return image.isNull() ? image : image.convertToFormat(QImage::Format_Grayscale8);
    }();
    return camera;
}

// The photograph tiled to size x size, at 8 or 12 bits.
zv::SxImageBuf Tiled(int size, int bits)
{
    const QImage& camera = Camera();
    zv::SxImageBuf buf;
    zv::AllocBuffer(buf, size, size, 1, bits <= 8 ? zv::eUInt8 : zv::eUInt16, 0, bits, zv::ePlanar,
                    false, zv::eNoCompression);
    for (int y = 0; y < size; ++y) {
        const uchar* src = camera.constScanLine(y % camera.height());
        unsigned char* row = buf.data + std::size_t(y) * buf.stride;
        for (int x = 0; x < size; ++x) {
            const unsigned v = src[x % camera.width()];
            if (bits <= 8) {
                row[x] = std::uint8_t(v);
            } else {
                const int shift = bits - 8;
                const unsigned dither = unsigned(x * 7 + y * 13) & ((1u << shift) - 1);
                const std::uint16_t w = std::uint16_t((unsigned(v) << shift) | dither);
                std::memcpy(row + 2 * x, &w, 2);
            }
        }
    }
    return buf;
}

std::unique_ptr<hm::CPUCalculatorHistogram> MakeCalculator(Shape shape)
{
    QMap<QString, QVariant> control;
    std::unique_ptr<hm::CPUCalculatorHistogram> calc;
    switch (shape) {
    case kRectangle:
        calc = std::make_unique<hm::CPURectangleCalculator>();
        control[hm::param::kHalfWidth] = 7;
        control[hm::param::kHalfHeight] = 7;
        break;
    case kCross:
        calc = std::make_unique<hm::CPUCrossCalculator>();
        break;
    case kEllipse:
        calc = std::make_unique<hm::CPUEllipseCalculator>();
        control[hm::param::kHalfAxisA] = 7;
        control[hm::param::kHalfAxisB] = 5;
        control[hm::param::kPhi] = 0.0;
        break;
    }
    calc->setControlParams(control);
    return calc;
}

void RunNeighbourhood(benchmark::State& state, Shape shape, int bits, bool pied, int threads,
                      Path path, int size, Call call)
{
    if (Camera().isNull()) {
        state.SkipWithError("cannot read /usr/lib/python3/dist-packages/skimage/data/camera.png "
                            "(Debian package python3-skimage)");
        return;
    }
    QList<zv::SxImageBuf> images{Tiled(size, bits)};
    const zv::SxImageBuf mask = bench::FullMask(size, size);
    const hm::CalculationParams params = bench::GreyPigParams(pied);
    std::unique_ptr<hm::CPUCalculatorHistogram> calc = MakeCalculator(shape);
    hm::detail::UseStraightforwardPath(*calc, path == kStraightforward);
    zv::SxImageInfo info;
    calc->setCalculationParams(params);
    calc->queryOutputFormat(params.entType, images.first(), info);
    zv::SxImageBuf outBuf;
    zv::AllocBuffer(info, outBuf, true);
    hm::OutputData out(outBuf);
    hm::InputData in(images, mask, hm::eImageRGBOrGray, zv::eBayerNone);
    util::ProgressInfo progress;

    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    if (call == kLater && !calc->doCalculation(&in, &out, params, nullptr, &progress, nullptr))
        state.SkipWithError("calculation failed");
    for (auto _ : state) {
        if (call == kFirst) {
            state.PauseTiming();
            calc = MakeCalculator(shape);
            calc->setCalculationParams(params);
            state.ResumeTiming();
        }
        if (!calc->doCalculation(&in, &out, params, nullptr, &progress, nullptr))
            state.SkipWithError("calculation failed");
        benchmark::DoNotOptimize(out.PIE(0));
    }
    omp_set_num_threads(previous);
    state.counters["side"] = size;
    state.counters["pixels/s"] = benchmark::Counter(double(info.width) * info.height,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<int> threadCounts{1};
    if (omp_get_num_procs() > 1)
        threadCounts.push_back(omp_get_num_procs());
    const char* const shapes[] = {"Rectangle15x15", "Cross", "Ellipse7x5"};
    const auto add = [&](Shape shape, int bits, bool pied, Path path, int threads, int size) {
        const std::string name =
            std::string(shapes[shape]) + "/" + std::to_string(bits) + "bit/" +
            (pied ? "PIED" : "noPIED") + "/" + (path == kFast ? "fast" : "straightforward") +
            "/side:" + std::to_string(size) + "/threads:" + std::to_string(threads);
        benchmark::internal::Benchmark* b =
            benchmark::RegisterBenchmark(name.c_str(), RunNeighbourhood, shape, bits, pied, threads,
                                         path, size, kOnly)
                ->Iterations(1)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        // Other work on a shared machine only ever adds time: the fastest of three runs of
        // the fast path is its time.
        if (path == kFast)
            b->Repetitions(3)
                ->ComputeStatistics("min",
                                    [](const std::vector<double>& v) {
                                        return *std::min_element(v.begin(), v.end());
                                    })
                ->ReportAggregatesOnly(true);
    };
    const auto addFirstAndLater = [&](Shape shape, int threads) {
        for (const Call call : {kFirst, kLater}) {
            const std::string name = std::string(shapes[shape]) + "/8bit/noPIED/fast/" +
                                     (call == kFirst ? "first" : "later") +
                                     "/side:" + std::to_string(kSize) +
                                     "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), RunNeighbourhood, shape, 8, false, threads,
                                         kFast, kSize, call)
                ->Iterations(3)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    };
    for (Shape shape : {kRectangle, kCross, kEllipse})
        for (int bits : {8, 12})
            for (bool pied : {false, true}) {
                for (int threads : threadCounts)
                    add(shape, bits, pied, kFast, threads, kSize);
                if (bits > 8)
                    add(shape, bits, pied, kFast, 1, kSmall);
                add(shape, bits, pied, kStraightforward, 1, bits > 8 ? kSmall : kSize);
            }
    for (int threads : threadCounts) {
        add(kRectangle, 16, false, kFast, threads, kSize);
        add(kCross, 16, false, kFast, threads, kSmall);
    }
    for (Shape shape : {kRectangle, kCross, kEllipse})
        for (int threads : threadCounts)
            addFirstAndLater(shape, threads);
    for (Shape shape : {kRectangle, kEllipse})
        for (int threads : threadCounts)
            for (int side : {4000, 4096})
                add(shape, 8, false, kFast, threads, side);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
