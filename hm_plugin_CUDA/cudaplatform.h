#pragma once

// What discovery asks of the machine, behind two small interfaces so that every answer can be
// played without a device: the CUDA facts (driver start, device count, device properties) and,
// per physical NVIDIA GPU, its PCI bus number and whether a display is connected to it. Every
// call answers how it went; nothing is thrown.

#include <cuda_runtime_api.h>

namespace hm::plugins {

class CudaFacts
{
public:
    virtual ~CudaFacts() = default;

    // The driver's start (cuInit with flags 0): 0 on success, else the driver's error code.
    virtual int init() = 0;
    // 0 and the number of CUDA devices, or the driver's error code.
    virtual int deviceCount(int* count) = 0;
    // 0 and the device's properties, or the runtime's error code.
    virtual int deviceProperties(cudaDeviceProp* properties, int device) = 0;
};

class GpuDisplayQuery
{
public:
    virtual ~GpuDisplayQuery() = default;

    // False when the query has nothing to ask.
    virtual bool initialize() = 0;
    // The number of physical GPUs, numbered from 0 on; false when they cannot be listed.
    virtual bool enumerate(int* count) = 0;
    // The GPU's PCI bus number; false when it cannot be read.
    virtual bool busNumber(int gpu, int* bus) = 0;
    // How many displays are connected to the GPU (any positive number means "some"); false
    // when it cannot be read.
    virtual bool displayCount(int gpu, int* displays) = 0;
};

// The facts in force: the CUDA driver and runtime unless a test set others.
CudaFacts& CurrentCudaFacts();
// The query in force: NVML where it exists, else the kernel's DRM devices, unless a test set
// another.
GpuDisplayQuery& CurrentGpuDisplayQuery();

} // namespace hm::plugins
