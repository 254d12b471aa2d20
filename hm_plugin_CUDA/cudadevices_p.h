#pragma once

#include "hm_plugin_CUDA/cudadevices.h"

namespace hm::plugins {

// The devices that drive no display: automatic selection takes the lowest.
const CudaDeviceTable& CalcCudaDevices();

// Replaces both tables: discovery's only writer, and the tests' way to start anew.
void SetCudaDeviceTables(const CudaDeviceTable& all, const CudaDeviceTable& calc);

} // namespace hm::plugins
