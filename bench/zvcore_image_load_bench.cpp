// The image load alone (format probe, header check, decode and the checks that the file stayed
// as it was) against FreeImage's bare load of the same file by name, which is the least a load
// can take. Each iteration makes both loads in turn. The figures are the load's time, the most
// it adds to the resident size ("peak_MB"), and the medians of the per-iteration ratios to the
// bare load ("vs_bare", "peak_vs_bare"): what the load adds, whatever the machine's speed. The
// pictures are written into a temporary folder first: TIFFs in the layouts that cameras,
// scanners and microscopes write (plane by plane, strips out of order or alternating between
// two places, small strips in order, tiles, 16-bit), BMPs (16-colour run-length ones among
// them), a PNG, a JPEG, and small pictures of each format.
//
// The large pictures are also loaded with their change time moved during each load (their
// permissions changed at the decode's first read, as a file manager may), which makes the load
// read again what its decoder took; "vs_plain" and "peak_vs_plain" are the medians of the
// ratios to a plain load of the same file, made in turn.
//
// Two builds are compared by running them in turn on one core, a few repetitions each time:
// OMP_NUM_THREADS=1 taskset -c 1 zvcore_image_load_bench --benchmark_repetitions=3
// --benchmark_report_aggregates_only=true

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/decoderfile_p.h"
#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/image.h"

#include <benchmark/benchmark.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <QFile>
#include <QTemporaryDir>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Smooth shading with fine grain, which the codecs compress about as they do a photograph.
class CxShading
{
public:
    CxShading(int width, int height, int channels)
        : m_channels(channels), m_across(std::size_t(width) * channels),
          m_down(std::size_t(height) * channels)
    {
        for (int c = 0; c < channels; ++c) {
            for (int x = 0; x < width; ++x)
                m_across[std::size_t(x) * channels + c] = 60 * std::sin(x * (0.003 + 0.001 * c));
            for (int y = 0; y < height; ++y)
                m_down[std::size_t(y) * channels + c] = 96 + 60 * std::cos(y * (0.002 + 0.001 * c));
        }
    }
    // Sample i of row y; channels interleaved.
    int at(int y, std::size_t i)
    {
        m_noise = m_noise * 1664525u + 1013904223u;
        return int(std::lround(m_across[i] +
                               m_down[std::size_t(y) * m_channels + i % m_channels])) +
               int(m_noise >> 29);
    }

private:
    int m_channels;
    std::vector<double> m_across;
    std::vector<double> m_down;
    std::uint32_t m_noise = 12345;
};

bool WriteWithFreeImage(const QByteArray& path, int width, int height, int flags)
{
    CxShading shading(width, height, 3);
    FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
    for (int y = 0; y < height; ++y) {
        BYTE* row = FreeImage_GetScanLine(dib, y);
        for (std::size_t i = 0; i < std::size_t(width) * 3; ++i)
            row[i] = BYTE(shading.at(y, i));
    }
    const bool saved = FreeImage_Save(FreeImage_GetFIFFromFilename(path.constData()), dib,
                                      path.constData(), flags);
    FreeImage_Unload(dib);
    return saved;
}

// A 16-colour BMP of 4-bit run-length data, as paint programs and document scanners write them:
// the shading in bands of ten greys, each band one of 16 colours in turn; runs of three pixels
// or more of one colour encoded, the others stored as they are, about 0.4 bytes a pixel. The
// decoder reads it a byte or two at a time.
bool WriteRunLengthBmp(const QByteArray& path, int width, int height)
{
    CxShading shading(width, height, 1);
    std::vector<int> row(static_cast<std::size_t>(width));
    const auto at = [&](int x) { return row[std::size_t(x)]; };
    const auto runAt = [&](int x) {
        int run = 1;
        while (x + run < width && run < 255 && at(x + run) == at(x))
            ++run;
        return run;
    };
    std::string data;
    const auto pair = [&](int x, int n) { data += char(at(x) << 4 | (n > 1 ? at(x + 1) : 0)); };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[std::size_t(x)] = std::clamp(shading.at(y, std::size_t(x)), 0, 255) / 10 % 16;
        for (int x = 0; x < width;) {
            int n = runAt(x);
            if (n >= 3) {
                data += char(n);
                data += char(at(x) * 17);
                x += n;
                continue;
            }
            n = 0;
            while (x + n < width && n < 255 && runAt(x + n) < 3)
                ++n;
            if (n < 3) {
                data += char(n);
                pair(x, n);
            } else {
                data += '\0';
                data += char(n);
                for (int i = 0; i < n; i += 2)
                    pair(x + i, n - i);
                if ((n + 1) / 2 % 2 != 0)
                    data += '\0';
            }
            x += n;
        }
        data += '\0';
        data += y + 1 < height ? '\0' : '\1';
    }
    constexpr int kHeaders = 14 + 40 + 16 * 4;
    std::string bytes(kHeaders, '\0');
    const auto put = [&](std::size_t offset, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[offset + std::size_t(i)] = char(value >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, std::uint32_t(kHeaders + data.size()), 4);
    put(10, kHeaders, 4);
    put(14, 40, 4);
    put(18, std::uint32_t(width), 4);
    put(22, std::uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 4, 2);
    put(30, 2, 4); // BI_RLE4
    put(34, std::uint32_t(data.size()), 4);
    put(46, 16, 4);
    for (std::uint32_t i = 0; i < 16; ++i)
        put(54 + 4 * i, i * 0x111111, 4);
    std::ofstream file(path.constData(), std::ios::binary);
    file << bytes << data;
    return bool(file.flush());
}

// The order in which a TIFF's strips are stored in the file.
enum class ExStripOrder { InOrder, Shuffled, Alternating };

struct SxTiffLayout {
    int samples = 3;
    int bits = 8;
    bool planar = false;
    int rowsPerStrip = 0; // 0: tiles
    int tileSize = 0;
    ExStripOrder order = ExStripOrder::InOrder;
};

// Uncompressed TIFFs written with libtiff: strips (or tiles) are stored in the order written.
bool WriteTiff(const QByteArray& path, int width, int height, const SxTiffLayout& layout)
{
    TIFF* tif = TIFFOpen(path.constData(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 layout.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    const int pieceWidth = layout.tileSize > 0 ? layout.tileSize : width;
    const int pieceHeight = layout.tileSize > 0 ? layout.tileSize : layout.rowsPerStrip;
    if (layout.tileSize > 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, layout.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, layout.tileSize);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    }
    const int across = (width + pieceWidth - 1) / pieceWidth;
    const int down = (height + pieceHeight - 1) / pieceHeight;
    const int planes = layout.planar ? layout.samples : 1;
    const int perPixel = layout.planar ? 1 : layout.samples;
    const int pieces = across * down * planes;
    std::vector<int> order(static_cast<std::size_t>(pieces));
    std::iota(order.begin(), order.end(), 0);
    if (layout.order == ExStripOrder::Shuffled)
        std::shuffle(order.begin(), order.end(), std::minstd_rand(1215));
    if (layout.order == ExStripOrder::Alternating)
        std::stable_partition(order.begin(), order.end(), [](int piece) { return piece % 2 == 0; });

    CxShading shading(width, height, layout.samples);
    const int bytesPerSample = layout.bits / 8;
    std::vector<unsigned char> piece(std::size_t(pieceWidth) * pieceHeight * perPixel *
                                     bytesPerSample);
    bool written = true;
    for (const int index : order) {
        const int plane = index / (across * down);
        const int x0 = index % across * pieceWidth;
        const int y0 = index / across % down * pieceHeight;
        const int rows = std::min(pieceHeight, height - y0);
        std::fill(piece.begin(), piece.end(), 0);
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < std::min(pieceWidth, width - x0); ++x) {
                for (int s = 0; s < perPixel; ++s) {
                    const int channel = layout.planar ? plane : s;
                    const int value = shading.at(y0 + y, std::size_t(x0 + x) * layout.samples +
                                                             std::size_t(channel));
                    const std::size_t at =
                        (std::size_t(y) * pieceWidth + std::size_t(x)) * perPixel + std::size_t(s);
                    if (bytesPerSample == 2)
                        reinterpret_cast<std::uint16_t*>(piece.data())[at] =
                            std::uint16_t(value * 16);
                    else
                        piece[at] = static_cast<unsigned char>(value);
                }
            }
        }
        // Strips keep only their rows; tiles are whole.
        const tmsize_t bytes = tmsize_t(std::size_t(layout.tileSize > 0 ? pieceHeight : rows) *
                                        pieceWidth * perPixel * bytesPerSample);
        written =
            written &&
            (layout.tileSize > 0
                 ? TIFFWriteEncodedTile(tif, std::uint32_t(index), piece.data(), bytes)
                 : TIFFWriteEncodedStrip(tif, std::uint32_t(index), piece.data(), bytes)) == bytes;
    }
    TIFFClose(tif);
    return written;
}

struct SxBenchFile {
    const char* name;
    bool large;
    std::function<bool(const QByteArray&)> write;
};

std::vector<SxBenchFile> BenchFiles()
{
    const auto freeImage = [](int width, int height, int flags) {
        return
            [=](const QByteArray& path) { return WriteWithFreeImage(path, width, height, flags); };
    };
    const auto tiff = [](int width, int height, SxTiffLayout layout) {
        return [=](const QByteArray& path) { return WriteTiff(path, width, height, layout); };
    };
    const auto runLength = [](int width, int height) {
        return [=](const QByteArray& path) { return WriteRunLengthBmp(path, width, height); };
    };
    SxTiffLayout planar;
    planar.planar = true;
    planar.rowsPerStrip = 2; // 8,000-byte strips, libtiff's usual strip size
    SxTiffLayout outOfOrder;
    outOfOrder.samples = 1;
    outOfOrder.rowsPerStrip = 1;
    outOfOrder.order = ExStripOrder::Shuffled;
    SxTiffLayout alternating = outOfOrder;
    alternating.order = ExStripOrder::Alternating;
    SxTiffLayout strips;
    strips.rowsPerStrip = 64;
    SxTiffLayout rows = strips; // a row a strip, in order
    rows.rowsPerStrip = 1;
    SxTiffLayout greyRows = rows;
    greyRows.samples = 1;
    SxTiffLayout grey16;
    grey16.samples = 1;
    grey16.bits = 16;
    grey16.rowsPerStrip = 16;
    SxTiffLayout tiled;
    tiled.tileSize = 256;
    return {
        {"planar_4000x3000.tif", true, tiff(4000, 3000, planar)},
        {"out_of_order_64x200000.tif", true, tiff(64, 200000, outOfOrder)},
        {"alternating_64x400000.tif", true, tiff(64, 400000, alternating)},
        {"strips_4000x3000.tif", true, tiff(4000, 3000, strips)},
        {"grey_rows_5000x8000.tif", true, tiff(5000, 8000, greyRows)}, // 5,000-byte strips
        {"rgb_rows_2000x8000.tif", true, tiff(2000, 8000, rows)},      // 6,000-byte strips
        {"grey16_6000x4000.tif", true, tiff(6000, 4000, grey16)},
        {"tiled_4000x3000.tif", true, tiff(4000, 3000, tiled)},
        {"rgb_4000x3000.bmp", true, freeImage(4000, 3000, 0)},
        {"rgb_8000x6000.bmp", true, freeImage(8000, 6000, 0)}, // 144 MB
        {"rle4_2000x1500.bmp", true, runLength(2000, 1500)},
        {"rle4_301x300.bmp", false, runLength(301, 300)},
        {"rgb_12910x12910.tif", true, freeImage(12910, 12910, TIFF_NONE)}, // 500 MB
        {"rgb_8000x8000.jpg", true, freeImage(8000, 8000, 90)},
        {"rgb_6000x6000.png", true, freeImage(6000, 6000, 0)},
        {"small.jpg", false, freeImage(61, 37, 90)},
        {"small.bmp", false, freeImage(61, 37, 0)},
        {"small.png", false, freeImage(61, 37, 0)},
        {"small.tif", false, freeImage(61, 37, TIFF_NONE)},
    };
}

int DecodeFlags(FREE_IMAGE_FORMAT fif) { return fif == FIF_JPEG ? JPEG_ACCURATE : 0; }

// The process's resident size now and its peak since the last reset, in MB; 0 where /proc
// does not tell.
double ResidentMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(std::strlen(field))) / 1024;
    }
    return 0;
}

// Sets the peak to the resident size now, which it returns.
double ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
    return ResidentMB("VmRSS:");
}

struct SxMeasure {
    double seconds = 0;
    double peakMB = 0;
};

// Times step alone and takes the most that it added to the resident size while it ran; before
// and after are not timed (building and freeing the image). After a large load, freed memory
// goes back to the system, so that the next one's peak shows what it took.
template <typename Before, typename Step, typename After>
SxMeasure Measure(Before before, Step step, After after, bool large)
{
    before();
    const double resident = ResetPeakResident();
    const auto start = std::chrono::steady_clock::now();
    const bool done = step();
    const auto end = std::chrono::steady_clock::now();
    const double peak = ResidentMB("VmHWM:") - resident;
    after();
    if (large)
        malloc_trim(0);
    return {done ? std::chrono::duration<double>(end - start).count() : -1, peak};
}

SxMeasure BareLoad(const QByteArray& path, FREE_IMAGE_FORMAT fif, bool large)
{
    FIBITMAP* dib = nullptr;
    return Measure([] {},
                   [&] {
                       dib = FreeImage_Load(fif, path.constData(), DecodeFlags(fif));
                       return dib != nullptr;
                   },
                   [&] { FreeImage_Unload(dib); }, large);
}

SxMeasure OurLoad(const QString& path, bool large)
{
    std::unique_ptr<zv::CxImage> image;
    return Measure([&] { image = std::make_unique<zv::CxImage>(); },
                   [&] { return image->load(path) == zv::eStatusOk; }, [&] { image.reset(); },
                   large);
}

std::atomic<bool> g_moveChangeTime{false};

void MoveChangeTimeAtFirstRead(const QByteArray& path, std::uint64_t)
{
    struct stat st;
    if (g_moveChangeTime.exchange(false) && ::stat(path.constData(), &st) == 0)
        ::chmod(path.constData(), (st.st_mode & 07777) ^ 0040);
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Two kinds of load of one file made in turn, the first of them first in every other iteration;
// the iteration's time is the second kind's. Counters: the medians of the ratios of the second's
// time and peak to the first's, of the first's time and of the second's peak.
void InTurn(benchmark::State& state, const std::function<SxMeasure()>& first,
            const std::function<SxMeasure()>& second, const char* ratioName, double unit)
{
    std::vector<double> ratios, peakRatios, firstTimes, secondPeaks;
    bool firstFirst = true;
    for (auto _ : state) {
        SxMeasure a, b;
        if (firstFirst) {
            a = first();
            b = second();
        } else {
            b = second();
            a = first();
        }
        firstFirst = !firstFirst;
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("not loaded");
            break;
        }
        state.SetIterationTime(b.seconds);
        ratios.push_back(b.seconds / a.seconds);
        firstTimes.push_back(a.seconds * unit);
        secondPeaks.push_back(b.peakMB);
        if (a.peakMB > 0)
            peakRatios.push_back(b.peakMB / a.peakMB);
    }
    state.counters[ratioName] = Median(ratios);
    state.counters[std::string(ratioName) + "_time"] = Median(firstTimes);
    state.counters["peak_MB"] = Median(secondPeaks);
    state.counters[std::string("peak_") + ratioName] = Median(peakRatios);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // As in a load: libtiff's remarks on the tags that FreeImage asks for stay off the terminal.
    zv::RouteDecoderMessages();
    QTemporaryDir dir;
    const std::vector<SxBenchFile> files = BenchFiles();
    for (const SxBenchFile& file : files) {
        const QByteArray path = QFile::encodeName(dir.filePath(QString::fromLatin1(file.name)));
        if (!dir.isValid() || !file.write(path)) {
            std::fprintf(stderr, "%s could not be written in %s\n", file.name,
                         qPrintable(dir.path()));
            return 1;
        }
        const FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.constData());
        const QString name = QFile::decodeName(path);
        const double unit = file.large ? 1e3 : 1e6;
        const int rounds = file.large ? 7 : 501;
        const benchmark::TimeUnit timeUnit =
            file.large ? benchmark::kMillisecond : benchmark::kMicrosecond;
        benchmark::RegisterBenchmark(("image/" + std::string(file.name) + "/load").c_str(),
                                     [=](benchmark::State& s) {
                                         InTurn(
                                             s, [=] { return BareLoad(path, fif, file.large); },
                                             [=] { return OurLoad(name, file.large); }, "vs_bare",
                                             unit);
                                     })
            ->UseManualTime()
            ->Iterations(rounds)
            ->Unit(timeUnit);
        if (!file.large)
            continue;
        benchmark::RegisterBenchmark(
            ("image/" + std::string(file.name) + "/load_status_changed").c_str(),
            [=](benchmark::State& s) {
                const zv::DecoderReadObserver before =
                    zv::SetDecoderReadObserver(&MoveChangeTimeAtFirstRead);
                int unmoved = 0;
                const auto moved = [&] {
                    const QByteArray bytes = QFile::encodeName(name);
                    struct stat opened, after;
                    ::stat(bytes.constData(), &opened);
                    g_moveChangeTime = true;
                    const SxMeasure measure = OurLoad(name, true);
                    g_moveChangeTime = false;
                    ::stat(bytes.constData(), &after);
                    unmoved += after.st_ctim.tv_sec == opened.st_ctim.tv_sec &&
                               after.st_ctim.tv_nsec == opened.st_ctim.tv_nsec;
                    return measure;
                };
                InTurn(
                    s, [=] { return OurLoad(name, true); }, moved, "vs_plain", unit);
                zv::SetDecoderReadObserver(before);
                s.counters["unmoved"] = unmoved;
            })
            ->UseManualTime()
            ->Iterations(rounds)
            ->Unit(timeUnit);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
