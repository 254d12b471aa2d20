/*
 * Routes the host entries' CUDA calls through an interface. Its default forwards each call to the
 * matching runtime function and returns the error code as an int, 0 on success. Kernel launches
 * and the local-memory question go to LaunchCrossKernel and CrossKernelLocalBytes. A global
 * pointer selects the runtime in force; SetCudaRuntime installs a test runtime, and null restores
 * the device one.
 */
#include "hm_plugin_CUDA/cudaruntime.h"
#include "hm_plugin_CUDA/cudaruntime_p.h"

#include <cuda_runtime_api.h>

namespace hm::plugins {

namespace {

class DeviceRuntime final : public CudaRuntime
{
public:
    int setDevice(int device) override { return int(cudaSetDevice(device)); }
    int malloc(void** pointer, std::size_t bytes) override
    {
        return int(cudaMalloc(pointer, bytes));
    }
    int free(void* pointer) override { return int(cudaFree(pointer)); }
    int memset(void* pointer, int value, std::size_t bytes) override
    {
        return int(cudaMemset(pointer, value, bytes));
    }
    int copyToDevice(void* device, const void* host, std::size_t bytes) override
    {
        return int(cudaMemcpy(device, host, bytes, cudaMemcpyHostToDevice));
    }
    int copyToHost(void* host, const void* device, std::size_t bytes) override
    {
        return int(cudaMemcpy(host, device, bytes, cudaMemcpyDeviceToHost));
    }
    int launch(CrossKernelFamily family, int levels, int bits, int gridX, int gridY,
               const crossKernelParams& params) override
    {
        return LaunchCrossKernel(family, levels, bits, gridX, gridY, params);
    }
    int kernelLocalBytes(CrossKernelFamily family, int levels, int bits,
                         std::size_t* bytes) override
    {
        return CrossKernelLocalBytes(family, levels, bits, bytes);
    }
    int getLastError() override { return int(cudaGetLastError()); }
    // Waits for all earlier device work, so an error raised while a launched kernel ran is
    // reported here rather than at the launch.
    int deviceSynchronize() override { return int(cudaDeviceSynchronize()); }
    int deviceReset() override { return int(cudaDeviceReset()); }
};

DeviceRuntime g_deviceRuntime;
CudaRuntime* g_runtime = &g_deviceRuntime;

} // namespace

CudaRuntime& CurrentCudaRuntime() { return *g_runtime; }

void SetCudaRuntime(CudaRuntime* runtime) { g_runtime = runtime ? runtime : &g_deviceRuntime; }

} // namespace hm::plugins
