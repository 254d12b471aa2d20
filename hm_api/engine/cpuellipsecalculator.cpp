/*
 * Per-pixel PIG/PDG gains over an ellipse window. setControlParams draws the ellipse mask and its
 * edge points once. initCalculation then checks that every sample indexes inside the histograms
 * and sizes them. Each pig/pdg call goes through gains, which runs either the plain path or the
 * fast path. The plain path walks one window histogram, updating it from the edge points, and
 * stores gains in maps keyed by hex digest. The fast path runs banded, per-thread occupied
 * counters and stores digests in the distinct-gain lists. piedpdged then sums the absolute values
 * stored by whichever path ran, so it must follow the gain calls under the same straightforward
 * setting. releaseCalculation frees everything initCalculation set up.
 */
#include "hm_api/engine/cpuellipsecalculator.h"

#include "hm_api/engine/occupiedcounts_p.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/ellipsemask.h"
#include "zvimproc/histograms/histogram_masked.h"

#include <QCryptographicHash>

#include <cmath>
#include <new>

namespace hm {

// The digests read the counters as they lie in memory, which must be their little-endian
// form.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "combination keys assume little-endian words");

namespace {

// A half axis that converts to a number must be a finite one within 32 bits; what does not
// convert reads as 0, which the ellipse refuses.
bool HalfAxisInRange(const QVariant& value)
{
    bool ok = false;
    // Text such as "abc" fails the conversion and passes here. A value such as 1e10 converts but
    // lies outside the qint32 range, so it is refused before toInt could narrow it.
    const double d = value.toDouble(&ok);
    return !ok || (std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0);
}

// Only bit 31 marks failure; non-zero statuses with that bit clear count as success.
bool Failed(unsigned int status) { return (status & 0x80000000u) != 0; }

// MD4 of the levels counters (little-endian words) followed by the key values, each as
// one sample of T.
template <class T>
QByteArray KeyDigest(QCryptographicHash& md4, const std::uint32_t* counts, int levels,
                     const detail::Centre& c)
{
    // The hash object is reused across pixels, so it is reset before each digest.
    md4.reset();
    md4.addData(reinterpret_cast<const char*>(counts), levels * int(sizeof(std::uint32_t)));
    for (int i = 0; i < c.keyCount; ++i) {
        // Each key value is narrowed to the sample type, so a digest's width follows the image's
        // sample size. Windows with equal counters and equal centre keys give equal digests.
        const T v = T(c.key[i]);
        md4.addData(reinterpret_cast<const char*>(&v), int(sizeof(T)));
    }
    return md4.result();
}

} // namespace

CPUEllipseCalculator::CPUEllipseCalculator() = default;

CPUEllipseCalculator::~CPUEllipseCalculator()
{
    releaseCalculation();
    zv::FreeBuffer(ellipseMask);
}

bool CPUEllipseCalculator::setControlParams(QMap<QString, QVariant> ctrParams)
{
    // Once an ellipse is drawn, any later map is ignored, even one that would be refused.
    if (initialised)
        return true;
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    const QString phi = QStringLiteral("phi");
    if (!ctrParams.contains(a) || !ctrParams.contains(b) || !ctrParams.contains(phi))
        return false;
    if (!HalfAxisInRange(ctrParams.value(a)) || !HalfAxisInRange(ctrParams.value(b)))
        return false;
    zv::SxImageBuf mask;
    // The mask returned by EllipseMaskMono is freed on failure so the partly built buffer does not
    // leak.
    if (zv::EllipseMaskMono(mask, ctrParams.value(a).toInt(), ctrParams.value(b).toInt(),
                            ctrParams.value(phi).toDouble(), 0, 255) != zv::eStatusOk) {
        zv::FreeBuffer(mask);
        return false;
    }
    const detail::EdgePoints edges = detail::FindEdgePoints(mask);
    leftEdgePoints = edges.left;
    rightEdgePoints = edges.right;
    topEdgePoints = edges.top;
    bottomEdgePoints = edges.bottom;
    zv::FreeBuffer(ellipseMask);
    ellipseMask = mask;
    initialised = true;
    // Integer halving: a mask 21 wide gives 10. The window's top-left is then x − 10, and
    // outputRect insets the image by 10 on each side, so only centres with the whole ellipse
    // inside get gains.
    halfWidth = mask.width / 2;
    halfHeight = mask.height / 2;
    return true;
}

bool CPUEllipseCalculator::initCalculation()
{
    if (!input || input->images().isEmpty())
        return false;
    const zv::SxImageBuf& first = input->images().first();
    if (first.colorBitDepth < 1 || first.colorBitDepth > 16)
        return false;
    // Bit depths 1 to 16 give 2 to 65536 levels; 12 bits gives 4096.
    levels = int(std::pow(2.0, first.colorBitDepth));
    // The counters are indexed by sample values.
    if (!samplesBelow(isPDG(params.entType) ? 2 : 1, levels))
        return false;
    try {
        // Each init may throw bad_alloc. releaseCalculation then frees whatever was already
        // allocated, so no half-sized set is left behind.
        windowHistogram.init(first.channels, levels, 0);
        enteringHistogram.init(first.channels, levels, 0);
        leavingHistogram.init(first.channels, levels, 0);
        // One plane is enough: it receives the sum of the two green planes.
        greenPairHistogram.init(1, levels, 0);
        // Both stores are sized only when PIED is requested; piedpdged fails when piedMaps is
        // empty.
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

void CPUEllipseCalculator::releaseCalculation()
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

bool CPUEllipseCalculator::pig(int inputChannel, int outputPlane)
{
    return gains(detail::GainKind::Removal, inputChannel, outputPlane);
}

bool CPUEllipseCalculator::pigG1G2(int outputPlane)
{
    // Green kinds pass channel 1: it selects the map or list and the centre, and the window planes
    // come from WindowPlanes.
    return gains(detail::GainKind::GreenRemoval, 1, outputPlane);
}

bool CPUEllipseCalculator::pdg(int inputChannel, int outputPlane)
{
    return gains(detail::GainKind::Replacement, inputChannel, outputPlane);
}

bool CPUEllipseCalculator::pdgG1G2(int outputPlane)
{
    return gains(detail::GainKind::GreenReplacement, 1, outputPlane);
}

bool CPUEllipseCalculator::gains(detail::GainKind kind, int channel, int outputPlane)
{
    if (!input || input->images().isEmpty())
        return false;
    QRect rect;
    if (!outputRect(input->images().first(), rect))
        return false;
    // A null window plane means initCalculation has not run or was released.
    if (!windowHistogram.data ||
        !detail::WindowInputsFit(input, output, kind, channel, outputPlane))
        return false;
    return withSampleType([&](auto tag) {
        using T = decltype(tag);
        // An empty output rectangle succeeds without writing anything.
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

bool CPUEllipseCalculator::updateWindow(detail::Move move, int x, int y,
                                        const std::vector<int>& planes)
{
    const zv::SxImageBuf& img = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    // windowPosition is the ellipse box's top-left for centre (x, y).
    windowPosition = QPoint(x - halfWidth, y - halfHeight);
    if (move == detail::Move::Full) {
        // A full move rebuilds every requested plane from the whole ellipse.
        windowHistogram.reset();
        for (const int c : planes)
            if (Failed(zv::HistogramMasked(img, mask, ellipseMask, windowPosition, c,
                                           windowHistogram, c, count)))
                return false;
        return true;
    }
    // Where the leaving and entering edge points are placed, and which lists they are.
    QPoint leavingAt = windowPosition;
    const QList<QPoint>* leavingPoints = &leftEdgePoints;
    const QList<QPoint>* enteringPoints = &rightEdgePoints;
    switch (move) {
    case detail::Move::Right:
        // Moving right, the previous box started one column to the left, and its left edge points
        // are the pixels that leave.
        leavingAt -= QPoint(1, 0);
        break;
    case detail::Move::Left:
        leavingAt += QPoint(1, 0);
        leavingPoints = &rightEdgePoints;
        enteringPoints = &leftEdgePoints;
        break;
    default:
        // Any move other than Right or Left is handled as a one-row step down: the previous box's
        // top edge leaves and the new bottom edge enters.
        leavingAt -= QPoint(0, 1);
        leavingPoints = &topEdgePoints;
        enteringPoints = &bottomEdgePoints;
        break;
    }
    enteringHistogram.reset();
    leavingHistogram.reset();
    int entered = 0;
    int left = 0;
    for (const int c : planes) {
        if (Failed(zv::HistogramMasked(img, mask, leavingAt, *leavingPoints, c, leavingHistogram, c,
                                       left)) ||
            Failed(zv::HistogramMasked(img, mask, windowPosition, *enteringPoints, c,
                                       enteringHistogram, c, entered)))
            return false;
        // The plane is updated only after both its leaving and entering histograms are built from
        // the unchanged image.
        addSubtractPlane(c, windowHistogram, enteringHistogram, leavingHistogram);
    }
    // The selected-pixel count changes by those that entered minus those that left.
    count += entered - left;
    return true;
}

template <class T>
bool CPUEllipseCalculator::plainGains(detail::GainKind kind, int channel, int outputPlane,
                                      const QRect& rect)
{
    const bool green = detail::IsGreen(kind);
    const std::vector<int> planes = detail::WindowPlanes(kind, channel);
    QMap<QString, double>* map =
        piedMaps.empty() ? nullptr : &piedMaps[std::size_t(green ? 1 : channel)];
    const auto kernel = [this](const std::uint32_t* h, qint32 n) { return entropy(h, n); };
    QCryptographicHash md4(QCryptographicHash::Md4);

    const auto gain = [&](int x, int y) {
        const detail::Centre c = detail::CentreAt<T>(kind, *input, channel, x, y);
        std::uint32_t* h = windowHistogram.data[channel];
        qint32 n = count;
        if (green) {
            // The pair histogram holds two planes' counts, so its total is twice the window's
            // pixel count.
            n = 2 * count;
            greenPairHistogram.reset();
            sumPlanes(windowHistogram, 1, windowHistogram, 3, greenPairHistogram, 0);
            h = greenPairHistogram.data[0];
        }
        QString key;
        if (map)
            key = QString::fromLatin1(KeyDigest<T>(md4, h, levels, c).toHex());
        const double g = detail::PlainGain(kind, h, n, c, kernel);
        // The first entry of a key stays.
        if (map && !map->contains(key))
            map->insert(key, g);
        return g;
    };
    return detail::PlainWalk(
        rect, input->mask(), output->image(), outputPlane,
        [&](detail::Move move, int x, int y) { return updateWindow(move, x, y, planes); }, gain,
        [this] { return cancelRequested(); });
}

double CPUEllipseCalculator::occupiedGain(detail::GainKind kind, detail::OccupiedCounts& h,
                                          qint32 n, const detail::Centre& c) const
{
    const unsigned* v = c.values;
    switch (kind) {
    case detail::GainKind::Removal:
        return removalGain(h, n, v[0]);
    case detail::GainKind::Replacement:
        return replacementGain(h, n, v[0], v[1]);
    case detail::GainKind::GreenRemoval:
        // n counts one plane's selected pixels, but h holds both green planes, so the total is
        // doubled. The base version passes n unchanged.
        return greenRemovalGain(h, 2 * n, v[0], v[1]);
    case detail::GainKind::GreenReplacement:
        return greenReplacementGain(h, 2 * n, v[0], v[1], v[2], v[3]);
    }
    return 0.0;
}

template <class T>
bool CPUEllipseCalculator::fastGains(detail::GainKind kind, int channel, int outputPlane,
                                     const QRect& rect)
{
    const std::vector<int> planes = detail::WindowPlanes(kind, channel);
    const zv::SxImageBuf& first = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    detail::EdgePoints edges;
    edges.left = leftEdgePoints;
    edges.right = rightEdgePoints;
    edges.top = topEdgePoints;
    edges.bottom = bottomEdgePoints;
    // The window's pixel offsets and edge points become byte steps once, from the image's stride
    // and sample size and from the mask's stride.
    const detail::WindowDeltas deltas(detail::OffsetsOfWindowImage(ellipseMask, edges),
                                      first.stride, int(sizeof(T)), mask.stride);
    const int threads = maxThreads();
    // One counter set per OpenMP thread, indexed by the thread number that forEachBand passes in,
    // so bands never share counters.
    std::vector<detail::OccupiedCounts> counters(static_cast<std::size_t>(threads));
    for (detail::OccupiedCounts& h : counters)
        if (!h.init(levels, 0))
            return false;
    detail::DistinctGains<Digest>* distinct =
        distinctGains.empty() ? nullptr
                              : &distinctGains[std::size_t(detail::IsGreen(kind) ? 1 : channel)];
    if (distinct)
        distinct->start(threads);

    return forEachBand(rect.height(), [&](int firstRow, int lastRow, int thread) {
        // Each band gets its own hash object, so threads do not share hashing state.
        QCryptographicHash md4(QCryptographicHash::Md4);
        const auto gain = [&](detail::OccupiedCounts& h, qint32 n, int x, int y) {
            const detail::Centre c = detail::CentreAt<T>(kind, *input, channel, x, y);
            // occupiedGain restores h before it returns, so the digest below sees the window's own
            // counts.
            const double g = occupiedGain(kind, h, n, c);
            if (distinct) {
                const QByteArray bytes = KeyDigest<T>(md4, h.counts(), levels, c);
                Digest key;
                // An MD4 digest is 16 bytes, exactly the size of Digest.
                std::memcpy(key.data(), bytes.constData(), key.size());
                distinct->add(thread, key, g);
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

bool CPUEllipseCalculator::piedpdged(int inputChannel, int outputPlane)
{
    if (piedMaps.empty() || !output || !input || input->images().isEmpty() || inputChannel < 0 ||
        inputChannel >= input->images().first().channels || outputPlane < 0 ||
        outputPlane >= output->image().channels)
        return false;
    double sum = 0.0;
    // Each path reads only the store that its own gain pass filled.
    if (straightforward) {
        // Keys ascending as text.
        const QMap<QString, double>& map = piedMaps[std::size_t(inputChannel)];
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            sum += std::fabs(it.value());
    } else {
        // The fast lists hold the digests' bytes, which sort as the hex keys do.
        sum = distinctGains[std::size_t(inputChannel)].absSum();
    }
    output->setPIED(outputPlane, sum);
    return true;
}

} // namespace hm
