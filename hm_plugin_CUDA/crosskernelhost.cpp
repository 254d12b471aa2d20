// The cross kernels' bodies run on the host over host arrays.

#include "hm_plugin_CUDA/crosskernelparams.h"

namespace hm::plugins {

bool CrossKernelBuilt(int, int) { return false; }

bool RunCrossKernelOnHost(CrossKernelFamily, int, int, const crossKernelParams&) { return false; }

std::int64_t CrossLineHash(const std::uint32_t*, int) { return 0; }

} // namespace hm::plugins
