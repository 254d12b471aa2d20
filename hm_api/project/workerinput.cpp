#include "hm_api/project/workerrun_p.h"

// Skeleton: filled in next.

namespace hm::workerrun {

bool ReadImage(const Run&, int, ImageType, zv::SxImageBuf&) { return false; }
bool ReadAndPreprocessImage(const Run&, int, ImageType, zv::SxImageBuf&, zv::SxImageBuf&, bool,
                            const zv::SxImageInfo&)
{
    return false;
}
InputData* CreateInputData(const Run&, ImageType, const zv::SxImageInfo&, int, int)
{
    return nullptr;
}
OutputData* CreateOutputData(const zv::SxImageInfo&) { return nullptr; }

} // namespace hm::workerrun
