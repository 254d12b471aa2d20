// Display conversion of 2048 x 2048 frames, alone and inside a running pipe (source -> view
// convertor -> one or two views). The inputs are skimage's camera and astronaut, tiled, as
// pipeline_bench_images.py writes them into pipeline_images/ beside this program; without
// them a deterministic synthetic pattern of the same kinds stands in (the label says which).

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/pipeline/convertors/viewdataconvertor.h"
#include "zvcore/pipeline/pipe/dataconsumer.h"
#include "zvcore/pipeline/pipe/dataeater.h"
#include "zvcore/pipeline/pipe/pipe.h"
#include "zvcore/pipeline/sources/staticimagesource.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>

#include <cstring>
#include <memory>
#include <string>

using namespace zv;

namespace {

// Every frame is a square of this side; a raw input file is used only if its size matches kSize
// rows of that width exactly.
constexpr int kSize = 2048;

// These values are used as benchmark arguments and also index the file names in FillInput, so the
// order here must match that array.
enum ExInput { eGrey8 = 0, eRggb12 = 1, eRgb8 = 2 };

QString g_imageFolder;

// Fills buf from the raw file, or with the synthetic pattern when there is none.
bool FillInput(ExInput input, SxImageBuf& buf)
{
    const char* names[] = {"camera_2048.u8", "astronaut_rggb12_2048.u16", "astronaut_2048.rgb8"};
    // This is the row length without padding; the file is read row by row into buf at its stride,
    // so any padding in the buffer is skipped.
    const std::int64_t rowBytes =
        std::int64_t(kSize) * buf.channels * DataTypeSampleSize(buf.dataType);
    QFile file(g_imageFolder + QLatin1Char('/') + QLatin1String(names[input]));
    // A missing file, or one of any other size, falls back to the synthetic pattern rather than
    // reading a partial image.
    if (file.open(QIODevice::ReadOnly) && file.size() == rowBytes * kSize) {
        for (int y = 0; y < kSize; ++y)
            file.read(reinterpret_cast<char*>(buf.data) + std::int64_t(y) * buf.stride, rowBytes);
        return true;
    }
    // The pattern is 7x + 13y + (x XOR y); x counts interleaved samples, not pixels. For example,
    // x = 3, y = 1 gives 21 + 13 + 2 = 36.
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize * buf.channels; ++x) {
            const std::uint32_t v = std::uint32_t(x * 7 + y * 13 + (x ^ y));
            // The 12-bit mosaic keeps the pattern modulo 4096 so every value fits in 12 bits; the
            // 8-bit kinds keep its low byte.
            if (input == eRggb12)
                reinterpret_cast<std::uint16_t*>(buf.data + std::int64_t(y) * buf.stride)[x] =
                    std::uint16_t(v % 4096);
            else
                buf.data[std::int64_t(y) * buf.stride + x] = std::uint8_t(v);
        }
    // False tells the caller that the label must say synthetic.
    return false;
}

CxImageData* MakeInput(ExInput input, bool& fromFile)
{
    const int channels = input == eRgb8 ? 3 : 1;
    const ExImageDataType type = input == eRggb12 ? eUInt16 : eUInt8;
    SxImageBuf buf;
    AllocBuffer(buf, kSize, kSize, channels, type, 0, input == eRggb12 ? 12 : 8, ePixel, false,
                eNoCompression);
    // The 12-bit input is described as a 2 x 2 RGGB mosaic, which the convertor's demosaicing mode
    // works on.
    if (input == eRggb12) {
        buf.bayerGrid = eRGGB;
        buf.mosaicWidth = 2;
        buf.mosaicHeight = 2;
    }
    fromFile = FillInput(input, buf);
    // The caller owns the returned frame: one benchmark holds it in a unique_ptr, the other hands
    // it to the source.
    auto* frame = new CxImageData;
    frame->setImageShallow(buf, 0, 0, QDateTime());
    return frame;
}

const char* InputName(ExInput input)
{
    return input == eGrey8 ? "grey8" : input == eRggb12 ? "rggb12" : "rgb8";
}

// Exposes the protected processData so it can be timed without a pipe; finishThread runs in the
// most derived destructor, before the base class's own.
class BenchConvertor : public CxViewDataConvertor
{
public:
    ~BenchConvertor() override { finishThread(); }
    using CxViewDataConvertor::processData;
};

// args: input kind, output mode.
void BM_ViewConvertor(benchmark::State& state)
{
    const auto input = ExInput(state.range(0));
    bool fromFile = false;
    const std::unique_ptr<CxImageData> original(MakeInput(input, fromFile));
    BenchConvertor convertor;
    convertor.setOutputMode(CxViewDataConvertor::ExOutputMode(state.range(1)));
    for (auto _ : state) {
        // Each iteration converts a fresh clone, made untimed, so only the conversion is measured;
        // the frame is deleted here only when conversion fails.
        state.PauseTiming();
        IxData* frame = original->clone();
        state.ResumeTiming();
        IxData* output = nullptr;
        if (!convertor.processData(frame, output)) {
            delete frame;
            state.SkipWithError("conversion failed");
            break;
        }
        state.PauseTiming();
        delete output;
        state.ResumeTiming();
    }
    state.SetLabel(std::string(InputName(input)) + (fromFile ? " skimage" : " synthetic"));
    // An iteration-invariant rate multiplies 4.194304 Mpixel by the iteration count and divides by
    // the time.
    state.counters["Mpixel/s"] = benchmark::Counter(double(kSize) * kSize * 1e-6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

// Deletes each delivered frame and releases the semaphore once, so the benchmark thread can wait
// for every frame at every view.
class CountingEater : public IxDataEater
{
public:
    bool eatData(IxData* data) override
    {
        delete data;
        eaten.release();
        return true;
    }
    bool canEatNow(int) override { return true; }
    QSemaphore eaten;
};

// Frames per second through a pull-feed pipe: a held 12-bit mosaic published per request,
// demosaiced (mode 5) or shown whole (mode 0), taken by one view or by two (the first takes a
// clone). args: views, output mode.
void BM_PipeFramesPerSecond(benchmark::State& state)
{
    bool fromFile = false;
    const int views = int(state.range(0));
    auto* source = new CxStaticImageSource(MakeInput(eRggb12, fromFile));
    auto* convertor = new CxViewDataConvertor;
    convertor->setOutputMode(CxViewDataConvertor::ExOutputMode(state.range(1)));
    // The eaters are declared before the pipe, so they are destroyed after it and outlive the
    // consumers that point to them.
    CountingEater eaters[2];
    CxPipe pipe;
    // With a pull feed, a frame moves only when a view requests one.
    pipe.setDataFeed(CxPipe::ePull);
    pipe.insertAfter(source, nullptr);
    pipe.insertAfter(convertor, source);
    pipe.insertAfter(new CxDataConsumer(&eaters[0]), convertor);
    // The second view branches off the convertor, so one request yields a frame at both views.
    if (views == 2)
        pipe.branchAfter(new CxDataConsumer(&eaters[1]), convertor);
    if (!pipe.start()) {
        state.SkipWithError("the pipe did not start");
        pipe.destroyAllItems();
        return;
    }
    // One request per iteration, then a wait for a frame at each view; frames/s is therefore the
    // round-trip rate.
    for (auto _ : state) {
        eaters[0].requestData();
        for (int i = 0; i < views; ++i)
            eaters[i].eaten.acquire();
    }
    pipe.stop();
    pipe.destroyAllItems();
    state.SetLabel(std::string(views == 2 ? "take+clone " : "take ") +
                   (fromFile ? "skimage" : "synthetic"));
    state.counters["frames/s"] =
        benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK(BM_ViewConvertor)
    ->ArgNames({"input", "mode"})
    ->Args({eGrey8, 0})
    ->Args({eRggb12, 0})
    ->Args({eRggb12, 1})
    ->Args({eRggb12, 5})
    ->Args({eRgb8, 0})
    ->Args({eRgb8, 1})
    ->Unit(benchmark::kMillisecond);
// Real time is used because the work runs on the pipe's threads, not on the timing thread.
BENCHMARK(BM_PipeFramesPerSecond)
    ->ArgNames({"views", "mode"})
    ->Args({1, 0})
    ->Args({1, 5})
    ->Args({2, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // The application object must exist before applicationDirPath is asked for the image folder.
    QCoreApplication app(argc, argv);
    g_imageFolder = QCoreApplication::applicationDirPath() + QStringLiteral("/pipeline_images");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
