#pragma once

// The frame shared by the calculators whose neighbourhood is a window of fixed shape centred
// on the pixel (rectangle, ellipse): only pixels whose whole window lies inside the image
// get gains, and the window histogram is carried along a serpentine path, updated from the
// points that leave and enter the window at each step. A derived calculator gives the
// window's shape (its offsets and its counts) and keeps the distinct sums under its own
// keys.

#include "hm_api/engine/calculators/cpucalculatorhistogram.h"
#include "hm_api/engine/kernels/distinctgains_p.h"
#include "hm_api/engine/kernels/windowwalk_p.h"
#include "hm_api/hm_api_global.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <QRect>

#include <cstdint>
#include <vector>

namespace hm {

class HM_API_EXPORT CPUWindowCalculator : public CPUCalculatorHistogram
{
    Q_OBJECT

public:
    ~CPUWindowCalculator() override;

    bool outputRect(const zv::SxImageInfo& input, QRect& rect) const override
    {
        return insetRect(input, halfWidth, halfHeight, rect);
    }

protected:
    // keyRoom: counters kept after the levels of every histogram, where a key may append
    // the centre values to the counts.
    explicit CPUWindowCalculator(int keyRoom);

    // Sizes the histograms; false for samples at or above 2^bits, which would index beyond
    // them.
    bool initCalculation() override;
    void releaseCalculation() override;
    bool pig(int inputChannel, int outputPlane) override;
    bool pigG1G2(int outputPlane) override;
    bool pdg(int inputChannel, int outputPlane) override;
    bool pdgG1G2(int outputPlane) override;
    bool piedpdged(int inputChannel, int outputPlane) override;

    // The pixels of one window, twice them for the greens together; 0 when no window fits
    // the image, which then gets no gains.
    qint64 largestCount() const override;

    // The window as offsets from its centre pixel, for the fast steps.
    virtual detail::WindowOffsets windowOffsets() const = 0;
    // The window's pixel count; asked only when it fits the image.
    virtual qint64 windowPixels() const = 0;
    // The counts of the plain steps, plane c of the first image into plane c of the
    // histograms, each false on a failed count. The whole window centred on (x, y) into
    // windowHistogram, its selected pixels into `count`:
    virtual bool countWindow(int x, int y, int c) = 0;
    // The points that the step `move` to (x, y) brings into the window into
    // enteringHistogram (their number into `entered`), those it takes out into
    // leavingHistogram (`left`):
    virtual bool countStep(detail::Move move, int x, int y, int c, int& entered, int& left) = 0;

    // The distinct sums under the calculator's keys, which the frame sizes, starts and sums.
    virtual detail::WindowDistinctSums& distinctSums() = 0;
    // Keeps gain g of a pixel whose window counters are h (levels counters, then keyRoom
    // more) and whose centre is c, with samples of sampleSize bytes.
    virtual void keepDistinct(int channel, int thread, std::uint32_t* h, const detail::Centre& c,
                              int sampleSize, double g) = 0;

    qint32 halfWidth = 0;
    qint32 halfHeight = 0;
    zv::CxImageHistogram windowHistogram;
    zv::CxImageHistogram enteringHistogram;
    zv::CxImageHistogram leavingHistogram;
    zv::CxImageHistogram greenPairHistogram;
    int levels = 0;
    // Selected pixels in the window.
    qint32 count = 0;

private:
    bool gains(detail::GainKind kind, int channel, int outputPlane);
    template <class T>
    bool plainGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    template <class T>
    bool fastGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    template <class T, class Counts>
    bool fastGainsWith(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    template <class T, class Counts, int Planes, bool AllSelected>
    bool walkGains(detail::GainKind kind, int channel, int outputPlane, const QRect& rect);
    // Brings the window histogram's planes to the window centred on (x, y) for the plain
    // steps: counted afresh, or updated by the step's entering and leaving points.
    bool updateWindow(detail::Move move, int x, int y, const std::vector<int>& planes);

    const int keyRoom;
    bool distinctOn = false;
};

} // namespace hm
