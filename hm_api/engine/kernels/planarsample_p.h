#pragma once

// One sample of a planar image, shared by the calculators and their window walks. Plane c
// starts c x height x stride bytes after the pixels. Samples of 1 and 2 bytes are read as
// unsigned values, also for the signed types.

#include "zvcore/buffers/imagebuf.h"

#include <cstddef>
#include <cstring>

namespace hm::detail {

template <class T> unsigned PlanarSample(const zv::SxImageBuf& img, int plane, int x, int y)
{
    T v;
    std::memcpy(&v,
                img.data +
                    (std::size_t(plane) * std::size_t(img.height) + std::size_t(y)) *
                        std::size_t(img.stride) +
                    std::size_t(x) * sizeof(T),
                sizeof(T));
    return unsigned(v);
}

} // namespace hm::detail
