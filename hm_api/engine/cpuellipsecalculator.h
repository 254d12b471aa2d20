#pragma once

// PIG and PDG over a filled, rotated ellipse centred on the pixel, drawn once per instance
// from the half axes "a", "b" and the angle "phi". Only pixels whose whole ellipse lies
// inside the image get gains. The window histogram is carried along a serpentine path and
// updated from the ellipse's edge points, the ends of its runs in rows and columns. The
// distinct sums keep the first gain met per combination of window counts and centre
// values, told apart by an MD4 digest.

#include "hm_api/engine/cpucalculatorhistogram.h"
#include "hm_api/engine/distinctgains_p.h"
#include "hm_api/engine/windowwalk_p.h"
#include "hm_api/hm_api_global.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <QList>
#include <QMap>
#include <QPoint>

#include <array>
#include <cstdint>
#include <vector>

namespace hm {

class HM_API_EXPORT CPUEllipseCalculator : public CPUCalculatorHistogram
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Ellipse Calculator")

public:
    Q_INVOKABLE CPUEllipseCalculator();
    ~CPUEllipseCalculator() override;

    CalculationType calculationType() const override { return eEllipse; }
    bool outputRect(const zv::SxImageInfo& input, QRect& rect) const override
    {
        return insetRect(input, halfWidth, halfHeight, rect);
    }
    // Draws the ellipse once: later calls return true without reading the map. False, and
    // uninitialised, for a missing key, half axes that no ellipse takes (a < 1, b < 1,
    // b > a) and numbers that are not finite or lie beyond 32 bits.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override;

protected:
    // Sizes the histograms; false for samples at or above 2^bits, which would index beyond
    // them.
    bool initCalculation() override;
    void releaseCalculation() override;
    bool pig(int inputChannel, int outputPlane) override;
    bool pigG1G2(int outputPlane) override;
    bool pdg(int inputChannel, int outputPlane) override;
    bool pdgG1G2(int outputPlane) override;
    bool piedpdged(int inputChannel, int outputPlane) override;

private:
    using Digest = std::array<unsigned char, 16>;

    bool gains(detail::GainKind kind, int channel, int outputPlane);
    template <class T>
    bool plainGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    template <class T>
    bool fastGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    double occupiedGain(detail::GainKind kind, detail::OccupiedCounts& h, qint32 n,
                        const detail::Centre& c) const;
    // Brings the window histogram's planes to the ellipse centred on (x, y).
    bool updateWindow(detail::Move move, int x, int y, const std::vector<int>& planes);

    double entropy(const std::uint32_t* counts, qint32 total) const
    {
        return entropyKernel(*this, counts, levels, total);
    }

    qint32 halfWidth = 0;
    qint32 halfHeight = 0;
    zv::SxImageBuf ellipseMask;
    QPoint windowPosition;
    QList<QPoint> leftEdgePoints;
    QList<QPoint> rightEdgePoints;
    QList<QPoint> bottomEdgePoints;
    QList<QPoint> topEdgePoints;
    zv::CxImageHistogram windowHistogram;
    zv::CxImageHistogram enteringHistogram;
    zv::CxImageHistogram leavingHistogram;
    zv::CxImageHistogram greenPairHistogram;
    // One per channel of the first image while the distinct sums are asked for; empty
    // otherwise. The plain gain steps fill the maps (keys: digests as lower-case hex), the
    // fast ones the lists (the digests' bytes, which sort as their hex text does).
    std::vector<QMap<QString, double>> piedMaps;
    std::vector<detail::DistinctGains<Digest>> distinctGains;

    int levels = 0;
    // Selected pixels in the window.
    qint32 count = 0;
};

} // namespace hm
