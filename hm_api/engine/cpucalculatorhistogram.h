#pragma once

// Common base of the processor calculators: the Shannon and Renyi kernels over histogram
// planes, the plane operations of the window-based calculators, and the small operations
// that the four calculators share. Gains follow one convention: the kernel of the
// neighbourhood after the change minus the kernel before it, the negated value first.

#include "hm_api/engine/calculatorhistogram.h"
#include "hm_api/hm_api_global.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <cstdint>

namespace hm {

class HM_API_EXPORT CPUCalculatorHistogram : public CalculatorHistogram
{
    Q_OBJECT

public:
    // Entropy of `levels` counters describing `total` samples, in the configured base.
    using Kernel = double (*)(const CPUCalculatorHistogram& calc, const std::uint32_t* counts,
                              int levels, qint32 total);

    CPUCalculatorHistogram();
    ~CPUCalculatorHistogram() override;

    ComputingDevice computingDevice() const override { return eCPU; }
    bool isInitialized() const override { return initialised; }
    const QSet<EntropyType>& supportedEntropyTypes() const override { return supportedTypes; }
    // 1, 3 or 4 channels, planar.
    bool acceptsImageFormat(const zv::SxImageInfo& info) const override;

    static double shannonKernel(const CPUCalculatorHistogram& calc, const std::uint32_t* counts,
                                int levels, qint32 total);
    static double renyiKernel(const CPUCalculatorHistogram& calc, const std::uint32_t* counts,
                              int levels, qint32 total);

    // a[p][j] += b[p][j] - c[p][j] over the levels of a, wrapping.
    static void addSubtractPlane(int p, zv::CxImageHistogram& a, const zv::CxImageHistogram& b,
                                 const zv::CxImageHistogram& c);
    // c[pc][j] = a[pa][j] + b[pb][j] over the levels of a.
    static void sumPlanes(const zv::CxImageHistogram& a, int pa, const zv::CxImageHistogram& b,
                          int pb, zv::CxImageHistogram& c, int pc);
    // c[p] = a[p] + b[p], then c[p][v] -= 1.
    static void sumPlanesLessOne(const zv::CxImageHistogram& a, const zv::CxImageHistogram& b,
                                 int p, int v, zv::CxImageHistogram& c);

protected:
    // The base's tables, then the kernel of the formula.
    bool initPrecalculation() override;

    // Shared by the whole-image and cross calculators: the whole image, always true.
    bool wholeImageRect(const zv::SxImageInfo& input, QRect& rect) const;

    Kernel entropyKernel = nullptr;
    bool initialised = false;
    QSet<EntropyType> supportedTypes;
};

} // namespace hm
