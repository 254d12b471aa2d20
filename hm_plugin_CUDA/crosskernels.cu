// The cross kernels on the device: one thread per pixel in blocks of 32 x 16, every family
// for each level count that is launched (plain kernels up to 8,192 levels, "_2" kernels
// above).

#include "hm_plugin_CUDA/crosskernelmath.h"
#include "hm_plugin_CUDA/crosskernelparams.h"

#include <cuda_runtime.h>

namespace hm::plugins {

namespace {

template <CrossKernelFamily F, int LEVELS, int EXTRA>
__device__ void CrossThread(const crossKernelParams& p)
{
    const int x = int(blockIdx.x) * kCrossBlockWidth + int(threadIdx.x);
    const int y = int(blockIdx.y) * kCrossBlockHeight + int(threadIdx.y);
    if constexpr (cross::kWide<LEVELS>) {
        cross::CrossPixel<F, LEVELS>(p, x, y, nullptr);
    } else {
        std::uint32_t own[LEVELS + EXTRA];
        cross::CrossPixel<F, LEVELS>(p, x, y, own);
    }
}

} // namespace

// Plain kernels: each thread copies the row and column counters.
template <int LEVELS, int EXTRA> __global__ void crossPIG_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PIG, LEVELS, EXTRA>(p);
}
template <int LEVELS, int EXTRA> __global__ void crossPIG_G1G2_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PIG_G1G2, LEVELS, EXTRA>(p);
}
template <int LEVELS, int EXTRA> __global__ void crossPDG_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PDG, LEVELS, EXTRA>(p);
}
template <int LEVELS, int EXTRA> __global__ void crossPDG_G1G2_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PDG_G1G2, LEVELS, EXTRA>(p);
}

// Wide kernels: the counters are read where they lie.
template <int LEVELS, int EXTRA> __global__ void crossPIG_2_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PIG, LEVELS, EXTRA>(p);
}
template <int LEVELS, int EXTRA> __global__ void crossPIG_G1G2_2_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PIG_G1G2, LEVELS, EXTRA>(p);
}
template <int LEVELS, int EXTRA> __global__ void crossPDG_2_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PDG, LEVELS, EXTRA>(p);
}
template <int LEVELS, int EXTRA> __global__ void crossPDG_G1G2_2_k(const crossKernelParams p)
{
    CrossThread<CrossKernelFamily::PDG_G1G2, LEVELS, EXTRA>(p);
}

namespace {

using CrossKernel = void (*)(const crossKernelParams);

// The kernel instance of a family and level count.
template <class Tag> CrossKernel KernelOf()
{
    constexpr int L = Tag::levels;
    constexpr int E = cross::kExtraCounters;
    if constexpr (cross::kWide<L>) {
        switch (Tag::family) {
        case CrossKernelFamily::PIG:
            return crossPIG_2_k<L, E>;
        case CrossKernelFamily::PIG_G1G2:
            return crossPIG_G1G2_2_k<L, E>;
        case CrossKernelFamily::PDG:
            return crossPDG_2_k<L, E>;
        case CrossKernelFamily::PDG_G1G2:
            return crossPDG_G1G2_2_k<L, E>;
        }
    } else {
        switch (Tag::family) {
        case CrossKernelFamily::PIG:
            return crossPIG_k<L, E>;
        case CrossKernelFamily::PIG_G1G2:
            return crossPIG_G1G2_k<L, E>;
        case CrossKernelFamily::PDG:
            return crossPDG_k<L, E>;
        case CrossKernelFamily::PDG_G1G2:
            return crossPDG_G1G2_k<L, E>;
        }
    }
    return nullptr;
}

} // namespace

int LaunchCrossKernel(CrossKernelFamily family, int levels, int bits, int gridX, int gridY,
                      const crossKernelParams& params)
{
    const dim3 grid(unsigned(gridX), unsigned(gridY), 1);
    const dim3 block(kCrossBlockWidth, kCrossBlockHeight, 1);
    const bool built = cross::WithCrossKernel(family, levels, bits, [&](auto tag) {
        KernelOf<decltype(tag)>()<<<grid, block>>>(params);
    });
    if (!built)
        return int(cudaErrorInvalidDeviceFunction);
    // Peeked, not taken: the host entry asks for the launch's error itself.
    return int(cudaPeekAtLastError());
}

int CrossKernelLocalBytes(CrossKernelFamily family, int levels, int bits, std::size_t* bytes)
{
    cudaFuncAttributes attributes{};
    cudaError_t rc = cudaErrorInvalidDeviceFunction;
    cross::WithCrossKernel(family, levels, bits, [&](auto tag) {
        rc = cudaFuncGetAttributes(&attributes, KernelOf<decltype(tag)>());
    });
    if (rc == cudaSuccess)
        *bytes = attributes.localSizeBytes;
    return int(rc);
}

} // namespace hm::plugins
