#pragma once

// A histogram calculator base whose calculation steps all fail at once: for tests of the
// registry and the start-up, which create calculators but never run them.

#include "hm_api/engine/calculators/calculatorhistogram.h"

namespace hmtest {

class IdleCalculator : public hm::CalculatorHistogram
{
protected:
    bool initCalculation() override { return false; }
    void releaseCalculation() override {}
    bool pig(int, int) override { return false; }
    bool pigG1G2(int) override { return false; }
    bool pdg(int, int) override { return false; }
    bool pdgG1G2(int) override { return false; }
    bool piedpdged(int, int) override { return false; }
};

} // namespace hmtest
