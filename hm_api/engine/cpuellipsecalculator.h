#pragma once

// PIG and PDG over a filled, rotated ellipse centred on the pixel, drawn once per instance
// from the half axes "a", "b" and the angle "phi". Only pixels whose whole ellipse lies
// inside the image get gains. The window histogram is carried along a serpentine path and
// updated from the ellipse's edge points, the ends of its runs in rows and columns. The
// distinct sums keep the first gain met per combination of window counts and centre
// values, told apart by an MD4 digest.

#include "hm_api/engine/cpuwindowcalculator.h"
#include "hm_api/engine/distinctgains_p.h"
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

protected:
    detail::WindowOffsets windowOffsets() const override;
    bool updateWindow(detail::Move move, int x, int y, const std::vector<int>& planes) override;
    void resetDistinct(int channels) override { distinct.reset(channels); }
    void startDistinct(int channel, int threads) override
    {
        distinct.distinctGains[std::size_t(channel)].start(threads);
    }
    // The key is the MD4 digest of the counters followed by the centre's key values, each
    // as one sample.
    void keepDistinct(int channel, int thread, std::uint32_t* h, const detail::Centre& c,
                      int sampleSize, double g) override;
    double distinctSum(int channel) override { return distinct.absSum(channel, straightforward); }

private:
    using Digest = std::array<unsigned char, 16>;

    zv::SxImageBuf ellipseMask;
    QPoint windowPosition;
    QList<QPoint> leftEdgePoints;
    QList<QPoint> rightEdgePoints;
    QList<QPoint> bottomEdgePoints;
    QList<QPoint> topEdgePoints;
    // One per channel of the first image while the distinct sums are asked for; empty
    // otherwise. The plain gain steps fill the maps (keys: digests as lower-case hex), the
    // fast ones the lists (the digests' bytes, which sort as their hex text does).
    detail::DistinctSums<QString, Digest> distinct;
};

} // namespace hm
