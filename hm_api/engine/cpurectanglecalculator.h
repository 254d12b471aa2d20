#pragma once

// PIG and PDG over a rectangular neighbourhood of (2 hw + 1) x (2 hh + 1) pixels centred on
// the pixel. Only pixels whose whole window lies inside the image get gains. The window
// histogram is carried along a serpentine path and updated from the column or row that
// enters and the one that leaves it at each step. The distinct sums keep one gain per
// combination of window counts and centre values, told apart by a 64-bit key.

#include "hm_api/engine/cpucalculatorhistogram.h"
#include "hm_api/engine/distinctgains_p.h"
#include "hm_api/engine/windowwalk_p.h"
#include "hm_api/hm_api_global.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <QMap>
#include <QRect>

#include <cstdint>
#include <vector>

namespace hm {

class HM_API_EXPORT CPURectangleCalculator : public CPUCalculatorHistogram
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Rectangle Calculator")

public:
    Q_INVOKABLE CPURectangleCalculator();
    ~CPURectangleCalculator() override;

    CalculationType calculationType() const override { return eRectangle; }
    bool outputRect(const zv::SxImageInfo& input, QRect& rect) const override
    {
        return insetRect(input, halfWidth, halfHeight, rect);
    }
    // "hw" and "hh", numbers truncated toward zero. A missing key changes nothing; a value
    // that is no number, is negative, or makes a window wider than 32 bits can describe
    // leaves the calculator uninitialised.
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
    bool gains(detail::GainKind kind, int channel, int outputPlane);
    template <class T>
    bool plainGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    template <class T>
    bool fastGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    double occupiedGain(detail::GainKind kind, detail::OccupiedCounts& h, qint32 n,
                        const detail::Centre& c) const;
    // Brings the window histogram's planes to the window centred on (x, y).
    bool updateWindow(detail::Move move, int x, int y, const std::vector<int>& planes);

    double entropy(const std::uint32_t* counts, qint32 total) const
    {
        return entropyKernel(*this, counts, levels, total);
    }

    qint32 halfWidth = 0;
    qint32 halfHeight = 0;
    QRect window;
    zv::CxImageHistogram windowHistogram;
    zv::CxImageHistogram enteringHistogram;
    zv::CxImageHistogram leavingHistogram;
    zv::CxImageHistogram greenPairHistogram;
    // One per channel of the first image while the distinct sums are asked for; empty
    // otherwise. The plain gain steps fill the maps, the fast ones the lists.
    std::vector<QMap<quint64, double>> piedMaps;
    std::vector<detail::DistinctGains<quint64>> distinctGains;

    int levels = 0;
    // Selected pixels in the window.
    qint32 count = 0;
};

} // namespace hm
