#pragma once

// PIG and PDG over a rectangular neighbourhood of (2 hw + 1) x (2 hh + 1) pixels centred on
// the pixel. Only pixels whose whole window lies inside the image get gains. The window
// histogram is carried along a serpentine path and updated from the column or row that
// enters and the one that leaves it at each step. The distinct sums keep one gain per
// combination of window counts and centre values, told apart by a 64-bit key.

#include "hm_api/engine/calculators/cpuwindowcalculator.h"
#include "hm_api/engine/kernels/distinctgains_p.h"
#include "hm_api/hm_api_global.h"

#include <QMap>
#include <QRect>

#include <cstdint>
#include <vector>

namespace hm {

class HM_API_EXPORT CPURectangleCalculator : public CPUWindowCalculator
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Rectangle Calculator")

public:
    Q_INVOKABLE CPURectangleCalculator();
    ~CPURectangleCalculator() override;

    CalculationType calculationType() const override { return eRectangle; }
    // "hw" and "hh", numbers truncated toward zero. A missing key changes nothing; a value
    // that is no number, is negative, or makes a window wider than 32 bits can describe
    // leaves the calculator uninitialised.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override;

private:
    // The shape: every pixel of the window, whose steps bring in and take out a column or a
    // row.
    detail::WindowOffsets windowOffsets() const override;
    qint64 windowPixels() const override;
    bool countWindow(int x, int y, int c) override;
    bool countStep(detail::Move move, int x, int y, int c, int& entered, int& left) override;
    // The window centred on (x, y).
    QRect windowAt(int x, int y) const;

    // The keys: a hash of the counters with the centre's key values appended as words.
    void keepDistinct(int channel, int thread, std::uint32_t* h, const detail::Centre& c,
                      int sampleSize, double g) override;
    detail::WindowDistinctSums& distinctSums() override { return distinct; }
    // One per channel of the first image while the distinct sums are asked for; empty
    // otherwise. The plain gain steps fill the maps, the fast ones the lists.
    detail::DistinctSums<quint64, quint64> distinct;
};

} // namespace hm
