#include "hm_api/engine/calculators/cpucrosscalculator.h"
#include "hm_api/engine/calculators/cpucrosscalculator_p.h"
#include "hm_api/engine/kernels/distinctgains_p.h"
#include "hm_api/engine/kernels/histogramkeyhash.h"
#include "hm_api/engine/kernels/histogramplanes_p.h"
#include "hm_api/engine/kernels/occupiedcounts_p.h"
#include "hm_api/engine/kernels/windowwalk_p.h"

#include "zvimproc/histograms/histogram_line.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <set>

namespace hm {

namespace detail {

namespace {
std::atomic<std::uint64_t> g_lineLimit{0};
} // namespace

void SetLineHistogramLimit(std::uint64_t bytes) { g_lineLimit.store(bytes); }

std::uint64_t LineHistogramLimit()
{
    const std::uint64_t limit = g_lineLimit.load();
    if (limit != 0)
        return limit;
    return std::min({std::uint64_t(std::numeric_limits<std::ptrdiff_t>::max()),
                     std::uint64_t(std::numeric_limits<std::size_t>::max()),
                     std::uint64_t(std::numeric_limits<qint64>::max())});
}

} // namespace detail

namespace {

// Keys hash the counters as they lie in memory, which must be their little-endian form.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "combination keys need little-endian");

std::uint64_t KeyOf(const std::uint32_t* words, int count)
{
    return HistogramKeyHash(words, std::size_t(count) * sizeof(std::uint32_t));
}

// a x b x c, false when it leaves 64 bits.
bool Product(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t& result)
{
    std::uint64_t ab = 0;
    return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(ab, c, &result);
}

// What the line histogram functions count: unsigned 8-bit samples of at most 8 bits or
// 16-bit samples of at most 16.
bool IsCountable(const zv::SxImageBuf& img)
{
    if (!img.data || img.colorBitDepth < 0)
        return false;
    return (img.dataType == zv::eUInt8 && img.colorBitDepth <= 8) ||
           (img.dataType == zv::eUInt16 && img.colorBitDepth <= 16);
}

bool MaskCovers(const zv::SxImageBuf& mask, const zv::SxImageBuf& img)
{
    return mask.data && mask.channels == 1 && mask.dataType == zv::eUInt8 &&
           mask.width >= img.width && mask.height >= img.height;
}

constexpr std::uint32_t kStatusFailed = 0x80000000u;

} // namespace

// Row and column histograms in one block: per plane (line, channel) `levels` counters, behind
// all counters per plane `words` words marking the occupied bins, and behind those, for more
// levels than a kernel scans quickly, per plane `summaryWords` words marking the non-empty
// words. Row y comes first, column x after the rows.
struct CPUCrossCalculator::Lines {
    int height = 0;
    int channels = 0;
    int levels = 0;
    int words = 0;
    int summaryWords = 0;
    std::unique_ptr<std::uint64_t[]> block;
    std::uint32_t* counters = nullptr;
    std::uint64_t* occupied = nullptr;
    std::uint64_t* summaries = nullptr;
    std::vector<std::uint32_t> totals;                          // per plane
    std::vector<detail::DistinctGains<std::uint64_t>> distinct; // per channel, with PIED

    // False, with nothing allocated, when the block does not fit the limit or the memory.
    bool allocate(int w, int h, int c, int l)
    {
        height = h;
        channels = c;
        levels = l;
        words = detail::BitWords(l);
        summaryWords = detail::WantsSummary(l) ? detail::SummaryWords(l) : 0;
        std::uint64_t planes = 0;
        std::uint64_t counterWords = 0;
        std::uint64_t bitWords = 0;
        std::uint64_t summaryCells = 0;
        if (!Product(std::uint64_t(w) + std::uint64_t(h), std::uint64_t(c), 1, planes) ||
            !Product(planes, std::uint64_t(l), 1, counterWords) ||
            !Product(planes, std::uint64_t(words), 1, bitWords) ||
            !Product(planes, std::uint64_t(summaryWords), 1, summaryCells))
            return false;
        // Counters two to a 64-bit word, so that the bit words behind them are aligned.
        const std::uint64_t counterSlots = counterWords / 2 + counterWords % 2;
        const std::uint64_t bitCells = counterSlots + bitWords;
        const std::uint64_t cells = bitCells + summaryCells;
        std::uint64_t bytes = 0;
        if (bitCells < counterSlots || cells < bitCells ||
            !Product(cells, sizeof(std::uint64_t), 1, bytes) ||
            bytes > detail::LineHistogramLimit())
            return false;
        block.reset(new (std::nothrow) std::uint64_t[std::size_t(cells)]());
        if (!block)
            return false;
        counters = reinterpret_cast<std::uint32_t*>(block.get());
        occupied = block.get() + counterSlots;
        summaries = occupied + bitWords;
        totals.assign(std::size_t(planes), 0u);
        return true;
    }

    std::size_t rowPlane(int c, int y) const
    {
        return std::size_t(y) * std::size_t(channels) + std::size_t(c);
    }
    std::size_t columnPlane(int c, int x) const
    {
        return (std::size_t(height) + std::size_t(x)) * std::size_t(channels) + std::size_t(c);
    }
    const std::uint32_t* counts(std::size_t plane) const
    {
        return counters + plane * std::size_t(levels);
    }
    detail::OccupiedView view(std::size_t plane) const
    {
        return {counters + plane * std::size_t(levels), occupied + plane * std::size_t(words),
                summaryWords ? summaries + plane * std::size_t(summaryWords) : nullptr, levels};
    }
    void add(std::size_t plane, unsigned v)
    {
        if (counters[plane * std::size_t(levels) + v]++ == 0) {
            occupied[plane * std::size_t(words) + (v >> 6)] |= std::uint64_t(1) << (v & 63);
            if (summaryWords)
                summaries[plane * std::size_t(summaryWords) + (v >> 12)] |= std::uint64_t(1)
                                                                            << ((v >> 6) & 63);
        }
        ++totals[plane];
    }
    // The cross of (x, y) in channel c: row plus column, less the pixel once.
    template <class Counts> void setCross(Counts& h, int c, int x, int y, unsigned v) const
    {
        h.setSum(view(rowPlane(c, y)), view(columnPlane(c, x)));
        h.remove(v);
    }
    std::uint32_t total(int c, int x, int y) const
    {
        return totals[rowPlane(c, y)] + totals[columnPlane(c, x)];
    }
};

CPUCrossCalculator::CPUCrossCalculator() = default;

CPUCrossCalculator::~CPUCrossCalculator() { releaseCalculation(); }

bool CPUCrossCalculator::setControlParams(QMap<QString, QVariant> /*ctrParams*/)
{
    initialised = true;
    return true;
}

qint64 CPUCrossCalculator::largestCount() const
{
    if (!input || input->images().isEmpty())
        return 0;
    const zv::SxImageBuf& first = input->images().first();
    const qint64 n = std::max<qint64>(qint64(first.width) + qint64(first.height) - 1, 0);
    return greensCountedTogether() ? 2 * n : n;
}

void CPUCrossCalculator::releaseCalculation()
{
    columnHistograms.reset();
    rowHistograms.reset();
    columnCounts.clear();
    rowCounts.clear();
    piedMaps.clear();
    work.finish();
    greenPair.finish();
    lines.reset();
    levels = 0;
    channels = 0;
    greenTogether = false;
}

bool CPUCrossCalculator::initCalculation()
{
    bool ok = false;
    try {
        ok = prepare() && (straightforward ? prepareStraightforward() : prepareFast());
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // A failed preparation keeps nothing: the driver does not release after it.
    if (!ok)
        releaseCalculation();
    return ok;
}

bool CPUCrossCalculator::prepare()
{
    releaseCalculation();
    if (!input || !output || !tables.logs)
        return false;
    const int imageCount = isPDG(params.entType) ? 2 : 1;
    if (input->images().size() < imageCount)
        return false;
    const zv::SxImageBuf& first = input->images().first();
    if (!IsCountable(first) || !MaskCovers(input->mask(), first))
        return false;
    levels = 1 << first.colorBitDepth;
    tables.levels = levels;
    channels = first.channels;
    // The histograms have counters for the values below 2^bits only.
    if (!samplesBelow(imageCount, levels))
        return false;
    greenTogether = !params.calcG1G2Separated && input->type() == eImageBayerRaw &&
                    (params.entType == ePIG_RGB || params.entType == ePDG_RGB);
    return true;
}

bool CPUCrossCalculator::prepareStraightforward()
{
    const zv::SxImageBuf& first = input->images().first();
    const int width = first.width;
    const int height = first.height;
    // (W + H) x channels x (L + 4) counters and (W + H) x channels counts.
    std::uint64_t bytes = 0;
    if (!Product(std::uint64_t(width) + std::uint64_t(height), std::uint64_t(channels),
                 (std::uint64_t(levels) + 5) * sizeof(std::uint32_t), bytes) ||
        bytes > detail::LineHistogramLimit())
        return false;

    work.init(channels, levels, 4);
    if (greenTogether)
        greenPair.init(1, levels, 4);
    columnHistograms = std::make_unique<zv::CxImageHistogram[]>(std::size_t(width));
    rowHistograms = std::make_unique<zv::CxImageHistogram[]>(std::size_t(height));
    for (int x = 0; x < width; ++x)
        columnHistograms[std::size_t(x)].init(channels, levels, 4);
    for (int y = 0; y < height; ++y)
        rowHistograms[std::size_t(y)].init(channels, levels, 4);
    columnCounts.assign(std::size_t(channels), std::vector<std::uint32_t>(std::size_t(width)));
    rowCounts.assign(std::size_t(channels), std::vector<std::uint32_t>(std::size_t(height)));
    if (params.calcPIED)
        piedMaps = QVector<QMap<quint64, double>>(channels);

    const zv::SxImageBuf& mask = input->mask();
    for (int x = 0; x < width; ++x) {
        zv::CxImageHistogram& h = columnHistograms[std::size_t(x)];
        if (zv::ColHistogramMasked(first, mask, x, h) & kStatusFailed)
            return false;
        for (int c = 0; c < channels; ++c)
            columnCounts[std::size_t(c)][std::size_t(x)] = h.total(c);
    }
    for (int y = 0; y < height; ++y) {
        zv::CxImageHistogram& h = rowHistograms[std::size_t(y)];
        if (zv::RowHistogramMasked(first, mask, y, h) & kStatusFailed)
            return false;
        for (int c = 0; c < channels; ++c)
            rowCounts[std::size_t(c)][std::size_t(y)] = h.total(c);
    }
    return true;
}

bool CPUCrossCalculator::prepareFast()
{
    const zv::SxImageBuf& first = input->images().first();
    lines = std::make_unique<Lines>();
    if (!lines->allocate(first.width, first.height, channels, levels))
        return false;
    Lines& l = *lines;
    const zv::SxImageBuf& mask = input->mask();
    const bool counted = withSampleType([&](auto tag) {
        using T = decltype(tag);
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x) {
                if (!maskSelects(mask, x, y))
                    continue;
                for (int c = 0; c < channels; ++c) {
                    const unsigned v = sampleAt<T>(first, c, x, y);
                    l.add(l.rowPlane(c, y), v);
                    l.add(l.columnPlane(c, x), v);
                }
            }
        return true;
    });
    if (!counted)
        return false;
    addLineTermRows(first.width);
    if (params.calcPIED) {
        l.distinct.resize(std::size_t(channels));
        for (auto& gains : l.distinct)
            gains.start(zv::parallel::MaxThreads());
    }
    return true;
}

// When the lines' totals take few values (every pixel selected, or whole rows or columns
// masked out), the gains meet few totals: a cross holds n = row + column - 1 samples, a
// removal leaves n - 1, the greens together n1 + n3 and n1 + n3 - 2.
void CPUCrossCalculator::addLineTermRows(int width)
{
    const Lines& l = *lines;
    constexpr std::size_t kFew = 4;
    std::vector<std::set<qint64>> sums(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        std::set<qint64> rows;
        std::set<qint64> columns;
        for (int y = 0; y < l.height && rows.size() <= kFew; ++y)
            rows.insert(l.totals[l.rowPlane(c, y)]);
        for (int x = 0; x < width && columns.size() <= kFew; ++x)
            columns.insert(l.totals[l.columnPlane(c, x)]);
        if (rows.size() > kFew || columns.size() > kFew)
            continue;
        for (const qint64 r : rows)
            for (const qint64 k : columns)
                sums[std::size_t(c)].insert(r + k - 1);
    }
    for (const std::set<qint64>& channel : sums)
        for (const qint64 n : channel)
            addTermRows({n, n - 1});
    if (greenTogether && channels >= 4)
        for (const qint64 n1 : sums[1])
            for (const qint64 n3 : sums[3])
                addTermRows({n1 + n3, n1 + n3 - 2});
}

template <class Counts, class Gain>
bool CPUCrossCalculator::writeCrossGains(int outputPlane, int workPlanes, Gain&& gain)
{
    if (!output || outputPlane < 0 || outputPlane >= output->image().channels)
        return false;
    zv::SxImageBuf& out = output->image();
    const zv::SxImageBuf& mask = input->mask();
    // Made before the threads start, so that running out of memory is the caller's exception.
    auto scratch = countersPerThread(std::vector<Counts>(std::size_t(workPlanes)));
    for (auto& own : scratch)
        for (Counts& h : own.counters)
            if (!h.init(levels, 4))
                return false;
    // The output is the whole image: input and output coordinates are the same.
    return forEachBand(out.height, scratch, [&](auto& own, int first, int last) {
        Counts* counts = own.counters.data();
        const int thread = own.thread;
        try {
            for (int y = first; y < last; ++y) {
                unsigned char* row =
                    out.data +
                    (std::size_t(outputPlane) * std::size_t(out.height) + std::size_t(y)) *
                        std::size_t(out.stride);
                for (int x = 0; x < out.width; ++x) {
                    const double g = maskSelects(mask, x, y) ? gain(counts, thread, x, y) : 0.0;
                    std::memcpy(row + std::size_t(x) * sizeof(double), &g, sizeof(double));
                }
                if (cancelRequested())
                    return false;
            }
        } catch (const std::bad_alloc&) {
            // A distinct-gain list that cannot grow: nothing may leave the thread.
            return false;
        }
        return true;
    });
}

bool CPUCrossCalculator::pig(int inputChannel, int outputPlane)
{
    if (inputChannel < 0 || inputChannel >= channels)
        return false;
    return gains(detail::GainKind::Removal, inputChannel, outputPlane);
}

bool CPUCrossCalculator::pdg(int inputChannel, int outputPlane)
{
    if (inputChannel < 0 || inputChannel >= channels || input->images().size() < 2)
        return false;
    return gains(detail::GainKind::Replacement, inputChannel, outputPlane);
}

bool CPUCrossCalculator::pigG1G2(int outputPlane)
{
    if (!greenTogether || channels < 4)
        return false;
    return gains(detail::GainKind::GreenRemoval, 1, outputPlane);
}

bool CPUCrossCalculator::pdgG1G2(int outputPlane)
{
    if (!greenTogether || channels < 4 || input->images().size() < 2)
        return false;
    return gains(detail::GainKind::GreenReplacement, 1, outputPlane);
}

bool CPUCrossCalculator::gains(detail::GainKind kind, int c, int outputPlane)
{
    try {
        return lines ? gainsFast(kind, c, outputPlane) : gainsStraightforward(kind, c, outputPlane);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CPUCrossCalculator::gainsStraightforward(detail::GainKind kind, int c, int outputPlane)
{
    const bool green = detail::IsGreen(kind);
    if (!columnHistograms || !rowHistograms || (green && !greenPair.data))
        return false;
    QMap<quint64, double>* map = piedMaps.isEmpty() ? nullptr : &piedMaps[c];
    const int L = levels;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        return writeGains(outputPlane, [&](int x, int y) {
            const detail::Centre centre = detail::CentreAt<T>(kind, *input, c, x, y);
            const zv::CxImageHistogram& row = rowHistograms[std::size_t(y)];
            const zv::CxImageHistogram& column = columnHistograms[std::size_t(x)];
            const std::size_t xi = std::size_t(x);
            const std::size_t yi = std::size_t(y);
            std::uint32_t* h = nullptr;
            qint32 n = 0;
            // The cross of each plane without the centre's second count, the greens summed.
            if (green) {
                n = qint32(rowCounts[1][yi] + rowCounts[3][yi] + columnCounts[1][xi] +
                           columnCounts[3][xi] - 2);
                detail::SumPlanesLessOne(row, column, 1, int(centre.values[0]), work);
                detail::SumPlanesLessOne(row, column, 3, int(centre.values[1]), work);
                detail::SumPlanes(work, 1, work, 3, greenPair, 0);
                h = greenPair.data[0];
            } else {
                n = qint32(columnCounts[std::size_t(c)][xi] + rowCounts[std::size_t(c)][yi] - 1);
                detail::SumPlanesLessOne(row, column, c, int(centre.values[0]), work);
                h = work.data[c];
            }
            quint64 key = 0;
            if (map) {
                std::copy(centre.key, centre.key + centre.keyCount, h + L);
                key = KeyOf(h, L + centre.keyCount);
            }
            const double g =
                detail::Gain(tables, kind, h, n, centre.values, detail::Entropy(tables, h, n));
            if (map)
                map->insert(key, g);
            return g;
        });
    });
}

bool CPUCrossCalculator::gainsFast(detail::GainKind kind, int c, int outputPlane)
{
    if (detail::WantsSummary(levels))
        return gainsFastWith<detail::SummarisedCounts>(kind, c, outputPlane);
    return gainsFastWith<detail::OccupiedCounts>(kind, c, outputPlane);
}

template <class Counts>
bool CPUCrossCalculator::gainsFastWith(detail::GainKind kind, int c, int outputPlane)
{
    Lines& l = *lines;
    const bool green = detail::IsGreen(kind);
    const bool pied = !l.distinct.empty();
    const int L = levels;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        // Work counters: the cross of the channel; for the greens the crosses of planes 1 and
        // 3, then their sum.
        return writeCrossGains<Counts>(
            outputPlane, green ? 3 : 1, [&](Counts* h, int thread, int x, int y) {
                const detail::Centre centre = detail::CentreAt<T>(kind, *input, c, x, y);
                if (!green && !pied)
                    return summedGain(kind, c, x, y, centre);
                Counts* cross = &h[0];
                qint32 n = 0;
                if (green) {
                    n = qint32(l.total(1, x, y) + l.total(3, x, y) - 2);
                    l.setCross(h[0], 1, x, y, centre.values[0]);
                    l.setCross(h[1], 3, x, y, centre.values[1]);
                    h[2].setSum(h[0].view(), h[1].view());
                    cross = &h[2];
                } else {
                    n = qint32(l.total(c, x, y) - 1);
                    l.setCross(h[0], c, x, y, centre.values[0]);
                }
                std::uint64_t key = 0;
                if (pied) {
                    // Bins outside the occupied ones hold zeros: the counters are the full
                    // plane.
                    std::uint32_t* counts = cross->counts();
                    std::copy(centre.key, centre.key + centre.keyCount, counts + L);
                    key = KeyOf(counts, L + centre.keyCount);
                }
                const double g = detail::OccupiedGain(tables, kind, *cross, n, centre.values);
                if (pied)
                    l.distinct[std::size_t(c)].add(thread, key, g);
                return g;
            });
    });
}

// Without a key nothing needs the cross's counters laid out: the kernels read the row and
// the column summed in place. The cross is X = row + column less the pixel's value a once;
// PIG compares X less a (n - 1 samples) with X, PDG X less a plus b with X. A replacement
// value b joins the bins as the extra count, taken off again in X.
double CPUCrossCalculator::summedGain(detail::GainKind kind, int c, int x, int y,
                                      const detail::Centre& centre) const
{
    const Lines& l = *lines;
    const std::size_t r = l.rowPlane(c, y);
    const std::size_t k = l.columnPlane(c, x);
    const qint32 n = qint32(l.total(c, x, y) - 1);
    const unsigned a = centre.values[0];
    if (kind == detail::GainKind::Removal) {
        const detail::SummedBins bins{l.view(r), l.view(k), ~0u};
        return detail::PairGain(tables, bins, std::array<unsigned, 1>{a}, n,
                                std::array<unsigned, 2>{a, a}, n - 1);
    }
    const unsigned b = centre.values[1];
    const detail::SummedBins bins{l.view(r), l.view(k), b};
    return detail::PairGain(tables, bins, std::array<unsigned, 2>{a, b}, n,
                            std::array<unsigned, 2>{a, a}, n);
}

bool CPUCrossCalculator::piedpdged(int inputChannel, int outputPlane)
{
    if (!input || input->images().isEmpty() || !output || inputChannel < 0 ||
        inputChannel >= input->images().first().channels || outputPlane < 0 ||
        outputPlane >= output->image().channels)
        return false;
    const std::size_t c = std::size_t(inputChannel);
    // No selected pixel met leaves the sum 0, as in the other calculators: an image whose
    // every pixel is masked out is still a result.
    double s = 0.0;
    if (lines) {
        if (c >= lines->distinct.size())
            return false;
        s = lines->distinct[c].absSum();
    } else {
        if (inputChannel >= piedMaps.size())
            return false;
        // Ascending keys.
        for (const double g : piedMaps.at(inputChannel))
            s += std::fabs(g);
    }
    output->setPIED(outputPlane, s);
    return true;
}

} // namespace hm
