// A batch as the program runs it by default: hm::Worker over a folder of 8-bit colour
// pictures (BMP, PNG, JPEG and TIFF in turn), whole-image PIG_RGB with Shannon's formula,
// result images (TIFF) and MAT files saved, with a protocol and a progress object. Threads as
// OMP_NUM_THREADS sets them; hm_api_batch_compare.py runs this on two cores, with and without
// glibc keeping freed memory, and compares the figures.
//
// Each batch runs in a process of its own, started afresh as the program is, so that one
// batch does not shape the heap of the next. One iteration runs a short and a long batch over
// the same folder and reports:
//   s_per_picture     wall time of the long batch over its pictures;
//   faults_per_extra  minor page faults of the long batch's process beyond the short one's,
//                     per extra picture: what a picture costs once the batch is under way;
//   rss_short_MB, rss_long_MB  peak resident memory of each process.
//
// Per-picture buffers freed and taken again cost whole pages. Before batches kept their
// buffers (two cores of eight, medians of three runs): 1600 x 1200 pictures took 22,500 faults
// per extra picture, 0.44 s a picture, also with glibc keeping freed memory (it maps blocks
// over 32 MB afresh); 1024 x 768 ones a few here, where small blocks happened to keep the freed
// ones in the heap, and about 2,500 elsewhere. With the run's pool: 92 and 15 faults, 0.25 and
// 0.09 s a picture.
//
//   hm_api_batch_bench [benchmark options]
//   hm_api_batch_bench --one-batch FOLDER COUNT    (what each process runs; prints one line)

#include "hm_api/engine/plugins/startup.h"
#include "hm_api/project/worker.h"

#include "vek_utils/progressinfo.h"
#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <utility>

namespace {

const char* const kFormats[] = {"bmp", "png", "jpg", "tif"};

QString PictureName(int i)
{
    return QStringLiteral("p%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(kFormats[i % 4]);
}

// Smooth colour ramps with noise on top: a few hundred levels per channel, as in a photograph.
bool WritePicture(const QString& path, int width, int height, unsigned seed)
{
    zv::SxImageBuf buf;
    if (zv::AllocBuffer(buf, width, height, 3, zv::eUInt8, 0, 8, zv::ePixel, false,
                        zv::eNoCompression) != zv::eStatusOk)
        return false;
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = buf.data + std::int64_t(y) * buf.stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int ramp = (x * (c + 1) * 97 / width + y * (3 - c) * 61 / height) % 200;
                row[3 * x + c] = static_cast<unsigned char>(ramp + int(random() % 56));
            }
    }
    zv::CxImage image(buf);
    zv::FreeBuffer(buf);
    zv::CxImage::SxSaveParams params;
    params.flags = 90;
    return image.save(path, params) == zv::eStatusOk;
}

// The folder of `count` pictures of one size, made once per process.
const QTemporaryDir* PictureFolder(int width, int height, int count)
{
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> folders;
    std::unique_ptr<QTemporaryDir>& folder = folders[{width, height}];
    if (folder)
        return folder.get();
    folder = std::make_unique<QTemporaryDir>();
    for (int i = 0; i < count; ++i)
        if (!WritePicture(folder->filePath(PictureName(i)), width, height, unsigned(i + 1)))
            return nullptr;
    return folder.get();
}

hm::Worker::WorkerParams BatchParams(const QString& folder, int count)
{
    hm::Worker::WorkerParams params;
    params.inputDir = folder;
    for (int i = 0; i < count; ++i)
        params.inputFiles << PictureName(i);
    hm::CalculatorSettings settings;
    settings.calcType = hm::eWholeImage;
    hm::CalculationParams calc;
    calc.entType = hm::ePIG_RGB;
    calc.formula = hm::eShannon;
    calc.formulaParams.insert(QStringLiteral("logbase"), 2.0);
    calc.calcPIE = false;
    calc.calcPIED = false;
    calc.calcG1G2Separated = true;
    params.configurations.append({settings, calc});
    // The program's project defaults.
    params.outputFormat = QStringLiteral("tif");
    params.savedItems = hm::eEntropyImages | hm::eMatFiles;
    params.exportMatChannelsSeparated = true;
    params.exportMatChannelsBayer = true;
    params.reverseMatRows = false;
    return params;
}

double PeakResidentMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::int64_t MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One batch in this process; prints "ok seconds faults peakMB".
int OneBatch(const QString& folder, int count)
{
    hm::Init(nullptr);
    util::Protocol protocol;
    util::ProgressInfo progress;
    hm::Worker worker;
    const auto start = std::chrono::steady_clock::now();
    worker.start(BatchParams(folder, count), &progress, &protocol);
    worker.wait();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QList<hm::Worker::Result> results;
    const bool ok = worker.result(results);
    std::printf("%d %.6f %lld %.3f\n", ok ? 1 : 0, seconds, static_cast<long long>(MinorFaults()),
                PeakResidentMB());
    hm::Finish();
    return ok ? 0 : 1;
}

struct BatchFigures {
    bool ok = false;
    double seconds = 0.0;
    std::int64_t faults = 0;
    double peakMB = 0.0;
};

BatchFigures RunBatch(const QString& folder, int count)
{
    BatchFigures figures;
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--one-batch"), folder, QString::number(count)});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        return figures;
    const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 4)
        return figures;
    figures.ok = fields[0] == "1";
    figures.seconds = fields[1].toDouble();
    figures.faults = fields[2].toLongLong();
    figures.peakMB = fields[3].toDouble();
    return figures;
}

// Arguments: width, height, short count, long count.
void BM_Batch(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int shortCount = int(state.range(2));
    const int longCount = int(state.range(3));
    const QTemporaryDir* folder = PictureFolder(width, height, longCount);
    if (folder == nullptr) {
        state.SkipWithError("cannot write the pictures");
        return;
    }
    BatchFigures shortRun;
    BatchFigures longRun;
    for (auto _ : state) {
        shortRun = RunBatch(folder->path(), shortCount);
        longRun = RunBatch(folder->path(), longCount);
        if (!shortRun.ok || !longRun.ok) {
            state.SkipWithError("the batch failed");
            return;
        }
        state.SetIterationTime(longRun.seconds);
    }
    state.counters["s_per_picture"] = longRun.seconds / longCount;
    state.counters["faults_per_extra"] =
        double(longRun.faults - shortRun.faults) / double(longCount - shortCount);
    state.counters["rss_short_MB"] = shortRun.peakMB;
    state.counters["rss_long_MB"] = longRun.peakMB;
}

BENCHMARK(BM_Batch)
    ->Args({1024, 768, 10, 50})
    ->Args({1600, 1200, 5, 20})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--one-batch")
        return OneBatch(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
