#include "hm_api/engine/calculators/cpurectanglecalculator.h"

#include "hm_api/engine/kernels/histogramkeyhash.h"
#include "hm_api/engine/kernels/occupiedcounts_p.h"
#include "hm_api/engine/kernels/windowwalk_p.h"
#include "hm_api/engine/params/parameterkeys.h"

#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/histogram_masked.h"

#include <algorithm>
#include <cmath>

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
    if (t < 0.0 || t > double(param::kHalfSizeMax))
        return false;
    half = qint32(t);
    return true;
}

} // namespace

// Room after the counters for the four key values.
CPURectangleCalculator::CPURectangleCalculator() : CPUWindowCalculator(4) {}

CPURectangleCalculator::~CPURectangleCalculator() { releaseCalculation(); }

bool CPURectangleCalculator::setControlParams(QMap<QString, QVariant> ctrParams)
{
    if (!ctrParams.contains(param::kHalfWidth) || !ctrParams.contains(param::kHalfHeight))
        return false;
    if (!HalfSize(ctrParams.value(param::kHalfWidth), halfWidth)) {
        initialised = false;
        return false;
    }
    initialised = HalfSize(ctrParams.value(param::kHalfHeight), halfHeight);
    return initialised;
}

detail::WindowOffsets CPURectangleCalculator::windowOffsets() const
{
    return detail::RectangleOffsets(halfWidth, halfHeight);
}

qint64 CPURectangleCalculator::windowPixels() const
{
    return (2 * qint64(halfWidth) + 1) * (2 * qint64(halfHeight) + 1);
}

QRect CPURectangleCalculator::windowAt(int x, int y) const
{
    return QRect(x - halfWidth, y - halfHeight, 2 * halfWidth + 1, 2 * halfHeight + 1);
}

bool CPURectangleCalculator::countWindow(int x, int y, int c)
{
    return zv::HistogramMasked(input->images().first(), input->mask(), windowAt(x, y), c,
                               windowHistogram, c, count) == zv::eStatusOk;
}

// A step brings in the window's column or row on the side it moves to and takes out the one
// beyond the opposite side.
bool CPURectangleCalculator::countStep(detail::Move move, int x, int y, int c, int& entered,
                                       int& left)
{
    const QRect w = windowAt(x, y);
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
    default:
        entering = QRect(w.left(), w.bottom(), w.width(), 1);
        leaving = QRect(w.left(), w.top() - 1, w.width(), 1);
        break;
    }
    const zv::SxImageBuf& img = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    return zv::HistogramMasked(img, mask, entering, c, enteringHistogram, c, entered) ==
               zv::eStatusOk &&
           zv::HistogramMasked(img, mask, leaving, c, leavingHistogram, c, left) == zv::eStatusOk;
}

void CPURectangleCalculator::keepDistinct(int channel, int thread, std::uint32_t* h,
                                          const detail::Centre& c, int /*sampleSize*/, double g)
{
    std::copy(c.key, c.key + c.keyCount, h + levels);
    const quint64 key =
        HistogramKeyHash(h, std::size_t(levels + c.keyCount) * sizeof(std::uint32_t));
    if (straightforward)
        distinct.piedMaps[std::size_t(channel)].insert(key, g);
    else
        distinct.distinctGains[std::size_t(channel)].add(thread, key, g);
}

} // namespace hm
