/*
 * Computes gains over an elliptical window around each pixel. setControlParams builds the ellipse
 * mask from two half axes and an angle on its first successful call, and records the mask's edge
 * points. The window walk then uses countWindow to count a whole window, and countStep to update
 * it one pixel at a time from the edge pixels that leave and enter. keepDistinct keys each gain by
 * an MD4 digest of the counters and the centre's key values. Those keys go per channel into a
 * string map on the straightforward path, or into the per-thread distinct gains on the fast one.
 */
#include "hm_api/engine/calculators/cpuellipsecalculator.h"

#include "hm_api/engine/kernels/occupiedcounts_p.h"
#include "hm_api/engine/params/parameterkeys.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvimproc/histograms/histogram_masked.h"
#include "zvimproc/histograms/masks/ellipsemask.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    const double d = value.toDouble(&ok);
    // The bounds are those of int, so the later toInt conversion stays in range; NaN and
    // infinities fail isfinite.
    return !ok || (std::isfinite(d) && d >= -2147483648.0 && d <= 2147483647.0);
}

// Only the top status bit counts as failure; other set bits still read as success.
bool Failed(unsigned int status) { return (status & 0x80000000u) != 0; }

// MD4 of the levels counters (little-endian words) followed by the key values, each as
// one sample of sampleSize bytes.
QByteArray KeyDigest(const std::uint32_t* counts, int levels, const detail::Centre& c,
                     int sampleSize)
{
    QCryptographicHash md4(QCryptographicHash::Md4);
    // All levels counters go in, levels x 4 bytes, so empty bins also shape the key.
    md4.addData(reinterpret_cast<const char*>(counts), levels * int(sizeof(std::uint32_t)));
    for (int i = 0; i < c.keyCount; ++i) {
        // Each key value is cut to the sample width before hashing; any sampleSize other than 1
        // hashes two bytes.
        if (sampleSize == 1) {
            const quint8 v = quint8(c.key[i]);
            md4.addData(reinterpret_cast<const char*>(&v), 1);
        } else {
            const quint16 v = quint16(c.key[i]);
            md4.addData(reinterpret_cast<const char*>(&v), 2);
        }
    }
    return md4.result();
}

} // namespace

CPUEllipseCalculator::CPUEllipseCalculator() : CPUWindowCalculator(0) {}

CPUEllipseCalculator::~CPUEllipseCalculator()
{
    // The mask is owned by this object and freed only here or when a new one replaces it.
    releaseCalculation();
    zv::FreeBuffer(ellipseMask);
}

bool CPUEllipseCalculator::setControlParams(QMap<QString, QVariant> ctrParams)
{
    // Once initialised, later parameter maps are ignored and accepted, so the mask never changes
    // mid-calculation.
    if (initialised)
        return true;
    const QString& a = param::kHalfAxisA;
    const QString& b = param::kHalfAxisB;
    const QString& phi = param::kPhi;
    if (!ctrParams.contains(a) || !ctrParams.contains(b) || !ctrParams.contains(phi))
        return false;
    if (!HalfAxisInRange(ctrParams.value(a)) || !HalfAxisInRange(ctrParams.value(b)))
        return false;
    zv::SxImageBuf mask;
    if (zv::EllipseMaskMono(mask, ctrParams.value(a).toInt(), ctrParams.value(b).toInt(),
                            ctrParams.value(phi).toDouble(), 0, 255) != zv::eStatusOk) {
        // Frees whatever the failed call left in the local mask, keeping the previous ellipseMask
        // untouched.
        zv::FreeBuffer(mask);
        return false;
    }
    const detail::EdgePoints edges = detail::FindEdgePoints(mask);
    leftEdgePoints = edges.left;
    rightEdgePoints = edges.right;
    topEdgePoints = edges.top;
    bottomEdgePoints = edges.bottom;
    // The old mask is freed only after the new one succeeded, so a failed call leaves the
    // calculator as it was.
    zv::FreeBuffer(ellipseMask);
    ellipseMask = mask;
    initialised = true;
    // For a mask 11 wide, halfWidth is 5, so windowAt(x, y) puts column 5 of the mask on x.
    halfWidth = mask.width / 2;
    halfHeight = mask.height / 2;
    return true;
}

detail::WindowOffsets CPUEllipseCalculator::windowOffsets() const
{
    detail::EdgePoints edges;
    edges.left = leftEdgePoints;
    edges.right = rightEdgePoints;
    edges.top = topEdgePoints;
    edges.bottom = bottomEdgePoints;
    return detail::OffsetsOfWindowImage(ellipseMask, edges);
}

qint64 CPUEllipseCalculator::windowPixels() const
{
    qint64 n = 0;
    for (int y = 0; y < ellipseMask.height; ++y) {
        const unsigned char* row =
            ellipseMask.data + std::size_t(y) * std::size_t(ellipseMask.stride);
        // Only nonzero mask bytes count; the stride skips any row padding beyond width.
        n += std::count_if(row, row + ellipseMask.width, [](unsigned char b) { return b != 0; });
    }
    return n;
}

QPoint CPUEllipseCalculator::windowAt(int x, int y) const
{
    return QPoint(x - halfWidth, y - halfHeight);
}

bool CPUEllipseCalculator::countWindow(int x, int y, int c)
{
    return !Failed(zv::HistogramMasked(input->images().first(), input->mask(), ellipseMask,
                                       windowAt(x, y), c, windowHistogram, c, count));
}

// A step right takes out the left ends of the rows of the window it leaves and brings in the
// right ends of the rows of the new one; left and down alike.
bool CPUEllipseCalculator::countStep(detail::Move move, int x, int y, int c, int& entered,
                                     int& left)
{
    const QPoint at = windowAt(x, y);
    // The window being left sits one pixel back along the move: x - 1 for Right, x + 1 for Left, y
    // - 1 for a step down.
    QPoint leavingAt = at;
    const QList<QPoint>* leavingPoints = &leftEdgePoints;
    const QList<QPoint>* enteringPoints = &rightEdgePoints;
    switch (move) {
    case detail::Move::Right:
        leavingAt -= QPoint(1, 0);
        break;
    case detail::Move::Left:
        leavingAt += QPoint(1, 0);
        leavingPoints = &rightEdgePoints;
        enteringPoints = &leftEdgePoints;
        break;
    default:
        leavingAt -= QPoint(0, 1);
        leavingPoints = &topEdgePoints;
        enteringPoints = &bottomEdgePoints;
        break;
    }
    const zv::SxImageBuf& img = input->images().first();
    const zv::SxImageBuf& mask = input->mask();
    // The leaving pixels are counted at the old position, the entering ones at the new; if the
    // leaving count fails, the entering one is not attempted.
    return !Failed(zv::HistogramMasked(img, mask, leavingAt, *leavingPoints, c, leavingHistogram, c,
                                       left)) &&
           !Failed(zv::HistogramMasked(img, mask, at, *enteringPoints, c, enteringHistogram, c,
                                       entered));
}

void CPUEllipseCalculator::keepDistinct(int channel, int thread, std::uint32_t* h,
                                        const detail::Centre& c, int sampleSize, double g)
{
    const QByteArray bytes = KeyDigest(h, levels, c, sampleSize);
    if (straightforward) {
        // The first entry of a key stays.
        QMap<QString, double>& map = distinct.piedMaps[std::size_t(channel)];
        const QString key = QString::fromLatin1(bytes.toHex());
        if (!map.contains(key))
            map.insert(key, g);
        return;
    }
    Digest key;
    // The fast path keeps the raw digest bytes instead of text and records the gain per thread.
    std::memcpy(key.data(), bytes.constData(), key.size());
    distinct.distinctGains[std::size_t(channel)].add(thread, key, g);
}

} // namespace hm
