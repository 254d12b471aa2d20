#pragma once

// PIG and PDG with the whole masked image as every pixel's neighbourhood. A pixel's gain then
// depends only on its value (PIG), its pair of values (PDG) or its green values, so each gain
// is computed once per distinct value, pair or green quadruple and looked up per pixel. PDG
// pairs can reach L x L: a dense table when it is not much larger than the image and the
// memory allows it, a map of the pairs met otherwise, and a computation per pixel above 12
// bits when no distinct sum is asked for.

#include "hm_api/engine/calculators/cpucalculatorhistogram.h"
#include "hm_api/hm_api_global.h"

#include "zvcore/buffers/histogram2d.h"
#include "zvcore/buffers/histogramsparse2d.h"
#include "zvimproc/histograms/imagehistogram.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace hm {

class HM_API_EXPORT CPUWholeImageCalculator : public CPUCalculatorHistogram
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Whole Image Calculator")

public:
    Q_INVOKABLE CPUWholeImageCalculator();
    ~CPUWholeImageCalculator() override;

    CalculationType calculationType() const override { return eWholeImage; }
    bool outputRect(const zv::SxImageInfo& input, QRect& rect) const override
    {
        return wholeImageRect(input, rect);
    }
    // There is nothing to set: the map is ignored.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override;

protected:
    // Histograms and gain tables of this image or pair. Logs the free memory and, for PDG,
    // the memory that a dense pair table needs. False, with nothing kept, when a histogram
    // fails, a sample lies at or above 2^bits, or memory cannot be had.
    bool initCalculation() override;
    void releaseCalculation() override;
    bool pig(int inputChannel, int outputPlane) override;
    bool pigG1G2(int outputPlane) override;
    bool pdg(int inputChannel, int outputPlane) override;
    bool pdgG1G2(int outputPlane) override;
    bool piedpdged(int inputChannel, int outputPlane) override;

private:
    // Where pair gains live: a table of L x L, a map of the pairs met, or nowhere (computed
    // per pixel).
    enum class Mode { Dense, Map, Direct };

    // Larger and smaller green value of the first image, then of the second.
    using GreenQuadruple = std::array<std::uint16_t, 4>;

    // Gains of the value pairs met, per plane, ordered by row, then column.
    struct GainMap {
        int planes = 0;
        int rows = 0;
        int cols = 0;
        std::vector<std::map<std::pair<int, int>, double>> cells;

        bool hasDimensions() const { return planes > 0; }
        void setDimensions(int p, int r, int c);
        void clear();
        void set(int p, int r, int c, double gain) { cells[std::size_t(p)][{r, c}] = gain; }
        // 0 for a pair that is not there.
        double value(int p, int r, int c) const;
        // Absolute gains of the plane, rows then columns ascending.
        double absSum(int p) const;
    };

    bool prepare();
    bool preparePig();
    bool preparePdg(bool dense);
    bool prepareGreenGains();
    bool allocDenseTable();
    // The dense pair table of one channel: the gain of every pair met, zero elsewhere.
    bool buildDenseTable(int channel);
    double& denseAt(int row, int col);
    // Absolute values of the dense table, column by column, each from row 0 upwards.
    double denseAbsSum();

    // The samples a gain changes, as detail::Gain reads them.
    using Changed = std::array<unsigned, 4>;
    static Changed changedOf(const GreenQuadruple& q) { return {q[0], q[1], q[2], q[3]}; }
    // detail::Gain over counters h of n samples whose entropy is `before`; every change is
    // undone.
    double gainOf(detail::GainKind kind, std::uint32_t* h, qint32 n, double before,
                  const Changed& values) const
    {
        return detail::Gain(tables, kind, h, n, values.data(), before);
    }

    // The gains of independent items, gain(h, i) for i < count, on all threads. Each thread
    // works on its own copy of the counters `source`, and each value is computed as a serial
    // loop computes it, so the results do not depend on the number of threads.
    template <class Gain>
    std::vector<double> gainsOfItems(const std::uint32_t* source, std::size_t count,
                                     Gain&& gain) const;
    // Output plane p as writeGains writes it, rows on all threads, for gains computed per
    // pixel as gain(h, x, y) on a thread's own copy of the counters `source`.
    template <class Gain>
    bool writeGainsWithCounters(int outputPlane, const std::uint32_t* source, Gain&& gain);
    // The same for the gains of direct mode: the change of `kind` at changed(x, y) to the
    // counters `counts` of n samples.
    template <class ChangedAt>
    bool writeDirectGains(int outputPlane, detail::GainKind kind, const std::uint32_t* counts,
                          qint32 n, ChangedAt&& changed);
    template <class T> GreenQuadruple greenQuadrupleAt(int x, int y) const;

    zv::CxImageHistogram histogram;
    zv::CxImageHistogramSparse2D jointSparse;
    zv::CxImageHistogram2D jointDense;
    std::vector<std::vector<double>> valueTables;
    GainMap gainMap;
    zv::SxImageBuf denseTable;
    std::map<GreenQuadruple, double> greenGains;
    std::map<GreenQuadruple, int> greenQuadruples;
    zv::CxImageHistogram greenHistogram;
    bool sparse = false;

    int levels = 0;
    qint32 total = 0;
    // Input channel to output plane.
    std::vector<std::pair<int, int>> channelMap;
    // Raw planes under the RGB types with the greens taken together: channel 1 stands for
    // planes 1 and 3.
    bool greenTogether = false;
    Mode mode = Mode::Direct;
};

} // namespace hm
