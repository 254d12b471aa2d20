#include "hm_api/project/workerrun_p.h"

// Skeleton: filled in next.

namespace hm::workerrun {

bool SaveOutput(const Run&, InputData*, ImageType, OutputData*, const CalculationParams&,
                const CalculatorSettings&, const QString&, const QString&, const QString&,
                ProjectItem&, double*, double*, int)
{
    return false;
}
bool SaveOutputImage(const Run&, const zv::SxImageBuf&, const zv::SxImageBuf&,
                     const CalculationParams&, const CalculatorSettings&, ImageType, const QString&,
                     const QString&, const QString&, const QString&, ProjectItem&, EntropySign)
{
    return false;
}
bool SaveSeries(const Run&, const CalculationParams&, const QString&, ProjectItem&, const double*,
                const double*, int, int)
{
    return false;
}

} // namespace hm::workerrun
