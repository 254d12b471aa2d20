#pragma once

// Base of every histogram calculator: the probability of a value comes from a neighbourhood
// histogram. It keeps the tables that every entropy evaluation reads (logarithms of every
// count in the configured base, powers of every count for Renyi), which survive between
// calculations of one instance, and it computes the plain sum step (PIE or PDGE).

#include "hm_api/engine/calculator.h"
#include "hm_api/hm_api_global.h"

#include <memory>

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

    // Tables of n + 1 entries; kept when the key (base or exponent) is unchanged and the
    // table long enough, grown keeping the entries computed, rebuilt for another key.
    // False, with the table left as it was, when it cannot be allocated.
    bool precalcLogarithms(qint64 n, double base);
    bool precalcPowers(qint64 n, double alpha);

    // logTable[i] = log_base(i), logTable[0] = 0.
    std::unique_ptr<double[]> logTable;
    qint64 logTableSize = 0;
    double logBase = 0.0;
    // powTable[i] = i^alpha, powTable[0] = 0 for every alpha (an empty bin adds nothing).
    std::unique_ptr<double[]> powTable;
    qint64 powTableSize = 0;
    double alpha = 0.0;
    double lnLogBase = 0.0;
    QSet<EntropyFormula> formulas;
};

} // namespace hm
