// The cross kernels on the device.

#include "hm_plugin_CUDA/crosskernelparams.h"

#include <cuda_runtime.h>

namespace hm::plugins {

int LaunchCrossKernel(CrossKernelFamily, int, int, int, int, const crossKernelParams&)
{
    return int(cudaErrorInvalidDeviceFunction);
}

} // namespace hm::plugins
