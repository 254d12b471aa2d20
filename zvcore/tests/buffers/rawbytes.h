#pragma once

// Whole-memory views of test images: snapshots to show that a refused call wrote nothing,
// and distinct bytes everywhere so that a misplaced sample shows.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>
#include <vector>

namespace zvtest {

// Every byte of the image's memory, padding included.
inline std::vector<unsigned char> Bytes(const zv::SxImageBuf& img)
{
    if (img.data == nullptr)
        return {};
    return std::vector<unsigned char>(img.data, img.data + img.dataSize);
}

inline void Scribble(zv::SxImageBuf& img, unsigned seed = 1)
{
    for (std::uint64_t i = 0; i < img.dataSize; ++i)
        img.data[i] = std::uint8_t(i * 37 + seed * 11 + 5);
}

} // namespace zvtest
