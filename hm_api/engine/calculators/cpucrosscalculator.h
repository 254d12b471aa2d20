#pragma once

// PIG and PDG with a pixel's cross as its neighbourhood: the masked pixels of its row and of
// its column, the pixel itself counted once. Row and column histograms are counted once per
// image; a pixel's cross histogram is the sum of its row's and its column's less the pixel.
// The distinct sums keep one gain per combination of cross histogram and pixel value(s),
// told apart by the histogram key hash.

#include "hm_api/engine/calculators/cpucalculatorhistogram.h"
#include "hm_api/hm_api_global.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <QMap>
#include <QVector>

#include <cstdint>
#include <memory>
#include <vector>

namespace hm {

namespace detail {
struct Centre;
} // namespace detail

class HM_API_EXPORT CPUCrossCalculator : public CPUCalculatorHistogram
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Cross Calculator")

public:
    Q_INVOKABLE CPUCrossCalculator();
    ~CPUCrossCalculator() override;

    CalculationType calculationType() const override { return eCross; }
    bool outputRect(const zv::SxImageInfo& input, QRect& rect) const override
    {
        return wholeImageRect(input, rect);
    }
    // There is nothing to set: the map is ignored.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override;

protected:
    // A cross holds its row and its column, the pixel once: width + height - 1 pixels,
    // twice them for the greens together.
    qint64 largestCount() const override;
    // Row and column histograms of the first image. False when a sample lies at or above
    // 2^bits, the image cannot be counted, or the histograms cannot be had in memory.
    bool initCalculation() override;
    void releaseCalculation() override;
    bool pig(int inputChannel, int outputPlane) override;
    bool pigG1G2(int outputPlane) override;
    bool pdg(int inputChannel, int outputPlane) override;
    bool pdgG1G2(int outputPlane) override;
    bool piedpdged(int inputChannel, int outputPlane) override;

private:
    struct Lines;

    // Checks shared by both paths; sets levels and channels.
    bool prepare();
    bool prepareStraightforward();
    bool prepareFast();
    void addLineTermRows(int width);
    bool gains(detail::GainKind kind, int channel, int outputPlane);
    // One gain of `channel` (1 for the greens together) over all levels.
    bool gainsStraightforward(detail::GainKind kind, int channel, int outputPlane);
    double summedGain(detail::GainKind kind, int c, int x, int y,
                      const detail::Centre& centre) const;
    bool gainsFast(detail::GainKind kind, int channel, int outputPlane);
    // The fast gains with work counters of type Counts (with or without a summary).
    template <class Counts> bool gainsFastWith(detail::GainKind kind, int channel, int outputPlane);
    // Output plane p with the output rows in bands on all threads: gain(counts, thread, x, y)
    // for the selected pixels, `counts` being the thread's `workPlanes` occupied counters;
    // 0.0 elsewhere. False when cancelled after a row.
    template <class Counts, class Gain>
    bool writeCrossGains(int outputPlane, int workPlanes, Gain&& gain);

    int levels = 0;
    int channels = 0;
    bool greenTogether = false;

    // Straightforward path.
    std::unique_ptr<zv::CxImageHistogram[]> columnHistograms;
    std::unique_ptr<zv::CxImageHistogram[]> rowHistograms;
    std::vector<std::vector<std::uint32_t>> columnCounts; // [channel][x]
    std::vector<std::vector<std::uint32_t>> rowCounts;    // [channel][y]
    QVector<QMap<quint64, double>> piedMaps;
    zv::CxImageHistogram work;
    zv::CxImageHistogram greenPair;

    // Fast path: the row and column histograms with their occupied bins, and the distinct
    // gains met per channel.
    std::unique_ptr<Lines> lines;
};

} // namespace hm
