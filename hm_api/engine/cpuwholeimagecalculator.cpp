/*
 * Works out a gain for each selected pixel from the entropy kernel over the histogram of the whole
 * masked image. PIG removes the pixel's value, PDG replaces it with the value at the same pixel of
 * a second image, and the G1G2 forms treat green planes 1 and 3 as one population. initCalculation
 * runs prepare, which builds the histograms, maps input channels to output planes and picks a
 * mode. Dense keeps a levels x levels table of doubles, Map keeps gains only for pairs met, and
 * Direct works each pixel out on the fly. The gain steps read from the chosen mode and write
 * through writeGains, and piedpdged sums their absolute gains. Each gain helper changes the shared
 * counts for one evaluation and restores them before it returns.
 */
#include "hm_api/engine/cpuwholeimagecalculator.h"
#include "hm_api/engine/cpuwholeimagecalculator_p.h"

#include "vek_utils/protocol.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/fileutils.h"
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
// A null probe means the library's own RAM query is used; a probe that is set replaces it for
// every calculator.
std::atomic<AvailableRamProbe> g_ramProbe{nullptr};
} // namespace

void SetAvailableRamProbe(AvailableRamProbe probe) { g_ramProbe.store(probe); }

std::uint64_t AvailableRam()
{
    const AvailableRamProbe probe = g_ramProbe.load();
    return probe ? probe() : zv::AvailableRAM();
}

} // namespace detail

namespace {

// Above this depth a dense pair table of L x L is not built unless the distinct sums need it.
constexpr int kDenseBitsLimit = 12;

} // namespace

void CPUWholeImageCalculator::GainMap::setDimensions(int p, int r, int c)
{
    planes = p;
    rows = r;
    cols = c;
    // One empty cell map per plane; cells absent from it read as 0.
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
    // Out-of-range planes and pairs never met read 0 instead of failing.
    if (p < 0 || p >= planes)
        return 0.0;
    const auto& plane = cells[std::size_t(p)];
    const auto it = plane.find({r, c});
    return it == plane.end() ? 0.0 : it->second;
}

double CPUWholeImageCalculator::GainMap::absSum(int p) const
{
    double s = 0.0;
    if (p >= 0 && p < planes)
        for (const auto& cell : cells[std::size_t(p)])
            s += std::fabs(cell.second);
    return s;
}

CPUWholeImageCalculator::CPUWholeImageCalculator() = default;

CPUWholeImageCalculator::~CPUWholeImageCalculator() { releaseCalculation(); }

bool CPUWholeImageCalculator::setControlParams(QMap<QString, QVariant> /*ctrParams*/)
{
    // This calculator takes no control values, so any map, even an empty one, initialises it.
    initialised = true;
    return true;
}

void CPUWholeImageCalculator::releaseCalculation()
{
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
    // Back to Direct, the mode that needs no table.
    mode = Mode::Direct;
}

bool CPUWholeImageCalculator::initCalculation()
{
    bool ok = false;
    try {
        // An allocation failure anywhere in prepare turns into a false result.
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
    // Starts from an empty state, so a second initialisation keeps nothing from the first.
    releaseCalculation();
    if (!input || !output || !entropyKernel)
        return false;
    const bool pdgRun = isPDG(params.entType);
    // PDG compares the first image with a second one, so it needs two images.
    const int imageCount = pdgRun ? 2 : 1;
    if (input->images().size() < imageCount)
        return false;
    const zv::SxImageBuf& first = input->images().first();
    const int bits = first.colorBitDepth;
    if (bits < 1 || bits > 16)
        return false;
    // Example: 10 bits give 1024 levels.
    levels = 1 << bits;
    // total is the number of pixels the mask selects, which is the sample count of every plane of
    // histogram.
    total = input->maskPixCount();
    // Every table below is indexed by sample values.
    if (!samplesBelow(imageCount, levels))
        return false;

    histogram.init(first.channels, levels, 0);
    if (zv::HistogramMasked(first, input->mask(), histogram) != zv::eStatusOk)
        return false;

    const bool rgb = params.entType == ePIG_RGB || params.entType == ePDG_RGB;
    const bool raw = input->type() == eImageBayerRaw;
    if (rgb) {
        // Each pair maps an input channel k to an output plane p.
        channelMap = {{0, 0}, {1, 1}, {2, 2}};
        if (raw && params.calcG1G2Separated)
            channelMap.emplace_back(3, 3);
    } else {
        channelMap = {{0, 0}};
    }
    for (const auto& [k, p] : channelMap)
        if (k >= histogram.planes || p >= output->image().channels)
            return false;
    // With combined greens, plane 1's table is skipped below and the G1G2 steps take its place.
    greenTogether = rgb && raw && !params.calcG1G2Separated;
    if (greenTogether && histogram.planes < 4)
        return false;
    // Above 12 bits, when no distinct sum is wanted, PDG works each pixel out directly. Example:
    // at 12 bits a dense table would hold 4096 x 4096 doubles, which is 134217728 bytes.
    sparse = bits > kDenseBitsLimit && !params.calcPIED;

    // Dense mode counts 4 bytes per cell for the joint counts and 8 for the gains, sparse
    // mode about 4, each with a tenth more as margin.
    const std::uint64_t available = detail::AvailableRam();
    std::uint64_t need = 0;
    if (pdgRun) {
        // Example: 10 bits in dense mode need 1024 x 1024 x 12 = 12582912 bytes, or 13841203 with
        // the margin.
        const qint64 cells = qint64(levels) * qint64(levels) * (sparse ? 4 : 12);
        need = std::uint64_t(double(cells) * 1.1);
    }
    // Only PDG has a need, so PIG never counts as low on memory.
    const bool lowMemory = available < need;
    if (log) {
        log->addMessage(tr("Free RAM: %1 B").arg(qulonglong(available)));
        if (need != 0)
            log->addMessage(tr("RAM required for PDG: %1 B").arg(qulonglong(need)));
    }

    if (greenTogether) {
        greenHistogram.init(1, levels, 0);
        // The combined-green histogram holds 2 total samples, one from each green plane per
        // selected pixel.
        sumPlanes(histogram, 1, histogram, 3, greenHistogram, 0);
    }
    return pdgRun ? preparePdg(lowMemory) : preparePig();
}

bool CPUWholeImageCalculator::preparePig()
{
    const zv::SxImageBuf& first = input->images().first();
    if (greenTogether) {
        // The (plane 1, plane 3) pairs met: row = plane 3 value, column = plane 1 value.
        zv::CxImageHistogramSparse2D pairs;
        pairs.init(1, levels);
        if (zv::HistogramMasked2D(first, 1, first, 3, input->mask(), pairs) != zv::eStatusOk)
            return false;
        // Up to 12 bits the pair gains go into a dense table. Above that, a map is built only when
        // a distinct sum is wanted; otherwise pigG1G2 works each pixel out.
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
            // Only pairs actually met get a gain, so the table or map holds one entry per distinct
            // green pair.
            const double before = entropy(greenHistogram.data[0], 2 * total);
            for (const auto& item : items) {
                const int g1 = item.col;
                const int g2 = item.row;
                const double g = greenRemovalGain(before, g1, g2);
                // The dense table uses row g1 and column g2, while the map uses row g2 and column
                // g1; pigG1G2 reads each one the same way.
                if (mode == Mode::Dense)
                    denseAt(g1, g2) = g;
                else
                    gainMap.set(0, g2, g1, g);
            }
        }
    }

    valueTables.assign(std::size_t(output->image().channels), {});
    for (const auto& [k, p] : channelMap) {
        // Combined greens leave plane 1's table empty, so pig fails for that plane.
        if (greenTogether && k == 1)
            continue;
        std::vector<double>& table = valueTables[std::size_t(p)];
        table.assign(std::size_t(levels), 0.0);
        std::uint32_t* h = histogram.data[k];
        const double before = entropy(h, total);
        for (int v = 0; v < levels; ++v)
            if (qint32(h[v]) > 0)
                table[std::size_t(v)] = removalGain(h, before, v);
    }
    return true;
}

bool CPUWholeImageCalculator::preparePdg(bool lowMemory)
{
    // Sparse PDG keeps no table and builds no green gains; pdg and pdgG1G2 compute every pixel.
    if (sparse) {
        mode = Mode::Direct;
        return true;
    }
    if (!lowMemory) {
        // The pair table of one channel is built by each pdg step.
        mode = Mode::Dense;
        jointDense.init(1, levels);
        if (!allocDenseTable())
            return false;
    } else {
        // Low on memory: the joint counts of all channels are taken at once, and only pairs met
        // get a gain.
        mode = Mode::Map;
        const zv::SxImageBuf& first = input->images().at(0);
        const zv::SxImageBuf& second = input->images().at(1);
        jointSparse.init(first.channels, levels);
        if (zv::HistogramMasked2D(first, second, input->mask(), jointSparse) != zv::eStatusOk)
            return false;
        if (!gainMap.hasDimensions())
            gainMap.setDimensions(output->image().channels, levels, levels);
        QList<zv::CxImageHistogramSparse2D::Item> items;
        for (const auto& [k, p] : channelMap) {
            if (greenTogether && k == 1)
                continue;
            std::uint32_t* h = histogram.data[k];
            const double before = entropy(h, total);
            // Row: value in the second image; column: value in the first.
            jointSparse.items(k, items);
            for (const auto& item : items)
                if (item.value > 0)
                    gainMap.set(p, item.row, item.col,
                                replacementGain(h, before, item.col, item.row));
        }
    }
    // Green quadruple gains are built for both the dense and the map modes.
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
    // Sorting each image's pair merges pixels whose greens differ only in which plane holds which
    // value, and those pixels have the same gain. Example: a1 = 7 and a3 = 4 give (7, 4), and so
    // do a1 = 4 and a3 = 7.
    return {std::uint16_t(std::max(a1, a3)), std::uint16_t(std::min(a1, a3)),
            std::uint16_t(std::max(b1, b3)), std::uint16_t(std::min(b1, b3))};
}

bool CPUWholeImageCalculator::prepareGreenGains()
{
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf& mask = input->mask();
    // Counts each distinct quadruple over the selected pixels; only the keys are used below.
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
    const double before = entropy(greenHistogram.data[0], 2 * total);
    // One gain per distinct quadruple, which pdgG1G2 later looks up and piedpdged sums.
    for (const auto& entry : greenQuadruples)
        greenGains[entry.first] = greenReplacementGain(before, entry.first);
    return true;
}

bool CPUWholeImageCalculator::allocDenseTable()
{
    // A levels x levels plane of doubles; on failure any partial buffer is freed.
    if (zv::AllocBuffer(denseTable, levels, levels, 1, zv::eDouble, 0, 0, zv::ePlanar, true,
                        zv::eNoCompression) != zv::eStatusOk) {
        zv::FreeBuffer(denseTable);
        return false;
    }
    return true;
}

double& CPUWholeImageCalculator::denseAt(int row, int col)
{
    // Rows follow the buffer stride, not levels x 8 bytes. There is no bounds check, so row and
    // col must both be below levels.
    return *reinterpret_cast<double*>(denseTable.data +
                                      std::size_t(row) * std::size_t(denseTable.stride) +
                                      std::size_t(col) * sizeof(double));
}

double CPUWholeImageCalculator::denseAbsSum()
{
    double s = 0.0;
    if (!denseTable.data)
        return s;
    for (int col = 0; col < levels; ++col)
        for (int row = 0; row < levels; ++row)
            s += std::fabs(denseAt(row, col));
    return s;
}

double CPUWholeImageCalculator::removalGain(std::uint32_t* h, double before, int v)
{
    // Works on h in place: one count of v is taken away, the entropy over total - 1 samples is
    // read, and the count is put back, so h ends as it started. The gain is the entropy after
    // minus the entropy before.
    double g = -before;
    h[v] -= 1;
    g += entropy(h, total - 1);
    h[v] += 1;
    return g;
}

double CPUWholeImageCalculator::replacementGain(std::uint32_t* h, double before, int a, int b)
{
    // Moves one count from a to b and leaves the total as it was. Example: when a == b, h does not
    // change and the gain is 0.
    double g = -before;
    h[a] -= 1;
    h[b] += 1;
    g += entropy(h, total);
    h[b] -= 1;
    h[a] += 1;
    return g;
}

double CPUWholeImageCalculator::greenRemovalGain(double before, int g1, int g2)
{
    std::uint32_t* h = greenHistogram.data[0];
    double g = -before;
    h[g1] -= 1;
    h[g2] -= 1;
    // Both green samples of the pixel leave, so the total drops by 2.
    g += entropy(h, 2 * total - 2);
    h[g2] += 1;
    h[g1] += 1;
    return g;
}

double CPUWholeImageCalculator::greenReplacementGain(double before, const GreenQuadruple& q)
{
    std::uint32_t* h = greenHistogram.data[0];
    // The first image's two greens leave and the second image's two arrive, so the total stays at
    // 2 total.
    h[q[0]] -= 1;
    h[q[1]] -= 1;
    h[q[2]] += 1;
    h[q[3]] += 1;
    const double after = entropy(h, 2 * total);
    // Undone in reverse order, which leaves greenHistogram as it was.
    h[q[3]] -= 1;
    h[q[2]] -= 1;
    h[q[1]] += 1;
    h[q[0]] += 1;
    return after - before;
}

bool CPUWholeImageCalculator::pig(int inputChannel, int outputPlane)
{
    // An output plane with no table fails here, such as plane 1 with combined greens.
    if (inputChannel < 0 || inputChannel >= histogram.planes || outputPlane < 0 ||
        std::size_t(outputPlane) >= valueTables.size() ||
        valueTables[std::size_t(outputPlane)].empty())
        return false;
    const std::vector<double>& table = valueTables[std::size_t(outputPlane)];
    const zv::SxImageBuf& first = input->images().first();
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        return writeGains(outputPlane, [&](int x, int y) {
            // The table is picked by output plane but indexed by the input channel's sample.
            return table[sampleAt<T>(first, inputChannel, x, y)];
        });
    });
}

bool CPUWholeImageCalculator::pigG1G2(int outputPlane)
{
    if (!greenTogether || !greenHistogram.data)
        return false;
    const zv::SxImageBuf& first = input->images().first();
    // before is needed only when each pixel is worked out directly.
    const double before = mode == Mode::Direct ? entropy(greenHistogram.data[0], 2 * total) : 0.0;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        return writeGains(outputPlane, [&](int x, int y) {
            const int g1 = int(sampleAt<T>(first, 1, x, y));
            const int g2 = int(sampleAt<T>(first, 3, x, y));
            switch (mode) {
            case Mode::Dense:
                return denseAt(g1, g2);
            case Mode::Map:
                return gainMap.value(0, g2, g1);
            case Mode::Direct:
                break;
            }
            return greenRemovalGain(before, g1, g2);
        });
    });
}

bool CPUWholeImageCalculator::pdg(int inputChannel, int outputPlane)
{
    if (!input || input->images().size() < 2 || inputChannel < 0 ||
        inputChannel >= histogram.planes)
        return false;
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf& second = input->images().at(1);
    std::uint32_t* h = histogram.data[inputChannel];
    const double before = entropy(h, total);

    if (mode == Mode::Dense) {
        // Clearing first removes the previous channel's gains, so the table and denseAbsSum cover
        // only this channel.
        std::memset(denseTable.data, 0, std::size_t(denseTable.dataSize));
        jointDense.reset();
        if (zv::HistogramMasked2D(first, inputChannel, second, inputChannel, input->mask(),
                                  jointDense) != zv::eStatusOk)
            return false;
        // Row of the joint counts: value in the second image; column: in the first.
        int** joint = jointDense[0];
        // Only pairs that occur get a gain: u is the first image's value and w the second's,
        // stored at row u, column w, as read below.
        for (int w = 0; w < levels; ++w)
            for (int u = 0; u < levels; ++u)
                if (joint[w][u] > 0)
                    denseAt(u, w) = replacementGain(h, before, u, w);
    }
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        return writeGains(outputPlane, [&](int x, int y) {
            const int a = int(sampleAt<T>(first, inputChannel, x, y));
            const int b = int(sampleAt<T>(second, inputChannel, x, y));
            switch (mode) {
            case Mode::Dense:
                return denseAt(a, b);
            case Mode::Map:
                return gainMap.value(outputPlane, b, a);
            case Mode::Direct:
                break;
            }
            // In Direct mode h is changed and restored for each pixel.
            return replacementGain(h, before, a, b);
        });
    });
}

bool CPUWholeImageCalculator::pdgG1G2(int outputPlane)
{
    if (!greenTogether || !greenHistogram.data || !input || input->images().size() < 2)
        return false;
    const double before = mode == Mode::Direct ? entropy(greenHistogram.data[0], 2 * total) : 0.0;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        return writeGains(outputPlane, [&](int x, int y) {
            const GreenQuadruple q = greenQuadrupleAt<T>(x, y);
            if (mode == Mode::Direct)
                return greenReplacementGain(before, q);
            // A quadruple missing from the table reads 0.
            const auto it = greenGains.find(q);
            return it == greenGains.end() ? 0.0 : it->second;
        });
    });
}

bool CPUWholeImageCalculator::piedpdged(int inputChannel, int outputPlane)
{
    if (!output || outputPlane < 0 || outputPlane >= output->image().channels)
        return false;
    const bool pdgRun = isPDG(params.entType);
    double s = 0.0;
    // Input channel 1 with combined greens stands for the G1G2 gains.
    if (greenTogether && inputChannel == 1) {
        if (pdgRun) {
            for (const auto& entry : greenGains)
                s += std::fabs(entry.second);
        } else {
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
            // The dense table holds only the channel of the latest pdg call, so this sum must
            // follow pdg for the same channel.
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
    output->setPIED(outputPlane, s);
    return true;
}

} // namespace hm
