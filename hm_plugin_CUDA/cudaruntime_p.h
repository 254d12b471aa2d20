#pragma once

#include "hm_plugin_CUDA/cudaruntime.h"

namespace hm::plugins {

// Replaces the runtime of the host entries (tests); null restores the CUDA runtime. Not
// owned; set while no calculation runs.
void SetCudaRuntime(CudaRuntime* runtime);

} // namespace hm::plugins
