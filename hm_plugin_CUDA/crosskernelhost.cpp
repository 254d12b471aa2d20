// The cross kernels' bodies run on the host over host arrays.

#include "hm_plugin_CUDA/crosskernelmath.h"
#include "hm_plugin_CUDA/crosskernelparams.h"

#include <vector>

namespace hm::plugins {

bool CrossKernelBuilt(int levels, int bits) { return cross::KernelBuilt(levels, bits); }

bool RunCrossKernelOnHost(CrossKernelFamily family, int levels, int bits,
                          const crossKernelParams& params)
{
    return cross::WithCrossKernel(family, levels, bits, [&](auto tag) {
        using Tag = decltype(tag);
        // One thread's own counters, as each device thread keeps them (wide kernels: none).
        std::vector<std::uint32_t> own;
        if (!cross::kWide<Tag::levels>)
            own.resize(std::size_t(Tag::levels) + cross::kExtraCounters);
        for (int y = 0; y < params.rows; ++y)
            for (int x = 0; x < params.cols; ++x)
                cross::CrossPixel<Tag::family, Tag::levels>(params, x, y, own.data());
    });
}

std::int64_t CrossLineHash(const std::uint32_t* counts, int levels)
{
    return cross::LineHash(counts, levels);
}

} // namespace hm::plugins
