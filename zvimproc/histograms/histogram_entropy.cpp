#include "zvimproc/histograms/histogram_entropy.h"
#include "zvimproc/histograms/histogram_entropy_p.h"
#include "zvimproc/histograms/histogram_image.h"
#include "zvimproc/histograms/imagehistogram.h"
#include "zvimproc/histograms/improcframe_p.h"
#include "zvimproc/histograms/scaledpowersum_inline.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <limits>
#include <map>
#include <memory>

namespace zv {

using namespace improc;

namespace {

// One cache per formula, keyed by base or order (exact equality). A replaced table lives on
// in the hands of any reader that still holds it.
struct TableCache {
    QMutex mutex;
    std::map<double, EntropyTable> tables;
};

TableCache g_logTables;
TableCache g_powerTables;

template <class Fill>
EntropyTable CachedTable(TableCache& cache, double key, std::int64_t samples, const Fill& fill)
{
    QMutexLocker lock(&cache.mutex);
    const auto it = cache.tables.find(key);
    if (it != cache.tables.end() && std::int64_t(it->second->size()) >= samples + 1)
        return it->second;
    auto table = std::make_shared<std::vector<double>>(std::size_t(samples + 1));
    fill(*table);
    cache.tables[key] = table;
    return table;
}

std::int64_t CachedEntries(TableCache& cache, double key)
{
    QMutexLocker lock(&cache.mutex);
    const auto it = cache.tables.find(key);
    return it == cache.tables.end() ? 0 : std::int64_t(it->second->size());
}

// A one-channel uint8 or uint16 image whose pixel count fits the tables' int32 sizes.
bool IsEntropyImage(const SxImageBuf& img)
{
    if (!HasData(img) || img.channels != 1 || (img.dataType != eUInt8 && img.dataType != eUInt16))
        return false;
    const std::int64_t n = std::int64_t(img.width) * img.height;
    return img.width >= 0 && img.height >= 0 && n < std::numeric_limits<std::int32_t>::max();
}

bool IsLogBase(double base) { return base > 0.0 && base != 1.0; }

std::int64_t Samples(const SxImageBuf& img) { return std::int64_t(img.width) * img.height; }

// The counts of every value of the image by the whole-image histogram: false where it refuses
// the image. A depth beyond the sample type is refused before the counters are allocated.
bool CountValues(const SxImageBuf& img, CxImageHistogram& hist)
{
    if (!IsCountable(img))
        return false;
    hist.init(1, int(LevelsForBits(img.colorBitDepth)), 0);
    // The whole-image histogram finds no region inside an image without pixels: nothing to
    // count, every count stays 0.
    if (Samples(img) < 1)
        return hist.data && IsInterleavedOrPlanar(img);
    return hist.data && Succeeded(Histogram(img, hist));
}

} // namespace

namespace improc {

EntropyTable LogTable(double base, std::int64_t samples)
{
    return CachedTable(g_logTables, base, samples, [base](std::vector<double>& t) {
        const double scale = 1.0 / std::log(base);
        t[0] = 0.0;
        for (std::size_t i = 1; i < t.size(); ++i)
            t[i] = std::log(double(i)) * scale;
    });
}

EntropyTable PowerTable(double alpha, std::int64_t samples)
{
    return CachedTable(g_powerTables, alpha, samples, [alpha](std::vector<double>& t) {
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = std::pow(double(i), alpha);
    });
}

std::int64_t LogTableEntries(double base) { return CachedEntries(g_logTables, base); }

std::int64_t PowerTableEntries(double alpha) { return CachedEntries(g_powerTables, alpha); }

} // namespace improc

namespace {

// The table for key and the image's size, then the image's value counts summed with it by
// formula(table, counts, levels, samples). An image without pixels has nothing to be
// uncertain about: 0 for both formulas.
template <class Formula>
unsigned int Evaluate(const SxImageBuf& img, EntropyTable (*tableFor)(double, std::int64_t),
                      double key, double& entropy, const Formula& formula)
{
    const std::int64_t n = Samples(img);
    const EntropyTable table = tableFor(key, n);
    CxImageHistogram hist;
    if (!CountValues(img, hist))
        return eStatusFailed;
    entropy = n < 1 ? 0.0 : formula(*table, hist.data[0], hist.levels, n);
    return eStatusOk;
}

} // namespace

unsigned int EntropyShannon(const SxImageBuf& img, double& entropy, double base)
{
    if (!IsEntropyImage(img))
        return InvalidArgument(1);
    if (!IsLogBase(base))
        return InvalidArgument(3);

    return Evaluate(
        img, LogTable, base, entropy,
        [](const std::vector<double>& t, const std::uint32_t* counts, int levels, std::int64_t n) {
            double sum = 0.0;
            for (int v = 0; v < levels; ++v)
                sum += (t[counts[v]] - t[std::size_t(n)]) * double(counts[v]);
            return -((1.0 / double(n)) * sum);
        });
}

unsigned int EntropyRenyi(const SxImageBuf& img, double alpha, double& entropy, double base)
{
    if (!IsEntropyImage(img))
        return InvalidArgument(1);
    if (!(alpha > 0.0 && alpha != 1.0))
        return InvalidArgument(2);
    if (!IsLogBase(base))
        return InvalidArgument(4);

    return Evaluate(img, PowerTable, alpha, entropy,
                    [alpha, base](const std::vector<double>& t, const std::uint32_t* counts,
                                  int levels, std::int64_t n) {
                        const double lb = std::log(base);
                        double sum = 0.0;
                        for (int v = 0; v < levels; ++v)
                            sum += t[counts[v]];
                        if (std::isfinite(sum))
                            return (std::log(sum) / lb - (std::log(double(n)) / lb) * alpha) *
                                   (1.0 / (1.0 - alpha));
                        // Powers beyond a double's range: scaled by the largest count.
                        ScaledPowerSum scaled{alpha};
                        for (int v = 0; v < levels; ++v)
                            scaled.add(counts[v]);
                        return scaled.entropy(n, lb);
                    });
}

} // namespace zv
