#pragma once

// PIG and PDG over each pixel's cross (its row and its column) on a CUDA device. The row and
// column histograms of image 1 are counted on the host once per image; each gain step hands
// them with the planes to a host entry that runs one kernel over the plane.

#include "hm_plugin_CUDA/cudacalculatorhistogram.h"
#include "hm_plugin_CUDA/cudacrosscontext.h"

#include "zvimproc/histograms/imagehistogram.h"

#include <QSet>

#include <memory>

namespace hm::plugins {

class CUDACrossCalculator : public CUDACalculatorHistogram
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Cross Calculator")

public:
    Q_INVOKABLE CUDACrossCalculator();
    ~CUDACrossCalculator() override;

    CalculationType calculationType() const override { return eCross; }
    // The whole image.
    bool outputRect(const zv::SxImageInfo& input, QRect& rect) const override;
    // The cross has no control parameters: the map is ignored.
    bool setControlParams(QMap<QString, QVariant> ctrParams) override;
    bool isInitialized() const override { return initialised; }
    const QSet<EntropyType>& supportedEntropyTypes() const override { return entropyTypes; }
    // Planar 1, 3 or 4 channels of at most 16 bits, a level count with a kernel, and room on
    // the selected device, the kernels' local memory counted, with a tenth of it to spare.
    bool acceptsImageFormat(const zv::SxImageInfo& info) const override;

protected:
    bool initCalculation() override;
    void releaseCalculation() override;
    bool pig(int inputChannel, int outputPlane) override;
    bool pigG1G2(int outputPlane) override;
    bool pdg(int inputChannel, int outputPlane) override;
    bool pdgG1G2(int outputPlane) override;
    bool piedpdged(int inputChannel, int outputPlane) override;

    // Working data of one image, from initCalculation to releaseCalculation.
    std::unique_ptr<zv::CxImageHistogram[]> columnHistograms;
    std::unique_ptr<zv::CxImageHistogram[]> rowHistograms;
    CudaCrossContext context;

private:
    bool prepareContext();
    // The planes a gain step reads and writes are there.
    bool stepReady(int inputChannel, int outputPlane, bool pdg, bool greens) const;
    // Logs the text of a failed gain step with its channel, plane and the entry's reason;
    // false.
    bool reportFailure(const QString& text, int inputChannel, int outputPlane, const char* error);

    bool initialised = false;
    QSet<EntropyType> entropyTypes;
};

} // namespace hm::plugins
