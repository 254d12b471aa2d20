// The whole image load (format probe, header check, decode and the checks that the file stayed
// as it was) beside FreeImage's bare decode of the same file by name, which is the least a load
// can take: an 8000 x 8000 JPEG, a 144 MB 24-bit BMP, a 6000 x 6000 PNG, a 500 MB uncompressed
// TIFF and 61 x 37 pictures of each format. The pictures are written into a temporary folder
// first. The large ones are also loaded with their change time moved during each load (their
// permissions changed at the decode's first read, as a file manager may), which makes the load
// read again what its decode read; for these the peak resident size of each load is given too.
//
// Run the two side by side, interleaved: zvcore_image_load_bench
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=10
// --benchmark_report_aggregates_only=true

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/decoderfile_p.h"
#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/image.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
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

// The process's peak resident size since the last reset, in MB; 0 where /proc does not tell.
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double PeakResidentMB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

// The most that any one iteration held at once.
class CxPeakCounter
{
public:
    explicit CxPeakCounter(bool on) : m_on(on) {}
    void begin()
    {
        if (m_on)
            ResetPeakResident();
    }
    void end()
    {
        if (m_on)
            m_peak = std::max(m_peak, PeakResidentMB());
    }
    void report(benchmark::State& state) const
    {
        if (m_on)
            state.counters["peak_MB"] = m_peak;
    }

private:
    bool m_on;
    double m_peak = 0;
};

void DecodeByName(benchmark::State& state, const QByteArray& path, FREE_IMAGE_FORMAT fif, bool peak)
{
    CxPeakCounter counter(peak);
    for (auto _ : state) {
        counter.begin();
        FIBITMAP* dib = FreeImage_Load(fif, path.constData(), DecodeFlags(fif));
        if (dib == nullptr)
            state.SkipWithError("not decoded");
        FreeImage_Unload(dib);
        counter.end();
    }
    counter.report(state);
}

void Load(benchmark::State& state, const QString& path, bool peak)
{
    CxPeakCounter counter(peak);
    for (auto _ : state) {
        counter.begin();
        {
            zv::CxImage image;
            if (image.load(path) != zv::eStatusOk)
                state.SkipWithError("not loaded");
        }
        counter.end();
    }
    counter.report(state);
}

std::atomic<bool> g_moveChangeTime{false};

void MoveChangeTimeAtFirstRead(const QByteArray& path, std::uint64_t)
{
    struct stat st;
    if (g_moveChangeTime.exchange(false) && ::stat(path.constData(), &st) == 0)
        ::chmod(path.constData(), (st.st_mode & 07777) ^ 0040);
}

// Loads whose file's change time moves while they decode; a load whose change time did not
// move after all (two changes within one tick of the file system's clock) is counted.
void LoadStatusChanged(benchmark::State& state, const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const zv::DecoderReadObserver before = zv::SetDecoderReadObserver(&MoveChangeTimeAtFirstRead);
    CxPeakCounter counter(true);
    int unmoved = 0;
    for (auto _ : state) {
        struct stat opened, after;
        ::stat(name.constData(), &opened);
        g_moveChangeTime = true;
        counter.begin();
        {
            zv::CxImage image;
            if (image.load(path) != zv::eStatusOk)
                state.SkipWithError("not loaded");
        }
        counter.end();
        ::stat(name.constData(), &after);
        unmoved += after.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
                   after.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
    }
    zv::SetDecoderReadObserver(before);
    counter.report(state);
    state.counters["unmoved"] = unmoved;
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
        const bool large = name.rfind("small", 0) != 0;
        const benchmark::TimeUnit unit = large ? benchmark::kMillisecond : benchmark::kMicrosecond;
        benchmark::RegisterBenchmark(
            ("image/" + name + "/decode_by_name").c_str(),
            [path, fif, large](benchmark::State& s) { DecodeByName(s, path, fif, large); })
            ->Unit(unit)
            ->ComputeStatistics("min", Least);
        benchmark::RegisterBenchmark(
            ("image/" + name + "/load").c_str(),
            [path, large](benchmark::State& s) { Load(s, QFile::decodeName(path), large); })
            ->Unit(unit)
            ->ComputeStatistics("min", Least);
        if (large)
            benchmark::RegisterBenchmark(
                ("image/" + name + "/load_status_changed").c_str(),
                [path](benchmark::State& s) { LoadStatusChanged(s, QFile::decodeName(path)); })
                ->Unit(unit)
                ->ComputeStatistics("min", Least);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
