#pragma once

// Allocation, release and copying of pixel memory through replaceable hooks. Every function
// returns a status (zvcore/buffers/status.h); the hooks are process-wide and are to be
// installed before any thread allocates images.

#include "zvcore/buffers/imagebuf.h"

#include <QList>

#include <cstdint>

namespace zv {

using TxMallocFuncPtr = void* (*)(std::uint64_t size);
using TxFreeFuncPtr = void (*)(void* p);
using TxMemCpyFuncPtr = bool (*)(void* dst, const void* src, std::uint64_t size,
                                 std::uint64_t dstAllocator, std::uint64_t srcAllocator);

// Full form: allocates pixels for the given geometry. A stride <= 0 is chosen (row bytes
// rounded up to 32); bits <= 0 means the element width. Layout flag, grid and mosaic size
// of buf are left as they were; memory buf held before is not released.
ZVCORE_EXPORT unsigned int AllocBuffer(SxImageBuf& buf, int width, int height, int channels,
                                       ExImageDataType type, int stride, int bits,
                                       ExPixelPacking packing, bool zero,
                                       ExPixelCompression compression);
// Common form: allocates buf as info describes it (0 or 0xA0000000); info and buf may be
// the same record.
ZVCORE_EXPORT unsigned int AllocBuffer(const SxImageInfo& info, SxImageBuf& buf, bool zero);
// List form: the common form for every element, all tried even after a failure.
ZVCORE_EXPORT unsigned int AllocBuffer(const SxImageInfo& info, QList<SxImageBuf>& list, bool zero);

// Releases the pixels through the buffer's own deallocator and empties the record.
ZVCORE_EXPORT void FreeBuffer(SxImageBuf& buf);
ZVCORE_EXPORT void FreeBuffer(QList<SxImageBuf>& list);

ZVCORE_EXPORT unsigned int SetMemoryFuncPtrs(TxMallocFuncPtr alloc, TxFreeFuncPtr release,
                                             TxMemCpyFuncPtr copy);
ZVCORE_EXPORT unsigned int SetDefaultMemoryFuncPtr();
ZVCORE_EXPORT TxMallocFuncPtr GetMallocFuncPtr();
ZVCORE_EXPORT TxFreeFuncPtr GetFreeFuncPtr();
ZVCORE_EXPORT TxMemCpyFuncPtr GetMemCpyFuncPtr();

// Copies size bytes; memory of different allocators goes through the copy hook.
ZVCORE_EXPORT unsigned int MemCpy(void* dst, const void* src, std::uint64_t size,
                                  std::uint64_t dstAllocator, std::uint64_t srcAllocator);

// Clean-up callback for a QImage that wraps buffer memory of the C runtime's allocator; not
// for a pooled block (bufferpool.h), which only its buffer's deallocator releases.
ZVCORE_EXPORT void CleanUpImageBufQImage(void* p);

// Argument checks of a bit-packing copy from src into a compressed dst; writes no sample.
ZVCORE_EXPORT unsigned int CompressPixels(const SxImageBuf& src, SxImageBuf& dst);

} // namespace zv
