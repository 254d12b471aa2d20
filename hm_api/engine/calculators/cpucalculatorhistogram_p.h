#pragma once

// Switches a neighbourhood calculator to its plain gain operations, which tests and
// benchmarks compare with the fast ones.

#include "hm_api/engine/calculators/cpucalculatorhistogram.h"

namespace hm::detail {

void UseStraightforwardPath(CPUCalculatorHistogram& calc, bool on);

} // namespace hm::detail
