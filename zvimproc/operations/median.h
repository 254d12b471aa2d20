#pragma once

// Median filter of unsigned 8- and 16-bit images of one or three interleaved channels: each
// sample becomes the lower median of its channel in the square window of side 2 x radius + 1,
// cut back to the part inside the image at the borders. Work per pixel does not grow with
// the radius. Scratch memory can be prepared once for many images of one format and radius
// (a video's frames) and handed to every call; without it each call prepares its own.
//
// Status codes: 0 on success; 0xA0004313 + position - 1 for the first invalid argument;
// 0xA000430C for an unsupported type, packing or channel count; 0xA000000D for a buffer
// prepared for another format or radius; 0xA0000008 when scratch memory cannot be had;
// 0xA0000000 when a call cannot prepare a buffer for its image otherwise.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Prepares the scratch of Median for images of this description and radius; stores the
// handle at *buffer on success only.
ZVIMPROC_EXPORT unsigned int MedianAllocBuffer(const SxImageInfo& info, int radius, void** buffer);

// Filters src into dst (allocated with src's size, channels, depth, type and packing; its
// own stride; no pixel memory shared with src). Buffer: one from MedianAllocBuffer for src's
// format and the same radius, or null. Samples at or above 2^depth count as 2^depth - 1.
ZVIMPROC_EXPORT unsigned int Median(const SxImageBuf& src, SxImageBuf& dst, int radius,
                                    void* buffer);

// Releases a buffer of MedianAllocBuffer; null does nothing.
ZVIMPROC_EXPORT void MedianFreeBuffer(void* buffer);

} // namespace zv
