#pragma once

// The one argument of every cross kernel, the kernel families and the two ways of running a
// kernel: launched on the device, or run on the host over the same arrays (the host executor
// that the tests compare with the processor calculators). Read by nvcc and the host compiler
// alike: no Qt, no CUDA types.

#include <cstddef>
#include <cstdint>

namespace hm::plugins {

// Which gain a kernel computes: one value (or the two greens of a raw mosaic together) of one
// image, or the difference against a second image.
enum class CrossKernelFamily : int { PIG = 0, PIG_G1G2 = 1, PDG = 2, PDG_G1G2 = 3 };

// The threads of one block; the grid covers the image in blocks of this size.
constexpr int kCrossBlockWidth = 32;
constexpr int kCrossBlockHeight = 16;

// Depths above this read the counters from memory (the "_2" kernels) and make the PIED keys
// from the row and column hashes instead of hashing each pixel's whole histogram.
constexpr int kCrossWideDepth = 13;

struct crossKernelParams {
    std::int32_t bytesPerChannel = 0; // 1 or 2
    // Column c occupies bins + 4 counters from c * (bins + 4): the counts, then 4 unused.
    const std::uint32_t* colHist = nullptr;
    const std::uint32_t* rowHist = nullptr;
    double* output = nullptr;
    std::int32_t stride1 = 0; // bytes per row of the planes of image 1
    std::int32_t stride2 = 0; // of image 2 (PDG), else 0
    std::int32_t maskStride = 0;
    std::int32_t outStride = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    double lnLogBase = 0.0;
    double alpha = 1.0;                      // 1 for Shannon
    std::int64_t* keys = nullptr;            // PIED key per pixel (cols per row), or null
    const std::int64_t* rowHashes = nullptr; // one per row, or null
    const std::int64_t* colHashes = nullptr; // one per column, or null
    // The planes and tables the kernels read: image 1's plane (or first green) and second
    // green, image 2's likewise, the mask, log_base of every count and the powers (Renyi).
    const void* in11 = nullptr;
    const void* in12 = nullptr;
    const void* in21 = nullptr;
    const void* in22 = nullptr;
    const std::uint8_t* mask = nullptr;
    const double* logTable = nullptr;
    const double* powTable = nullptr;
};

// True when a kernel of this level count is built for the depth: 2 and 256 to 8,192 levels
// up to kCrossWideDepth bits, 16,384 to 65,536 above.
bool CrossKernelBuilt(int levels, int bits);

// Launches the kernel of the family and level count over a grid of gridX x gridY blocks on
// the default stream; the CUDA runtime's error code of the launch (0 on success).
int LaunchCrossKernel(CrossKernelFamily family, int levels, int bits, int gridX, int gridY,
                      const crossKernelParams& params);

// The local memory (stack) of one thread of that kernel on the current device, through the
// runtime's function attributes: the runtime's error code (0 on success), the bytes in
// `bytes`. The driver reserves it for every thread the device can hold at once.
int CrossKernelLocalBytes(CrossKernelFamily family, int levels, int bits, std::size_t* bytes);

// Runs the same kernel body for every pixel on the calling thread, over host arrays. False,
// with nothing written, when no kernel of this level count is built for the depth.
bool RunCrossKernelOnHost(CrossKernelFamily family, int levels, int bits,
                          const crossKernelParams& params);

// The 64-bit hash of a row's or column's `levels` counters that the wide kernels key by; linear
// in the counts, so that a cross's hash follows from its row's and its column's.
std::int64_t CrossLineHash(const std::uint32_t* counts, int levels);

} // namespace hm::plugins
