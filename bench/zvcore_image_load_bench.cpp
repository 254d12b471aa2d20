// The whole image load (format probe, header check, decode and the checks that the file stayed
// as it was) beside FreeImage's bare decode of the same file by name, which is the least a load
// can take: an 8000 x 8000 JPEG, a 144 MB 24-bit BMP, a 6000 x 6000 PNG, a 500 MB uncompressed
// TIFF and 61 x 37 pictures of each format. The pictures are written into a temporary folder
// first.
//
// Run the two side by side, interleaved: zvcore_image_load_bench
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=10
// --benchmark_report_aggregates_only=true

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/image.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct SxBenchFile {
    const char* name;
    int width;
    int height;
    int saveFlags;
};

// Smooth shading with fine grain, which the codecs compress about as they do a photograph.
FIBITMAP* Picture(int width, int height)
{
    std::vector<double> across(std::size_t(width) * 3), down(std::size_t(height) * 3);
    for (int c = 0; c < 3; ++c) {
        for (int x = 0; x < width; ++x)
            across[std::size_t(x) * 3 + c] = 60 * std::sin(x * (0.003 + 0.001 * c));
        for (int y = 0; y < height; ++y)
            down[std::size_t(y) * 3 + c] = 96 + 60 * std::cos(y * (0.002 + 0.001 * c));
    }
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, y);
        for (int i = 0; i < width * 3; ++i) {
            noise = noise * 1664525u + 1013904223u;
            row[i] =
                BYTE(std::lround(across[i] + down[std::size_t(y) * 3 + i % 3]) + (noise >> 29));
        }
    }
    return dib;
}

bool Write(const QString& path, const SxBenchFile& file)
{
    FIBITMAP* dib = Picture(file.width, file.height);
    const QByteArray name = QFile::encodeName(path);
    const bool saved = FreeImage_Save(FreeImage_GetFIFFromFilename(name.constData()), dib,
                                      name.constData(), file.saveFlags);
    FreeImage_Unload(dib);
    return saved;
}

int DecodeFlags(FREE_IMAGE_FORMAT fif) { return fif == FIF_JPEG ? JPEG_ACCURATE : 0; }

void DecodeByName(benchmark::State& state, const QByteArray& path, FREE_IMAGE_FORMAT fif)
{
    for (auto _ : state) {
        FIBITMAP* dib = FreeImage_Load(fif, path.constData(), DecodeFlags(fif));
        if (dib == nullptr)
            state.SkipWithError("not decoded");
        FreeImage_Unload(dib);
    }
}

void Load(benchmark::State& state, const QString& path)
{
    for (auto _ : state) {
        zv::CxImage image;
        if (image.load(path) != zv::eStatusOk)
            state.SkipWithError("not loaded");
    }
}

// On a shared machine the least time of the repetitions is the one least disturbed.
double Least(const std::vector<double>& times)
{
    return *std::min_element(times.begin(), times.end());
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // As in a load: libtiff's remarks on the tags that FreeImage asks for stay off the terminal.
    zv::RouteDecoderMessages();
    const SxBenchFile files[] = {
        {"large.jpg", 8000, 8000, 90}, {"large.bmp", 8000, 6000, 0},
        {"large.png", 6000, 6000, 0},  {"large.tif", 12910, 12910, TIFF_NONE},
        {"small.jpg", 61, 37, 90},     {"small.bmp", 61, 37, 0},
        {"small.png", 61, 37, 0},      {"small.tif", 61, 37, TIFF_NONE},
    };
    QTemporaryDir dir;
    std::vector<QByteArray> paths;
    for (const SxBenchFile& file : files) {
        const QString path = dir.filePath(QString::fromLatin1(file.name));
        if (!dir.isValid() || !Write(path, file)) {
            fprintf(stderr, "%s could not be written in %s\n", file.name, qPrintable(dir.path()));
            return 1;
        }
        paths.push_back(QFile::encodeName(path));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QByteArray path = paths[i];
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.constData());
        const std::string name = files[i].name;
        const benchmark::TimeUnit unit =
            name.rfind("small", 0) == 0 ? benchmark::kMicrosecond : benchmark::kMillisecond;
        benchmark::RegisterBenchmark(
            ("image/" + name + "/decode_by_name").c_str(),
            [path, fif](benchmark::State& s) { DecodeByName(s, path, fif); })
            ->Unit(unit)
            ->ComputeStatistics("min", Least);
        benchmark::RegisterBenchmark(
            ("image/" + name + "/load").c_str(),
            [path](benchmark::State& s) { Load(s, QFile::decodeName(path)); })
            ->Unit(unit)
            ->ComputeStatistics("min", Least);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
