/*
 * Default constructor and destructor of the CUDA histogram calculator base, defined out of line.
 */
#include "hm_plugin_CUDA/cudacalculatorhistogram.h"

namespace hm::plugins {

CUDACalculatorHistogram::CUDACalculatorHistogram() = default;

CUDACalculatorHistogram::~CUDACalculatorHistogram() = default;

} // namespace hm::plugins
