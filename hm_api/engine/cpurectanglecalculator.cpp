#include "hm_api/engine/cpurectanglecalculator.h"

#include "hm_api/engine/histogramkeyhash.h"
#include "hm_api/engine/occupiedcounts_p.h"
#include "hm_api/engine/windowwalk_p.h"

#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/histogram_masked.h"

#include <QtEndian>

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
    half = 0;
    bool ok = false;
    const double d = value.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    const double t = std::trunc(d);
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
    if (!ctrParams.contains(hw) || !ctrParams.contains(hh))
        return false;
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
    levels = int(std::pow(2.0, first.colorBitDepth));
    // The counters are indexed by sample values.
    if (!samplesBelow(isPDG(params.entType) ? 2 : 1, levels))
        return false;
    try {
        windowHistogram.init(first.channels, levels, 4);
        enteringHistogram.init(first.channels, levels, 4);
        leavingHistogram.init(first.channels, levels, 4);
        greenPairHistogram.init(1, levels, 4);
        window = QRect(0, 0, 2 * halfWidth + 1, 2 * halfHeight + 1);
        if (params.calcPIED) {
            piedMaps.assign(std::size_t(first.channels), {});
            distinctGains.assign(std::size_t(first.channels), {});
        }
    } catch (const std::bad_alloc&) {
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
    return gains(Gain::Removal, inputChannel, outputPlane);
}

bool CPURectangleCalculator::pigG1G2(int outputPlane)
{
    return gains(Gain::GreenRemoval, 1, outputPlane);
}

bool CPURectangleCalculator::pdg(int inputChannel, int outputPlane)
{
    return gains(Gain::Replacement, inputChannel, outputPlane);
}

bool CPURectangleCalculator::pdgG1G2(int outputPlane)
{
    return gains(Gain::GreenReplacement, 1, outputPlane);
}

bool CPURectangleCalculator::gains(Gain kind, int channel, int outputPlane)
{
    if (!input || input->images().isEmpty())
        return false;
    const zv::SxImageBuf& first = input->images().first();
    QRect rect;
    if (!outputRect(first, rect))
        return false;
    const bool green = kind == Gain::GreenRemoval || kind == Gain::GreenReplacement;
    const bool pair = kind == Gain::Replacement || kind == Gain::GreenReplacement;
    const int lastPlane = green ? 3 : channel;
    const zv::SxImageBuf& mask = input->mask();
    // What the histogram functions would refuse, refused before any pixel is read.
    if (!windowHistogram.data || !output || outputPlane < 0 ||
        outputPlane >= output->image().channels || channel < 0 || lastPlane >= first.channels ||
        !mask.data || mask.width != first.width || mask.height != first.height)
        return false;
    if (pair && (input->images().size() < 2 || input->images().at(1).channels <= lastPlane ||
                 input->images().at(1).width != first.width ||
                 input->images().at(1).height != first.height))
        return false;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        if (rect.isEmpty())
            return true;
        try {
            return straightforward ? plainGains<T>(kind, channel, outputPlane, rect)
                                   : fastGains<T>(kind, channel, outputPlane, rect);
        } catch (const std::bad_alloc&) {
            return false;
        }
    });
}

bool CPURectangleCalculator::updateWindow(int move, int x, int y, const std::vector<int>& planes)
{
    const zv::SxImageBuf& img = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    window.moveTopLeft(QPoint(x - halfWidth, y - halfHeight));
    const QRect& w = window;
    if (move == int(detail::Move::Full)) {
        windowHistogram.reset();
        for (const int c : planes)
            if (zv::HistogramMasked(img, mask, w, c, windowHistogram, c, count) != zv::eStatusOk)
                return false;
        return true;
    }
    QRect entering;
    QRect leaving;
    switch (detail::Move(move)) {
    case detail::Move::Right:
        entering = QRect(w.right(), w.top(), 1, w.height());
        leaving = QRect(w.left() - 1, w.top(), 1, w.height());
        break;
    case detail::Move::Left:
        entering = QRect(w.left(), w.top(), 1, w.height());
        leaving = QRect(w.right() + 1, w.top(), 1, w.height());
        break;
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
        addSubtractPlane(c, windowHistogram, enteringHistogram, leavingHistogram);
    }
    count += entered - left;
    return true;
}

template <class T>
bool CPURectangleCalculator::plainGains(Gain kind, int channel, int outputPlane, const QRect& rect)
{
    const bool green = kind == Gain::GreenRemoval || kind == Gain::GreenReplacement;
    const std::vector<int> planes = green ? std::vector<int>{1, 3} : std::vector<int>{channel};
    QMap<quint64, double>* map =
        piedMaps.empty() ? nullptr : &piedMaps[std::size_t(green ? 1 : channel)];
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf* second = input->images().size() > 1 ? &input->images().at(1) : nullptr;
    const std::size_t keyBytes = sizeof(std::uint32_t);
    const int L = levels;

    const auto gain = [&](int x, int y) {
        double g = 0.0;
        quint64 key = 0;
        switch (kind) {
        case Gain::Removal: {
            std::uint32_t* h = windowHistogram.data[channel];
            const unsigned v = sampleAt<T>(first, channel, x, y);
            if (map) {
                h[L] = v;
                key = HistogramKeyHash(h, std::size_t(L + 1) * keyBytes);
            }
            g = -entropy(h, count);
            h[v] -= 1;
            g = entropy(h, count - 1) + g;
            h[v] += 1;
            break;
        }
        case Gain::Replacement: {
            std::uint32_t* h = windowHistogram.data[channel];
            const unsigned a = sampleAt<T>(first, channel, x, y);
            const unsigned b = sampleAt<T>(*second, channel, x, y);
            if (map) {
                h[L] = a;
                h[L + 1] = b;
                key = HistogramKeyHash(h, std::size_t(L + 2) * keyBytes);
            }
            g = -entropy(h, count);
            h[a] -= 1;
            h[b] += 1;
            g = entropy(h, count) + g;
            h[a] += 1;
            h[b] -= 1;
            break;
        }
        case Gain::GreenRemoval: {
            const qint32 n = 2 * count;
            greenPairHistogram.reset();
            sumPlanes(windowHistogram, 1, windowHistogram, 3, greenPairHistogram, 0);
            std::uint32_t* h = greenPairHistogram.data[0];
            const unsigned g1 = sampleAt<T>(first, 1, x, y);
            const unsigned g3 = sampleAt<T>(first, 3, x, y);
            if (map) {
                h[L] = std::min(g1, g3);
                h[L + 1] = std::max(g1, g3);
                key = HistogramKeyHash(h, std::size_t(L + 2) * keyBytes);
            }
            g = -entropy(h, n);
            h[g1] -= 1;
            h[g3] -= 1;
            g = entropy(h, n - 2) + g;
            break;
        }
        case Gain::GreenReplacement: {
            const qint32 n = 2 * count;
            greenPairHistogram.reset();
            sumPlanes(windowHistogram, 1, windowHistogram, 3, greenPairHistogram, 0);
            std::uint32_t* h = greenPairHistogram.data[0];
            const unsigned a1 = sampleAt<T>(first, 1, x, y);
            const unsigned a3 = sampleAt<T>(first, 3, x, y);
            const unsigned b1 = sampleAt<T>(*second, 1, x, y);
            const unsigned b3 = sampleAt<T>(*second, 3, x, y);
            if (map) {
                h[L] = std::min(a1, a3);
                h[L + 1] = std::max(a1, a3);
                h[L + 2] = std::min(b1, b3);
                h[L + 3] = std::max(b1, b3);
                key = HistogramKeyHash(h, std::size_t(L + 4) * keyBytes);
            }
            g = -entropy(h, n);
            h[a1] -= 1;
            h[a3] -= 1;
            h[b1] += 1;
            h[b3] += 1;
            g = entropy(h, n) + g;
            break;
        }
        }
        if (map)
            map->insert(key, g);
        return g;
    };
    return detail::PlainWalk(
        rect, input->mask(), output->image(), outputPlane,
        [&](detail::Move move, int x, int y) { return updateWindow(int(move), x, y, planes); },
        gain, [this] { return cancelRequested(); });
}

template <class T>
bool CPURectangleCalculator::fastGains(Gain kind, int channel, int outputPlane, const QRect& rect)
{
    const bool green = kind == Gain::GreenRemoval || kind == Gain::GreenReplacement;
    const std::vector<int> planes = green ? std::vector<int>{1, 3} : std::vector<int>{channel};
    const zv::SxImageBuf& first = input->images().at(0);
    const zv::SxImageBuf* second = input->images().size() > 1 ? &input->images().at(1) : nullptr;
    const zv::SxImageBuf& mask = input->mask();
    const detail::WindowDeltas deltas(detail::RectangleOffsets(halfWidth, halfHeight), first.stride,
                                      int(sizeof(T)), mask.stride);
    const int threads = maxThreads();
    std::vector<detail::OccupiedCounts> counters(static_cast<std::size_t>(threads));
    for (detail::OccupiedCounts& h : counters)
        if (!h.init(levels, 4))
            return false;
    detail::DistinctGains<quint64>* distinct =
        distinctGains.empty() ? nullptr : &distinctGains[std::size_t(green ? 1 : channel)];
    if (distinct)
        distinct->start(threads);
    const int L = levels;
    const std::size_t keyBytes = sizeof(std::uint32_t);

    return forEachBand(rect.height(), [&](int firstRow, int lastRow, int thread) {
        const auto gain = [&](detail::OccupiedCounts& h, qint32 n, int x, int y) {
            std::uint32_t* words = h.counts();
            double g = 0.0;
            std::size_t keyWords = 0;
            switch (kind) {
            case Gain::Removal: {
                const unsigned v = sampleAt<T>(first, channel, x, y);
                words[L] = v;
                keyWords = std::size_t(L) + 1;
                g = removalGain(h, n, v);
                break;
            }
            case Gain::Replacement: {
                const unsigned a = sampleAt<T>(first, channel, x, y);
                const unsigned b = sampleAt<T>(*second, channel, x, y);
                words[L] = a;
                words[L + 1] = b;
                keyWords = std::size_t(L) + 2;
                g = replacementGain(h, n, a, b);
                break;
            }
            case Gain::GreenRemoval: {
                const unsigned g1 = sampleAt<T>(first, 1, x, y);
                const unsigned g3 = sampleAt<T>(first, 3, x, y);
                words[L] = std::min(g1, g3);
                words[L + 1] = std::max(g1, g3);
                keyWords = std::size_t(L) + 2;
                g = greenRemovalGain(h, 2 * n, g1, g3);
                break;
            }
            case Gain::GreenReplacement: {
                const unsigned a1 = sampleAt<T>(first, 1, x, y);
                const unsigned a3 = sampleAt<T>(first, 3, x, y);
                const unsigned b1 = sampleAt<T>(*second, 1, x, y);
                const unsigned b3 = sampleAt<T>(*second, 3, x, y);
                words[L] = std::min(a1, a3);
                words[L + 1] = std::max(a1, a3);
                words[L + 2] = std::min(b1, b3);
                words[L + 3] = std::max(b1, b3);
                keyWords = std::size_t(L) + 4;
                g = greenReplacementGain(h, 2 * n, a1, a3, b1, b3);
                break;
            }
            }
            if (distinct)
                distinct->add(thread, HistogramKeyHash(words, keyWords * keyBytes), g);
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
    if (straightforward) {
        // Keys ascending.
        const QMap<quint64, double>& map = piedMaps[std::size_t(inputChannel)];
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            sum += std::fabs(it.value());
    } else {
        sum = distinctGains[std::size_t(inputChannel)].absSum();
    }
    output->setPIED(outputPlane, sum);
    return true;
}

} // namespace hm
