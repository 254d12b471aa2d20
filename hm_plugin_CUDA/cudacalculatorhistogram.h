#pragma once

// Base of the calculators that run on a CUDA device: histogram calculators whose tables and
// sum step are the engine's own.

#include "hm_api/engine/calculators/calculatorhistogram.h"

namespace hm::plugins {

class CUDACalculatorHistogram : public hm::CalculatorHistogram
{
    Q_OBJECT

public:
    CUDACalculatorHistogram();
    ~CUDACalculatorHistogram() override;

    ComputingDevice computingDevice() const override { return eCUDA; }
};

} // namespace hm::plugins
