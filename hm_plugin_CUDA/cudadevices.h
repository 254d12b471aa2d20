#pragma once

// The CUDA devices of this machine that the plug-in may calculate on, found once at start-up
// and only read afterwards (also from the batch run's thread, without a lock), and the choice
// of the device for each calculation.

#include <QMap>

#include <cuda_runtime_api.h>

namespace util {
class Protocol;
}

namespace hm::plugins {

// CUDA device index to its properties, ascending.
using CudaDeviceTable = QMap<int, cudaDeviceProp>;

// Fills the device tables once per process; later calls answer true at once and report
// nothing. log may be null. False when no driver, no device count or no usable device.
bool DiscoverCudaDevices(util::Protocol* log);

// The device to calculate on: the manually chosen one while it is known, else the lowest
// device that drives no display; -1 when there is none. With a log the choice is reported.
int SelectCudaDevice(util::Protocol* log);

// Every usable device, whether or not it drives a display.
const CudaDeviceTable& CudaDevices();
int CudaDeviceCount();

} // namespace hm::plugins
