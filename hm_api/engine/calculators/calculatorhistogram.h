#pragma once

// Base of every histogram calculator: the probability of a value comes from a neighbourhood
// histogram. It keeps the tables that every entropy evaluation reads (logarithms of every
// count in the configured base, powers of every count for Renyi), which survive between
// calculations of one instance, and it computes the plain sum step (PIE or PDGE).

#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/kernels/entropykernels_p.h"
#include "hm_api/hm_api_global.h"

#include <cstdint>

namespace hm {

class HM_API_EXPORT CalculatorHistogram : public Calculator
{
    Q_OBJECT

public:
    CalculatorHistogram();
    ~CalculatorHistogram() override;

    ProbabilityType probabilityType() const override { return eHistogram; }

protected:
    const QSet<EntropyFormula>& supportedFormulas() const override { return formulas; }
    // Tables covering every count and total up to the pixel count of the first input (twice
    // it for raw mosaics under the RGB types). False for an unknown formula or when a table
    // cannot be allocated.
    bool initPrecalculation() override;
    bool piepdge(int inputChannel, int outputPlane) override;

    // Tables of n + 1 entries as detail::GrowLogarithms and GrowPowers keep, grow or rebuild
    // them, then lnLogBase or alpha. False, with the table and figure left as they were, when
    // the table cannot be allocated.
    bool precalcLogarithms(qint64 n, double base);
    bool precalcPowers(qint64 n, double alpha);
    // The tables of the configured formula over every count from 0 to n, alpha set. False for
    // an unknown formula or when a table cannot be allocated.
    bool precalcTables(qint64 n);
    // The two green planes of a raw mosaic are counted together under the RGB types.
    bool greensCountedTogether() const;
    // The pixel count of the first input, twice it when the greens are counted together: no
    // histogram over the image can exceed it.
    qint64 imageCountLimit() const;
    // Calls body(T()) with T = std::uint8_t or std::uint16_t for samples of 1 or 2 bytes and
    // returns its result; false for other sample sizes.
    template <class Body> static bool withSampleSize(int bytes, Body&& body)
    {
        switch (bytes) {
        case 1:
            return body(std::uint8_t());
        case 2:
            return body(std::uint16_t());
        default:
            return false;
        }
    }
    // Every sample (all planes, every pixel) of the planar image lies below `levels`; false
    // also for samples that are not 1 or 2 bytes. The tables of the gain steps are indexed by
    // sample values.
    static bool imageSamplesBelow(const zv::SxImageBuf& image, qint64 levels);

    // Logarithms in the base (the key), ln of the base beside them.
    detail::CountTable logTable;
    double lnLogBase = 0.0;
    // Powers of order alpha (the key, Renyi only); alpha is the order the kernels use, 1 for
    // Shannon.
    detail::CountTable powTable;
    double alpha = 0.0;
    QSet<EntropyFormula> formulas;
};

} // namespace hm
