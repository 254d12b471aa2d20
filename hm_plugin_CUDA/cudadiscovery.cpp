#include "hm_plugin_CUDA/cudadevices.h"

namespace hm::plugins {

bool DiscoverCudaDevices(util::Protocol*) { return false; }

} // namespace hm::plugins
