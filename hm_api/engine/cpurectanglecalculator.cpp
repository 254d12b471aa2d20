/*
 * Works out a gain for each pixel whose whole rectangular window fits inside the image, from the
 * window's histogram and the pixel's centre values. The four gain steps all go through gains,
 * which picks a sample type and then one of two paths. With straightforward set, plainGains walks
 * the rectangle and updateWindow keeps windowHistogram in step by adding the entering line and
 * subtracting the leaving one. Otherwise fastGains splits the rows into bands, and each thread
 * keeps its own occupied counters. setControlParams and initCalculation must succeed before any
 * gain step, and piedpdged sums what the last step recorded for a channel.
 */
#include "hm_api/engine/cpurectanglecalculator.h"

#include "hm_api/engine/histogramkeyhash.h"
#include "hm_api/engine/occupiedcounts_p.h"
#include "hm_api/engine/windowwalk_p.h"

#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/histogram_masked.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace hm {

// The combination keys hash the counters as they lie in memory, which must be their
// little-endian form.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "combination keys assume little-endian words");

namespace {

// A half size from a control value: the number truncated toward zero. False, with 0, for
// what is no finite number, is negative, or gives a window side 2 h + 1 beyond 32 bits.
bool HalfSize(const QVariant& value, qint32& half)
{
    // Zeroed first, so a rejected value also resets the caller's half size to 0.
    half = 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    const double t = std::trunc(d);
    // The bound keeps 2 h + 1 within qint32: h may reach 1073741823, which gives a side of
    // 2147483647. Example: 3.7 truncates to 3, a side of 7, while -0.5 truncates to -0, passes the
    // test and gives 0.
    if (t < 0.0 || t > double((std::numeric_limits<qint32>::max() - 1) / 2))
        return false;
    half = qint32(t);
    return true;
}

} // namespace

CPURectangleCalculator::CPURectangleCalculator() = default;

CPURectangleCalculator::~CPURectangleCalculator() { releaseCalculation(); }

bool CPURectangleCalculator::setControlParams(QMap<QString, QVariant> ctrParams)
{
    const QString hw = QStringLiteral("hw");
    const QString hh = QStringLiteral("hh");
    // A missing key returns false without touching initialised or either half size.
    if (!ctrParams.contains(hw) || !ctrParams.contains(hh))
        return false;
    // A bad width returns before the height is read, so halfHeight keeps its old value while
    // halfWidth drops to 0.
    if (!HalfSize(ctrParams.value(hw), halfWidth)) {
        initialised = false;
        return false;
    }
    initialised = HalfSize(ctrParams.value(hh), halfHeight);
    return initialised;
}

bool CPURectangleCalculator::initCalculation()
{
    if (!input || input->images().isEmpty())
        return false;
    const zv::SxImageBuf& first = input->images().first();
    if (first.colorBitDepth < 1 || first.colorBitDepth > 16)
        return false;
    // Example: 12 bits give 4096 levels, so counters run from 0 to 4095.
    levels = int(std::pow(2.0, first.colorBitDepth));
    // The counters are indexed by sample values.
    if (!samplesBelow(isPDG(params.entType) ? 2 : 1, levels))
        return false;
    try {
        // The gain steps later write the centre's key words right after the levels counters of a
        // row.
        windowHistogram.init(first.channels, levels, 4);
        enteringHistogram.init(first.channels, levels, 4);
        leavingHistogram.init(first.channels, levels, 4);
        greenPairHistogram.init(1, levels, 4);
        // Only the size matters here; updateWindow moves the window to each centre.
        window = QRect(0, 0, 2 * halfWidth + 1, 2 * halfHeight + 1);
        // One empty map and one empty list per channel, indexed by channel; the green steps use
        // slot 1.
        if (params.calcPIED) {
            piedMaps.assign(std::size_t(first.channels), {});
            distinctGains.assign(std::size_t(first.channels), {});
        }
    } catch (const std::bad_alloc&) {
        // Frees whatever was sized before the failure and sets levels back to 0.
        releaseCalculation();
        return false;
    }
    return true;
}

void CPURectangleCalculator::releaseCalculation()
{
    windowHistogram.finish();
    enteringHistogram.finish();
    leavingHistogram.finish();
    greenPairHistogram.finish();
    piedMaps.clear();
    distinctGains.clear();
    levels = 0;
    count = 0;
}

bool CPURectangleCalculator::pig(int inputChannel, int outputPlane)
{
    return gains(detail::GainKind::Removal, inputChannel, outputPlane);
}

bool CPURectangleCalculator::pigG1G2(int outputPlane)
{
    return gains(detail::GainKind::GreenRemoval, 1, outputPlane);
}

bool CPURectangleCalculator::pdg(int inputChannel, int outputPlane)
{
    return gains(detail::GainKind::Replacement, inputChannel, outputPlane);
}

bool CPURectangleCalculator::pdgG1G2(int outputPlane)
{
    return gains(detail::GainKind::GreenReplacement, 1, outputPlane);
}

bool CPURectangleCalculator::gains(detail::GainKind kind, int channel, int outputPlane)
{
    if (!input || input->images().isEmpty())
        return false;
    QRect rect;
    // rect is the image inset by the half sizes, which holds the centres whose whole window fits.
    if (!outputRect(input->images().first(), rect))
        return false;
    // Null histogram data means initCalculation has not run or has failed.
    if (!windowHistogram.data ||
        !detail::WindowInputsFit(input, output, kind, channel, outputPlane))
        return false;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        // An inset with no area, as when the window is larger than the image, writes nothing and
        // still succeeds, but only for a sample type that withSampleType accepts.
        if (rect.isEmpty())
            return true;
        try {
            // straightforward selects the serial walk, which fills piedMaps; otherwise the banded
            // path fills distinctGains.
            return straightforward ? plainGains<T>(kind, channel, outputPlane, rect)
                                   : fastGains<T>(kind, channel, outputPlane, rect);
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

bool CPURectangleCalculator::updateWindow(detail::Move move, int x, int y,
                                          const std::vector<int>& planes)
{
    const zv::SxImageBuf& img = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    // The window is put on the new centre first, so the entering line lies inside it and the
    // leaving line just outside. Example with hw = 1, stepping right to x = 6: the window spans
    // columns 5 to 7, column 7 enters and column 4 leaves.
    window.moveTopLeft(QPoint(x - halfWidth, y - halfHeight));
    const QRect& w = window;
    // A full move rebuilds every listed plane from scratch, as at the start of a walk.
    if (move == detail::Move::Full) {
        windowHistogram.reset();
        for (const int c : planes)
            if (zv::HistogramMasked(img, mask, w, c, windowHistogram, c, count) != zv::eStatusOk)
                return false;
        return true;
    }
    QRect entering;
    QRect leaving;
    switch (move) {
    case detail::Move::Right:
        entering = QRect(w.right(), w.top(), 1, w.height());
        leaving = QRect(w.left() - 1, w.top(), 1, w.height());
        break;
    case detail::Move::Left:
        entering = QRect(w.left(), w.top(), 1, w.height());
        leaving = QRect(w.right() + 1, w.top(), 1, w.height());
        break;
    // Any other move is a step down one row: the bottom row enters and the row above the top
    // leaves.
    default:
        entering = QRect(w.left(), w.bottom(), w.width(), 1);
        leaving = QRect(w.left(), w.top() - 1, w.width(), 1);
        break;
    }
    enteringHistogram.reset();
    leavingHistogram.reset();
    int entered = 0;
    int left = 0;
    for (const int c : planes) {
        if (zv::HistogramMasked(img, mask, entering, c, enteringHistogram, c, entered) !=
                zv::eStatusOk ||
            zv::HistogramMasked(img, mask, leaving, c, leavingHistogram, c, left) != zv::eStatusOk)
            return false;
        // Adds the entering counts and subtracts the leaving ones, in plane c only.
        addSubtractPlane(c, windowHistogram, enteringHistogram, leavingHistogram);
    }
    // The selected-pixel count follows the same difference, so it keeps matching the window that
    // the histogram describes.
    count += entered - left;
    return true;
}

template <class T>
bool CPURectangleCalculator::plainGains(detail::GainKind kind, int channel, int outputPlane,
                                        const QRect& rect)
{
    const bool green = detail::IsGreen(kind);
    const std::vector<int> planes = detail::WindowPlanes(kind, channel);
    // Green steps record under channel 1, which is where piedpdged reads them.
    QMap<quint64, double>* map =
        piedMaps.empty() ? nullptr : &piedMaps[std::size_t(green ? 1 : channel)];
    const auto kernel = [this](const std::uint32_t* h, qint32 n) { return entropy(h, n); };

    const auto gain = [&](int x, int y) {
        const detail::Centre c = detail::CentreAt<T>(kind, *input, channel, x, y);
        std::uint32_t* h = windowHistogram.data[channel];
        qint32 n = count;
        if (green) {
            // Each pixel adds one sample from plane 1 and one from plane 3 to the summed
            // histogram, so the total is twice the pixel count.
            n = 2 * count;
            greenPairHistogram.reset();
            sumPlanes(windowHistogram, 1, windowHistogram, 3, greenPairHistogram, 0);
            h = greenPairHistogram.data[0];
        }
        quint64 key = 0;
        if (map) {
            // The centre's key words are put right after the levels counters, so one hash covers
            // both the window counts and the centre. Equal windows with equal centres therefore
            // give equal keys.
            std::copy(c.key, c.key + c.keyCount, h + levels);
            key = HistogramKeyHash(h, std::size_t(levels + c.keyCount) * sizeof(std::uint32_t));
        }
        const double g = detail::PlainGain(kind, h, n, c, kernel);
        // QMap::insert replaces an existing key, so each distinct combination is kept once.
        if (map)
            map->insert(key, g);
        return g;
    };
    // PlainWalk drives the window through updateWindow and asks gain for each centre; it stops
    // when cancellation is requested.
    return detail::PlainWalk(
        rect, input->mask(), output->image(), outputPlane,
        [&](detail::Move move, int x, int y) { return updateWindow(move, x, y, planes); }, gain,
        [this] { return cancelRequested(); });
}

double CPURectangleCalculator::occupiedGain(detail::GainKind kind, detail::OccupiedCounts& h,
                                            qint32 n, const detail::Centre& c) const
{
    const unsigned* v = c.values;
    switch (kind) {
    case detail::GainKind::Removal:
        return removalGain(h, n, v[0]);
    case detail::GainKind::Replacement:
        return replacementGain(h, n, v[0], v[1]);
    case detail::GainKind::GreenRemoval:
        // Green kinds count two samples per pixel, so n is doubled here rather than by the caller.
        return greenRemovalGain(h, 2 * n, v[0], v[1]);
    case detail::GainKind::GreenReplacement:
        return greenReplacementGain(h, 2 * n, v[0], v[1], v[2], v[3]);
    }
    return 0.0;
}

template <class T>
bool CPURectangleCalculator::fastGains(detail::GainKind kind, int channel, int outputPlane,
                                       const QRect& rect)
{
    const std::vector<int> planes = detail::WindowPlanes(kind, channel);
    const zv::SxImageBuf& first = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    // The offset of every window cell becomes a byte step for this sample size and for the image
    // and mask strides.
    const detail::WindowDeltas deltas(detail::RectangleOffsets(halfWidth, halfHeight), first.stride,
                                      int(sizeof(T)), mask.stride);
    const int threads = maxThreads();
    // Each thread gets its own counter set, so bands never share counts; if any set fails to
    // initialise, the step fails.
    std::vector<detail::OccupiedCounts> counters(static_cast<std::size_t>(threads));
    for (detail::OccupiedCounts& h : counters)
        if (!h.init(levels, 4))
            return false;
    detail::DistinctGains<quint64>* distinct =
        distinctGains.empty() ? nullptr
                              : &distinctGains[std::size_t(detail::IsGreen(kind) ? 1 : channel)];
    if (distinct)
        distinct->start(threads);

    // Each band covers rows firstRow to lastRow of rect and uses the counters and the distinct
    // list at its thread index.
    return forEachBand(rect.height(), [&](int firstRow, int lastRow, int thread) {
        const auto gain = [&](detail::OccupiedCounts& h, qint32 n, int x, int y) {
            const detail::Centre c = detail::CentreAt<T>(kind, *input, channel, x, y);
            const double g = occupiedGain(kind, h, n, c);
            if (distinct) {
                std::uint32_t* words = h.counts();
                // As in plainGains, the key words follow the counters so that one hash covers
                // both.
                std::copy(c.key, c.key + c.keyCount, words + levels);
                distinct->add(thread,
                              HistogramKeyHash(words, std::size_t(levels + c.keyCount) *
                                                          sizeof(std::uint32_t)),
                              g);
            }
            return g;
        };
        try {
            return detail::WalkBand<T>(
                deltas, first, mask, planes, rect, output->image(), outputPlane, firstRow, lastRow,
                counters[std::size_t(thread)], gain, [this] { return cancelRequested(); });
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

bool CPURectangleCalculator::piedpdged(int inputChannel, int outputPlane)
{
    if (piedMaps.empty() || !output || !input || input->images().isEmpty() || inputChannel < 0 ||
        inputChannel >= input->images().first().channels || outputPlane < 0 ||
        outputPlane >= output->image().channels)
        return false;
    double sum = 0.0;
    // A QMap iterates in key order, so the additions happen in a fixed order whatever order the
    // walk visited the pixels in.
    if (straightforward) {
        // Keys ascending.
        const QMap<quint64, double>& map = piedMaps[std::size_t(inputChannel)];
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            sum += std::fabs(it.value());
    } else {
        // The fast path's sum comes from the distinct list of the same channel.
        sum = distinctGains[std::size_t(inputChannel)].absSum();
    }
    output->setPIED(outputPlane, sum);
    return true;
}

} // namespace hm
