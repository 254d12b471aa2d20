/*
 * Computes whole-image gains, where every masked pixel is scored against the histogram of the
 * entire image, for PIG (removing a value) and PDG (replacing a value from the first image with
 * the one from the second). The preparation step counts the histograms once, chooses Dense, Map or
 * Direct mode and fills the tables for that mode. The per-channel calls then write one gain per
 * pixel, by table lookup or computed from scratch in Direct mode. With Bayer raw RGB and the
 * greens combined, planes 1 and 3 are treated as one green channel of 2 × total samples. piedpdged
 * sums the absolute gains of the distinct combinations from the same tables.
 */
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator_p.h"
#include "hm_api/engine/kernels/histogramplanes_p.h"

#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/system/systemmemory.h"
#include "zvimproc/histograms/histogram_joint.h"
#include "zvimproc/histograms/histogram_masked.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

namespace hm {

namespace detail {

namespace {
// Replaces the system free-RAM query when set, so memory checks can be driven from outside; null
// means the system value is used.
std::atomic<AvailableRamProbe> g_ramProbe{nullptr};
// Zero means the built-in kDenseCellsPerPixel threshold is used; any other value overrides it.
std::atomic<std::uint64_t> g_denseCellsPerPixel{0};

// The dense pair table costs its L x L cells per channel whatever the image (cleared, counted
// and summed column by column), the pair map a search per selected pixel. Measured on two
// threads (hm_api_bench, BM_WholeImagePdgModes), the table won at 8, 10 and 12 bits with at
// most 16 cells per selected pixel (12 bits, 1024 x 1024: 2.6 s against 3.3 s); at 12 bits it
// was no better at 32 (724 x 724: 1.7 s against 1.6 s) and lost at 64 (512 x 512: 1.1 s
// against 0.75 s), the larger the table, the more each cell costs.
constexpr std::uint64_t kDenseCellsPerPixel = 16;
} // namespace

void SetAvailableRamProbe(AvailableRamProbe probe) { g_ramProbe.store(probe); }

std::uint64_t AvailableRam()
{
    const AvailableRamProbe probe = g_ramProbe.load();
    // The probe, when set, fully replaces zv::AvailableRAM(), including its value of 0.
    return probe ? probe() : zv::AvailableRAM();
}

void SetDenseCellsPerPixel(std::uint64_t cells) { g_denseCellsPerPixel.store(cells); }

std::uint64_t DenseCellsPerPixel()
{
    const std::uint64_t cells = g_denseCellsPerPixel.load();
    // A stored 0 is read as unset, so 0 cannot itself be used as a threshold.
    return cells != 0 ? cells : kDenseCellsPerPixel;
}

} // namespace detail

namespace {

// Above this depth a dense pair table of L x L is not built unless the distinct sums need it.
constexpr int kDenseBitsLimit = 12;

// Whether an L x L pair table pays for `pixels` selected pixels: at most
// detail::DenseCellsPerPixel() cells per pixel.
bool DenseTablePays(int levels, qint32 pixels)
{
    // With no selected pixels, no table can pay for itself.
    if (pixels <= 0)
        return false;
    // Both factors are at most 65536, so the product fits easily in 64 bits.
    const std::uint64_t cells = std::uint64_t(levels) * std::uint64_t(levels);
    std::uint64_t budget = 0;
    // If the budget overflows 64 bits it is larger than any L × L, so the table pays. Example at
    // 12 bits: cells = 4096² = 16,777,216; with 1024 × 1024 pixels the budget is 16 × 1,048,576 =
    // 16,777,216, so the table pays; at 724 × 724 the budget is 8,386,816, so it does not.
    if (__builtin_mul_overflow(detail::DenseCellsPerPixel(), std::uint64_t(pixels), &budget))
        return true;
    return cells <= budget;
}

} // namespace

template <class Gain>
std::vector<double> CPUWholeImageCalculator::gainsOfItems(const std::uint32_t* source,
                                                          std::size_t count, Gain&& gain) const
{
    // Pre-sized so that each parallel iteration writes only its own slot, with no locking.
    std::vector<double> gains(count);
    // Each thread gets its own copy of the levels counters, so gain may change them freely without
    // touching source or the copies of other threads.
    std::vector<std::vector<std::uint32_t>> copies =
        zv::parallel::PerThread(std::vector<std::uint32_t>(source, source + levels));
    const qint64 n = qint64(count);
    zv::parallel::ForRowsWithScratch(
        n, copies,
        [&](std::vector<std::uint32_t>& h, qint64 i) {
            // The callback gets the thread's copy and the item index; the order in which items are
            // handled across threads is not fixed.
            gains[std::size_t(i)] = gain(h.data(), std::size_t(i));
        },
        zv::parallel::Dynamic(16).onlyIf(n > 1));
    return gains;
}

template <class Gain>
bool CPUWholeImageCalculator::writeGainsWithCounters(int outputPlane, const std::uint32_t* source,
                                                     Gain&& gain)
{
    // A plane outside the output image would put the row pointer outside its buffer.
    if (!input || !output || outputPlane < 0 || outputPlane >= output->image().channels)
        return false;
    zv::SxImageBuf& out = output->image();
    const zv::SxImageBuf& mask = input->mask();
    std::vector<std::vector<std::uint32_t>> copies =
        zv::parallel::PerThread(std::vector<std::uint32_t>(source, source + levels));
    // The whole image is the output: input and output coordinates are the same.
    return zv::parallel::ForRowsWithScratch(
        out.height, copies,
        [&](std::vector<std::uint32_t>& h, int y) {
            // The output is planar: plane p occupies height rows after the p × height rows of the
            // planes before it, each row stride bytes long.
            unsigned char* row =
                out.data + (std::size_t(outputPlane) * std::size_t(out.height) + std::size_t(y)) *
                               std::size_t(out.stride);
            for (int x = 0; x < out.width; ++x) {
                // Pixels outside the mask get 0, so the gain callback only ever sees selected
                // pixels.
                const double g = maskSelects(mask, x, y) ? gain(h.data(), x, y) : 0.0;
                // memcpy writes the double without assuming that the row is aligned for doubles.
                std::memcpy(row + std::size_t(x) * sizeof(double), &g, sizeof(double));
            }
            // Returning false on cancellation makes stoppingAtFailure stop handing out rows, and
            // the whole call then returns false.
            return !cancelRequested();
        },
        zv::parallel::Dynamic().stoppingAtFailure());
}

template <class ChangedAt>
bool CPUWholeImageCalculator::writeDirectGains(int outputPlane, detail::GainKind kind,
                                               const std::uint32_t* counts, qint32 n,
                                               ChangedAt&& changed)
{
    // The entropy before any change is the same for every pixel, so it is computed once and not
    // per pixel.
    const double before = detail::Entropy(tables, counts, n);
    return writeGainsWithCounters(outputPlane, counts, [&](std::uint32_t* h, int x, int y) {
        // Only the changed values vary per pixel; n is total, or 2 × total for the combined
        // greens.
        return gainOf(kind, h, n, before, changed(x, y));
    });
}

void CPUWholeImageCalculator::GainMap::setDimensions(int p, int r, int c)
{
    planes = p;
    rows = r;
    cols = c;
    // One empty sparse plane per output plane; cells are keyed by (row, column).
    cells.assign(std::size_t(p), {});
}

void CPUWholeImageCalculator::GainMap::clear()
{
    cells.clear();
    planes = 0;
    rows = 0;
    cols = 0;
}

double CPUWholeImageCalculator::GainMap::value(int p, int r, int c) const
{
    // A plane that was never set up reads as 0, as an absent cell does.
    if (p < 0 || p >= planes)
        return 0.0;
    const auto& plane = cells[std::size_t(p)];
    const auto it = plane.find({r, c});
    return it == plane.end() ? 0.0 : it->second;
}

double CPUWholeImageCalculator::GainMap::absSum(int p) const
{
    double s = 0.0;
    // An out-of-range plane gives 0, so piedpdged can ask for plane 0 even when the map was never
    // set up.
    if (p >= 0 && p < planes)
        for (const auto& cell : cells[std::size_t(p)])
            s += std::fabs(cell.second);
    return s;
}

CPUWholeImageCalculator::CPUWholeImageCalculator() = default;

CPUWholeImageCalculator::~CPUWholeImageCalculator() { releaseCalculation(); }

// The whole image needs no control values, so any map is accepted and the calculator is always
// initialised.
bool CPUWholeImageCalculator::setControlParams(QMap<QString, QVariant> /*ctrParams*/)
{
    initialised = true;
    return true;
}

void CPUWholeImageCalculator::releaseCalculation()
{
    // Resets every table and mode; called by the destructor, at the start of prepare and after a
    // failed preparation, so all of these start from the same empty state.
    histogram.finish();
    jointSparse.finish();
    jointDense.finish();
    valueTables.clear();
    gainMap.clear();
    zv::FreeBuffer(denseTable);
    greenHistogram.finish();
    greenQuadruples.clear();
    greenGains.clear();
    sparse = false;
    channelMap.clear();
    greenTogether = false;
    // Direct mode needs no tables, so it is the state that is consistent with everything freed.
    mode = Mode::Direct;
}

bool CPUWholeImageCalculator::initCalculation()
{
    bool ok = false;
    try {
        // Large levels make the tables large, so an allocation failure is turned into a plain
        // false.
        ok = prepare();
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    // A failed preparation keeps nothing: the driver does not release after it.
    if (!ok)
        releaseCalculation();
    return ok;
}

bool CPUWholeImageCalculator::prepare()
{
    // Clears anything left from an earlier run before the mode and the tables are chosen again.
    releaseCalculation();
    // The gain helpers read tables.logs, so without it no gain can be computed.
    if (!input || !output || !tables.logs)
        return false;
    const bool pdgRun = isPDG(params.entType);
    // PDG compares the first image with the second, so it needs two images.
    const int imageCount = pdgRun ? 2 : 1;
    if (input->images().size() < imageCount)
        return false;
    const zv::SxImageBuf& first = input->images().first();
    const int bits = first.colorBitDepth;
    if (bits < 1 || bits > 16)
        return false;
    // Example: 12 bits gives 4096 levels, the side of every L × L table below.
    levels = 1 << bits;
    tables.levels = levels;
    // The mask's pixel count is n for ordinary channels; the combined greens use 2 × total, two
    // samples per pixel.
    total = input->maskPixCount();
    // Every table below is indexed by sample values.
    if (!samplesBelow(imageCount, levels))
        return false;

    // One histogram plane per channel of the first image, counted over the mask only.
    histogram.init(first.channels, levels, 0);
    if (zv::HistogramMasked(first, input->mask(), histogram) != zv::eStatusOk)
        return false;

    const bool rgb = params.entType == ePIG_RGB || params.entType == ePDG_RGB;
    const bool raw = input->type() == eImageBayerRaw;
    if (rgb) {
        // Pairs of (input channel, output plane); raw data with separated greens adds the second
        // green as a fourth plane.
        channelMap = {{0, 0}, {1, 1}, {2, 2}};
        if (raw && params.calcG1G2Separated)
            channelMap.emplace_back(3, 3);
    } else {
        channelMap = {{0, 0}};
    }
    // Checks that every pair points to an existing histogram plane and output plane before either
    // is indexed.
    for (const auto& [k, p] : channelMap)
        if (k >= histogram.planes || p >= output->image().channels)
            return false;
    // Raw RGB with combined greens pools planes 1 and 3; plane 1 then stands for both, and plane 3
    // has no entry in channelMap.
    greenTogether = rgb && raw && !params.calcG1G2Separated;
    if (greenTogether && histogram.planes < 4)
        return false;
    // Above 12 bits, with no distinct sums asked for, no pair table is built and gains are
    // computed per pixel.
    sparse = bits > kDenseBitsLimit && !params.calcPIED;

    // Dense mode counts 4 bytes per cell for the joint counts and 8 for the gains, sparse
    // mode about 4, each with a tenth more as margin.
    const std::uint64_t available = detail::AvailableRam();
    std::uint64_t need = 0;
    if (pdgRun) {
        // Example at 12 bits, dense: 16,777,216 × 12 = 201,326,592 bytes, which with the margin
        // needs about 221 million bytes free.
        const qint64 cells = qint64(levels) * qint64(levels) * (sparse ? 4 : 12);
        need = std::uint64_t(double(cells) * 1.1);
    }
    // PIG needs no pair memory, so need stays 0 and lowMemory is always false for it.
    const bool lowMemory = available < need;
    if (log) {
        log->addMessage(tr("Free RAM: %1 B").arg(qulonglong(available)));
        if (need != 0)
            log->addMessage(tr("RAM required for PDG: %1 B").arg(qulonglong(need)));
    }

    if (greenTogether) {
        greenHistogram.init(1, levels, 0);
        // The combined green histogram is the sum of planes 1 and 3, so each pixel counts twice.
        detail::SumPlanes(histogram, 1, histogram, 3, greenHistogram, 0);
    }
    // PDG uses the dense table only when memory allows it and DenseTablePays holds; otherwise it
    // uses the map, or Direct when sparse.
    return pdgRun ? preparePdg(!lowMemory && DenseTablePays(levels, total)) : preparePig();
}

bool CPUWholeImageCalculator::preparePig()
{
    const zv::SxImageBuf& first = input->images().first();
    if (greenTogether) {
        // The (plane 1, plane 3) pairs met: row = plane 3 value, column = plane 1 value.
        zv::CxImageHistogramSparse2D pairs;
        // Each distinct green pair is scored once here rather than once for every pixel that holds
        // it.
        pairs.init(1, levels);
        if (zv::HistogramMasked2D(first, 1, first, 3, input->mask(), pairs) != zv::eStatusOk)
            return false;
        // Up to 12 bits the green table is dense whatever the pixel count; above that, a map is
        // kept only for the distinct sums.
        if (first.colorBitDepth <= kDenseBitsLimit) {
            mode = Mode::Dense;
            if (!allocDenseTable())
                return false;
        } else if (params.calcPIED) {
            mode = Mode::Map;
            if (!gainMap.hasDimensions())
                gainMap.setDimensions(1, levels, levels);
        } else {
            mode = Mode::Direct;
        }
        if (mode != Mode::Direct) {
            QList<zv::CxImageHistogramSparse2D::Item> items;
            pairs.items(0, items);
            // Every pixel contributes two green samples to the pooled histogram.
            const qint32 n = 2 * total;
            const double before = detail::Entropy(tables, greenHistogram.data[0], n);
            const std::vector<double> gains =
                gainsOfItems(greenHistogram.data[0], std::size_t(items.size()),
                             [&](std::uint32_t* h, std::size_t i) {
                                 const auto& item = items.at(int(i));
                                 return gainOf(detail::GainKind::GreenRemoval, h, n, before,
                                               {unsigned(item.col), unsigned(item.row)});
                             });
            for (int i = 0; i < items.size(); ++i) {
                const int g1 = items[i].col;
                const int g2 = items[i].row;
                // The dense table is indexed (g1, g2) and the map (g2, g1); pigG1G2 reads each of
                // them in the same order.
                if (mode == Mode::Dense)
                    denseAt(g1, g2) = gains[std::size_t(i)];
                else
                    gainMap.set(0, g2, g1, gains[std::size_t(i)]);
            }
        }
    }

    // Indexed by output plane; planes with no channel stay empty, and pig then rejects them.
    valueTables.assign(std::size_t(output->image().channels), {});
    for (const auto& [k, p] : channelMap) {
        // Plane 1 stands for the combined greens, which pigG1G2 handles.
        if (greenTogether && k == 1)
            continue;
        std::vector<double>& table = valueTables[std::size_t(p)];
        table.assign(std::size_t(levels), 0.0);
        const std::uint32_t* counts = histogram.data[k];
        const double before = detail::Entropy(tables, counts, total);
        std::vector<int> values;
        // Only values that occur get a gain; the others keep 0, which also keeps them out of the
        // PIED sum.
        for (int v = 0; v < levels; ++v)
            if (qint32(counts[v]) > 0)
                values.push_back(v);
        const std::vector<double> gains =
            gainsOfItems(counts, values.size(), [&](std::uint32_t* h, std::size_t i) {
                return gainOf(detail::GainKind::Removal, h, total, before, {unsigned(values[i])});
            });
        for (std::size_t i = 0; i < values.size(); ++i)
            table[std::size_t(values[i])] = gains[i];
    }
    return true;
}

bool CPUWholeImageCalculator::preparePdg(bool dense)
{
    // Sparse means no table at all: every pdg call computes each pixel's replacement gain
    // directly, and no green gains are prepared either.
    if (sparse) {
        mode = Mode::Direct;
        return true;
    }
    if (dense) {
        // The pair table of one channel is built by each pdg step.
        mode = Mode::Dense;
        // One plane is enough, because buildDenseTable refills both the joint counts and the table
        // for each channel.
        jointDense.init(1, levels);
        if (!allocDenseTable())
            return false;
    } else {
        mode = Mode::Map;
        const zv::SxImageBuf& first = input->images().at(0);
        const zv::SxImageBuf& second = input->images().at(1);
        jointSparse.init(first.channels, levels);
        // Joint counts for every channel at once, so the map can hold the gains of all channels
        // together.
        if (zv::HistogramMasked2D(first, second, input->mask(), jointSparse) != zv::eStatusOk)
            return false;
        if (!gainMap.hasDimensions())
            gainMap.setDimensions(output->image().channels, levels, levels);
        QList<zv::CxImageHistogramSparse2D::Item> items;
        for (const auto& [k, p] : channelMap) {
            if (greenTogether && k == 1)
                continue;
            const std::uint32_t* counts = histogram.data[k];
            const double before = detail::Entropy(tables, counts, total);
            // Row: value in the second image; column: value in the first.
            jointSparse.items(k, items);
            // Pairs with no count would only add zero-gain cells that are never read.
            items.erase(std::remove_if(items.begin(), items.end(),
                                       [](const auto& item) { return item.value <= 0; }),
                        items.end());
            const std::vector<double> gains = gainsOfItems(
                counts, std::size_t(items.size()), [&](std::uint32_t* h, std::size_t i) {
                    const auto& item = items.at(int(i));
                    return gainOf(detail::GainKind::Replacement, h, total, before,
                                  {unsigned(item.col), unsigned(item.row)});
                });
            // Stored under the output plane p, which is the index pdg and piedpdged later use for
            // lookup.
            for (int i = 0; i < items.size(); ++i)
                gainMap.set(p, items[i].row, items[i].col, gains[std::size_t(i)]);
        }
    }
    // The green quadruples are prepared for both Dense and Map mode.
    return greenTogether ? prepareGreenGains() : true;
}

template <class T>
CPUWholeImageCalculator::GreenQuadruple CPUWholeImageCalculator::greenQuadrupleAt(int x,
                                                                                  int y) const
{
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf& second = input->images().at(1);
    const unsigned a1 = sampleAt<T>(first, 1, x, y);
    const unsigned a3 = sampleAt<T>(first, 3, x, y);
    const unsigned b1 = sampleAt<T>(second, 1, x, y);
    const unsigned b3 = sampleAt<T>(second, 3, x, y);
    // Sorting each image's two greens into (max, min) means swapping G1 and G2 gives the same key
    // and the same gain.
    return {std::uint16_t(std::max(a1, a3)), std::uint16_t(std::min(a1, a3)),
            std::uint16_t(std::max(b1, b3)), std::uint16_t(std::min(b1, b3))};
}

bool CPUWholeImageCalculator::prepareGreenGains()
{
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf& mask = input->mask();
    // A false from withSampleType fails the preparation before any gain is computed.
    const bool counted = withSampleType([&](auto tag) {
        using T = decltype(tag);
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x)
                if (maskSelects(mask, x, y))
                    ++greenQuadruples[greenQuadrupleAt<T>(x, y)];
        return true;
    });
    if (!counted)
        return false;
    const qint32 n = 2 * total;
    // Same n and entropy as in the green PIG: two samples per pixel from the pooled histogram.
    const double before = detail::Entropy(tables, greenHistogram.data[0], n);
    std::vector<GreenQuadruple> quadruples;
    quadruples.reserve(greenQuadruples.size());
    for (const auto& entry : greenQuadruples)
        quadruples.push_back(entry.first);
    const std::vector<double> gains = gainsOfItems(
        greenHistogram.data[0], quadruples.size(), [&](std::uint32_t* h, std::size_t i) {
            return gainOf(detail::GainKind::GreenReplacement, h, n, before,
                          changedOf(quadruples[i]));
        });
    // The quadruples come in their order: each goes in at the end.
    for (std::size_t i = 0; i < quadruples.size(); ++i)
        greenGains.emplace_hint(greenGains.end(), quadruples[i], gains[i]);
    return true;
}

bool CPUWholeImageCalculator::allocDenseTable()
{
    if (zv::AllocBuffer(denseTable, levels, levels, 1, zv::eDouble, 0, 0, zv::ePlanar, true,
                        zv::eNoCompression) != zv::eStatusOk) {
        // Frees whatever a partial allocation left, so denseTable.data is not left pointing at a
        // half-made buffer.
        zv::FreeBuffer(denseTable);
        return false;
    }
    return true;
}

double& CPUWholeImageCalculator::denseAt(int row, int col)
{
    // No bounds check: row and col must be below levels, which samplesBelow in prepare provides
    // for sample values.
    return *reinterpret_cast<double*>(denseTable.data +
                                      std::size_t(row) * std::size_t(denseTable.stride) +
                                      std::size_t(col) * sizeof(double));
}

double CPUWholeImageCalculator::denseAbsSum()
{
    double s = 0.0;
    // Without a table, for example in Map or Direct mode, the sum is 0.
    if (!denseTable.data)
        return s;
    for (int col = 0; col < levels; ++col)
        for (int row = 0; row < levels; ++row)
            s += std::fabs(denseAt(row, col));
    return s;
}

bool CPUWholeImageCalculator::pig(int inputChannel, int outputPlane)
{
    // An empty table marks a plane with no channel, or the green plane 1 when the greens are
    // combined.
    if (inputChannel < 0 || inputChannel >= histogram.planes || outputPlane < 0 ||
        std::size_t(outputPlane) >= valueTables.size() ||
        valueTables[std::size_t(outputPlane)].empty())
        return false;
    const std::vector<double>& table = valueTables[std::size_t(outputPlane)];
    const zv::SxImageBuf& first = input->images().first();
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        return writeGains(outputPlane, [&](int x, int y) {
            // One lookup per pixel: the gain of removing that pixel's value from the whole
            // histogram.
            return table[sampleAt<T>(first, inputChannel, x, y)];
        });
    });
}

bool CPUWholeImageCalculator::pigG1G2(int outputPlane)
{
    if (!greenTogether || !greenHistogram.data)
        return false;
    const zv::SxImageBuf& first = input->images().first();
    try {
        return withSampleType([&](auto tag) {
            using T = decltype(tag);
            // Direct mode kept no green table, so each pixel's removal gain for its two greens is
            // computed here.
            if (mode == Mode::Direct)
                return writeDirectGains(
                    outputPlane, detail::GainKind::GreenRemoval, greenHistogram.data[0], 2 * total,
                    [&](int x, int y) {
                        return Changed{sampleAt<T>(first, 1, x, y), sampleAt<T>(first, 3, x, y)};
                    });
            return writeGains(outputPlane, [&](int x, int y) {
                const int g1 = int(sampleAt<T>(first, 1, x, y));
                const int g2 = int(sampleAt<T>(first, 3, x, y));
                // Reads each table in the same order preparePig stored it: dense (g1, g2), map
                // (row g2, column g1).
                return mode == Mode::Dense ? denseAt(g1, g2) : gainMap.value(0, g2, g1);
            });
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CPUWholeImageCalculator::pdg(int inputChannel, int outputPlane)
{
    if (!input || input->images().size() < 2 || inputChannel < 0 ||
        inputChannel >= histogram.planes)
        return false;
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf& second = input->images().at(1);
    try {
        // In dense mode the table holds one channel at a time, so it is rebuilt for this channel
        // before any lookup.
        if (mode == Mode::Dense && !buildDenseTable(inputChannel))
            return false;
        return withSampleType([&](auto tag) {
            using T = decltype(tag);
            if (mode == Mode::Direct)
                return writeDirectGains(outputPlane, detail::GainKind::Replacement,
                                        histogram.data[inputChannel], total, [&](int x, int y) {
                                            return Changed{sampleAt<T>(first, inputChannel, x, y),
                                                           sampleAt<T>(second, inputChannel, x, y)};
                                        });
            return writeGains(outputPlane, [&](int x, int y) {
                const int a = int(sampleAt<T>(first, inputChannel, x, y));
                const int b = int(sampleAt<T>(second, inputChannel, x, y));
                // The dense table is indexed (first, second); the map is indexed (second, first)
                // under the output plane.
                return mode == Mode::Dense ? denseAt(a, b) : gainMap.value(outputPlane, b, a);
            });
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CPUWholeImageCalculator::buildDenseTable(int channel)
{
    // Pairs that do not occur in this channel must read as 0, not as gains left over from the
    // previous channel.
    std::memset(denseTable.data, 0, std::size_t(denseTable.dataSize));
    jointDense.reset();
    if (zv::HistogramMasked2D(input->images().at(0), channel, input->images().at(1), channel,
                              input->mask(), jointDense) != zv::eStatusOk)
        return false;
    // Row of the joint counts: value in the second image; column: in the first.
    int** joint = jointDense[0];
    // Each pair is (value in the first image, value in the second), read from the joint counts'
    // column and row.
    std::vector<std::pair<int, int>> pairs;
    for (int w = 0; w < levels; ++w)
        for (int u = 0; u < levels; ++u)
            if (joint[w][u] > 0)
                pairs.emplace_back(u, w);
    const std::uint32_t* counts = histogram.data[channel];
    const double before = detail::Entropy(tables, counts, total);
    const std::vector<double> gains =
        gainsOfItems(counts, pairs.size(), [&](std::uint32_t* h, std::size_t i) {
            return gainOf(detail::GainKind::Replacement, h, total, before,
                          {unsigned(pairs[i].first), unsigned(pairs[i].second)});
        });
    // Only occurring pairs are written; every other cell keeps the 0 written by the memset.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        denseAt(pairs[i].first, pairs[i].second) = gains[i];
    return true;
}

bool CPUWholeImageCalculator::pdgG1G2(int outputPlane)
{
    // The green quadruple reads both images, so two images are required even before the mode is
    // checked.
    if (!greenTogether || !greenHistogram.data || !input || input->images().size() < 2)
        return false;
    try {
        return withSampleType([&](auto tag) {
            using T = decltype(tag);
            if (mode == Mode::Direct)
                return writeDirectGains(
                    outputPlane, detail::GainKind::GreenReplacement, greenHistogram.data[0],
                    2 * total, [&](int x, int y) { return changedOf(greenQuadrupleAt<T>(x, y)); });
            return writeGains(outputPlane, [&](int x, int y) {
                const auto it = greenGains.find(greenQuadrupleAt<T>(x, y));
                // A quadruple that was not counted in preparation reads as 0.
                return it == greenGains.end() ? 0.0 : it->second;
            });
        });
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CPUWholeImageCalculator::piedpdged(int inputChannel, int outputPlane)
{
    if (!output || outputPlane < 0 || outputPlane >= output->image().channels)
        return false;
    const bool pdgRun = isPDG(params.entType);
    double s = 0.0;
    // The combined greens are reached through input channel 1 and summed from their own tables.
    if (greenTogether && inputChannel == 1) {
        if (pdgRun) {
            for (const auto& entry : greenGains)
                s += std::fabs(entry.second);
        } else {
            // When Direct was chosen for the green PIG, neither table exists, and the map's plane
            // 0 gives 0.
            s = mode == Mode::Dense ? denseAbsSum() : gainMap.absSum(0);
        }
    } else if (!pdgRun) {
        // Values that do not occur hold 0.
        if (std::size_t(outputPlane) < valueTables.size())
            for (const double g : valueTables[std::size_t(outputPlane)])
                s += std::fabs(g);
    } else {
        switch (mode) {
        case Mode::Dense:
            // The sum covers the table as the last buildDenseTable left it, so it belongs to the
            // channel of the most recent pdg call.
            s = denseAbsSum();
            break;
        case Mode::Map:
            s = gainMap.absSum(outputPlane);
            break;
        case Mode::Direct:
            // Direct mode is chosen only when no distinct sum is asked for.
            break;
        }
    }
    // Stored per output plane, and reported as successful even when the sum is 0.
    output->setPIED(outputPlane, s);
    return true;
}

} // namespace hm
