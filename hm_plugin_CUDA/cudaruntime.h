#pragma once

// The CUDA runtime calls that the host entries make, behind one interface, so that each
// failure and the clean-up after it can be driven without a device. Every call answers the
// runtime's error code: 0 on success.

#include "hm_plugin_CUDA/crosskernelparams.h"

#include <cstddef>

namespace hm::plugins {

class CudaRuntime
{
public:
    virtual ~CudaRuntime() = default;

    virtual int setDevice(int device) = 0;
    virtual int malloc(void** pointer, std::size_t bytes) = 0;
    virtual int free(void* pointer) = 0;
    virtual int memset(void* pointer, int value, std::size_t bytes) = 0;
    virtual int copyToDevice(void* device, const void* host, std::size_t bytes) = 0;
    virtual int copyToHost(void* host, const void* device, std::size_t bytes) = 0;
    virtual int launch(CrossKernelFamily family, int levels, int bits, int gridX, int gridY,
                       const crossKernelParams& params) = 0;
    // cudaFuncGetAttributes of the kernel: its local memory per thread.
    virtual int kernelLocalBytes(CrossKernelFamily family, int levels, int bits,
                                 std::size_t* bytes) = 0;
    virtual int getLastError() = 0;
    virtual int deviceSynchronize() = 0;
    virtual int deviceReset() = 0;
};

// The runtime in force: the CUDA runtime itself unless a test set another.
CudaRuntime& CurrentCudaRuntime();

} // namespace hm::plugins
