#pragma once

// PIG and PDG over a filled, rotated ellipse centred on the pixel, drawn once per instance
// from the half axes "a", "b" and the angle "phi". Only pixels whose whole ellipse lies
// inside the image get gains. The window histogram is carried along a serpentine path and
// updated from the ellipse's edge points, the ends of its runs in rows and columns. The
// distinct sums keep the first gain met per combination of window counts and centre
// values, told apart by an MD4 digest.

#include "hm_api/engine/calculators/cpuwindowcalculator.h"
#include "hm_api/engine/kernels/distinctgains_p.h"
#include "hm_api/hm_api_global.h"

#include <QList>
#include <QMap>
#include <QPoint>

#include <array>
#include <cstdint>
#include <vector>

namespace hm {

class HM_API_EXPORT CPUEllipseCalculator : public CPUWindowCalculator
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Ellipse Calculator")

public:
    Q_INVOKABLE CPUEllipseCalculator();
    ~CPUEllipseCalculator() override;

    CalculationType calculationType() const override { return eEllipse; }
    // Draws the ellipse once: later calls return true without reading the map. False, and
    // uninitialised, for a missing key, half axes that no ellipse takes (a < 1, b < 1,
    // b > a) and numbers that are not finite or lie beyond 32 bits.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override;

private:
    using Digest = std::array<unsigned char, 16>;

    // The shape: the pixels under the ellipse's mask, whose steps bring in and take out the
    // ends of its runs.
    detail::WindowOffsets windowOffsets() const override;
    // The pixels under the mask.
    qint64 windowPixels() const override;
    bool countWindow(int x, int y, int c) override;
    bool countStep(detail::Move move, int x, int y, int c, int& entered, int& left) override;
    // Top-left corner of the ellipse's mask centred on (x, y).
    QPoint windowAt(int x, int y) const;
    zv::SxImageBuf ellipseMask;
    QList<QPoint> leftEdgePoints;
    QList<QPoint> rightEdgePoints;
    QList<QPoint> bottomEdgePoints;
    QList<QPoint> topEdgePoints;

    // The keys: the MD4 digest of the counters followed by the centre's key values, each as
    // one sample.
    void keepDistinct(int channel, int thread, std::uint32_t* h, const detail::Centre& c,
                      int sampleSize, double g) override;
    detail::WindowDistinctSums& distinctSums() override { return distinct; }
    // One per channel of the first image while the distinct sums are asked for; empty
    // otherwise. The plain gain steps fill the maps (keys: digests as lower-case hex), the
    // fast ones the lists (the digests' bytes, which sort as their hex text does).
    detail::DistinctSums<QString, Digest> distinct;
};

} // namespace hm
