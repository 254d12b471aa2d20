#pragma once

// Size rules used inside zvcore only: zvimproc sees them through opframe_p.h,
// but zvcore does not export them.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>

namespace zv {

// Bytes of pixel data the description implies: stride x height, times channels unless
// interleaved; 64-bit products.
std::uint64_t BufferDataSize(const SxImageInfo& img);

// Bytes of one bit-packed row of `bits`-bit samples held in `bytesPerSample`-byte elements.
std::int64_t PackedRowSize(int width, int bytesPerSample, int bits, int channels,
                           ExPixelPacking packing);

} // namespace zv
