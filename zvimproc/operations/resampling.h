#pragma once

// Resampling of an image to the size of an allocated destination with a tent kernel in
// 16.16 fixed point: a horizontal pass into an intermediate image of the destination's width
// and the source's height, then a vertical pass, both clamping at the edges. Enlarging uses
// two taps (linear interpolation); shrinking by s averages over trunc(s + 2) taps, so equal
// sizes blur slightly (weights 13106, 39324, 13106) rather than copy. Results are truncated
// and never exceed the largest input sample. Runs on the calling thread.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Every value gives the same tent kernel.
enum Interpolation : int {
    eLinearInterpolation = 1,
};

// src into dst (allocated: wanted width and height, the source's channel count, data type
// and packing; a planar image has one channel). uint8 and uint16 samples. Status: 1 when it
// has run; 0xA0004313 for a source without pixels, of size 0 or planar with several
// channels; 0xA0004314 for such a destination or one of another channel count, data type or
// packing; 0xA000430C for other sample types; 0xA0000000 when the intermediate image cannot
// be allocated. Nothing is written on a failure.
ZVIMPROC_EXPORT unsigned int Stretch(const SxImageBuf& src, SxImageBuf& dst,
                                     Interpolation interpolation);

} // namespace zv
