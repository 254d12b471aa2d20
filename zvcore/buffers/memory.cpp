/*
 * Pixel memory goes through process-wide malloc, free and copy hooks. AllocBuffer validates the
 * geometry, derives the row size and stride, and takes a block from the thread's pool or from the
 * malloc hook. It then records on the buffer the allocator tag and the deallocator that must
 * release the block, and FreeBuffer later uses that recorded deallocator. MemCpy copies directly
 * only when the two allocator tags match; otherwise it goes through the copy hook.
 * SetMemoryFuncPtrs installs the hooks, and SetDefaultMemoryFuncPtr restores the C runtime's
 * functions.
 */
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/bufferpool.h"
#include "zvcore/buffers/bufferpool_p.h"
#include "zvcore/buffers/imagebuf_p.h"
#include "zvcore/buffers/status.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace zv {

namespace {

// std::malloc can initialise a hook only if its size_t parameter is the hook's 64-bit type.
static_assert(std::is_same_v<std::uint64_t, std::size_t>, "malloc is the default hook as it is");

// The hooks are plain process-wide pointers: they are installed before images are allocated.
TxMallocFuncPtr g_malloc = &std::malloc;
TxFreeFuncPtr g_free = &std::free;
// With no copy hook, MemCpy between different allocators answers eStatusNoCopyFunction.
TxMemCpyFuncPtr g_memcpy = nullptr;

constexpr std::int64_t kMaxInt = std::numeric_limits<int>::max();

} // namespace

// The row is n bytes of full elements scaled by bits / (8e) and rounded up. For example, width 3,
// two-byte elements and 12 bits give n 6 and 4.5 bytes, so 5 is returned. Element sizes other than
// 1, 2, 4 and 8 get the unpacked n.
std::int64_t PackedRowSize(int width, int bytesPerSample, int bits, int channels,
                           ExPixelPacking packing)
{
    const std::int64_t e = bytesPerSample;
    const std::int64_t n = std::int64_t(width) * e * (packing == ePlanar ? 1 : channels);
    if (e != 1 && e != 2 && e != 4 && e != 8)
        return n;
    // Fractions of the form k / (8e) are exact in double, so the rounding below is exact.
    const double fraction = 1.0 - double(8 * e - bits) / double(8 * e);
    const double bytes = double(n) * fraction;
    const double whole = std::floor(bytes);
    return std::int64_t(whole) + (bytes > whole ? 1 : 0);
}

unsigned int AllocBuffer(SxImageBuf& buf, int width, int height, int channels, ExImageDataType type,
                         int stride, int bits, ExPixelPacking packing, bool zero,
                         ExPixelCompression compression)
{
    if (width < 1)
        return InvalidArgument(1);
    if (height < 1)
        return InvalidArgument(2);
    if (channels < 1)
        return InvalidArgument(3);

    const int e = DataTypeSampleSize(type);
    const int elementBits = 8 * e;
    // Asking for more bits than an element holds is refused; bits <= 0 falls back to the full
    // element width.
    if (bits > elementBits)
        return 0xA0004319u;
    const int b = bits <= 0 ? elementBits : bits;
    if (packing != ePixel && packing != ePlanar)
        return 0xA000431Au;

    const bool planar = packing == ePlanar;
    // Rows and sizes beyond 64 bits are refused as arguments no image can have.
    std::int64_t rowBytes = 0;
    if (__builtin_mul_overflow(std::int64_t(e) * width, planar ? 1 : channels, &rowBytes))
        return InvalidArgument(1);
    // Packed rows apply only when compression is requested and the depth is narrower than the
    // element.
    if (compression == eBitPackedRows && b < elementBits)
        rowBytes = PackedRowSize(width, e, b, channels, packing);

    // The stride field is 32 bits: a row that does not fit is refused, never wrapped.
    std::int64_t rowStride = stride;
    if (stride <= 0) {
        // A chosen stride is rounded up to a multiple of 32; for example, 30 becomes 32 and 100
        // becomes 128. A row already past int range skips the rounding and is refused on the next
        // line.
        rowStride = rowBytes > kMaxInt ? rowBytes : (rowBytes + 31) & ~std::int64_t(31);
        if (rowStride > kMaxInt)
            return InvalidArgument(1);
    } else if (stride < rowBytes) {
        return 0xA0004318u;
    }

    const std::uint64_t planes = planar ? std::uint64_t(channels) : 1u;
    std::uint64_t size = std::uint64_t(rowStride) * std::uint64_t(height); // below 2^62
    if (__builtin_mul_overflow(size, planes, &size))
        return InvalidArgument(3);
    // A thread with an open pool takes large blocks from it; another allocator than the C
    // runtime's (a device's, say) is never pooled. Pooled blocks are the C runtime's memory
    // too, so copies between them and plain buffers stay plain copies.
    const bool defaultHooks = g_malloc == &std::malloc && g_free == &std::free;
    CxBufferPool* pool =
        defaultHooks && size >= CxBufferPoolScope::kMinPooledBytes ? CurrentBufferPool() : nullptr;
    // A null pool, or a block below the pooling threshold, falls back to the malloc hook.
    void* p = pool != nullptr ? TakePooledBlock(*pool, size) : g_malloc(size);
    buf.data = static_cast<unsigned char*>(p);
    // On failure only buf.data changes; the rest of the record keeps its old description.
    if (p == nullptr)
        return eStatusOutOfMemory;

    // The tag is 0 for the C runtime's malloc and otherwise the hook's address; MemCpy compares
    // these tags.
    buf.allocator = (g_malloc == &std::malloc) ? 0 : reinterpret_cast<std::uint64_t>(g_malloc);
    // The deallocator is stored per buffer, so changing the hooks later does not misroute releases
    // of earlier buffers.
    buf.deallocator = pool != nullptr ? &ReturnPooledBlock : g_free;
    if (zero && size > 0)
        std::memset(p, 0, size);

    // The description is written only after a successful allocation.
    buf.dataType = type;
    buf.dataSize = size;
    buf.width = width;
    buf.height = height;
    buf.stride = static_cast<int>(rowStride);
    buf.channels = channels;
    buf.colorBitDepth = b;
    buf.packing = packing;
    buf.compression = compression;
    return eStatusOk;
}

unsigned int AllocBuffer(const SxImageInfo& info, SxImageBuf& buf, bool zero)
{
    // info may be buf itself: take what the full form overwrites before calling it.
    const SxImageInfo d = info;
    const unsigned int status =
        AllocBuffer(buf, d.width, d.height, d.channels, d.dataType, d.stride, d.colorBitDepth,
                    d.packing, zero, d.compression);
    // The fields the full form leaves alone are copied from info even when the allocation failed.
    buf.channelLayout = d.channelLayout;
    buf.bayerGrid = d.bayerGrid;
    buf.mosaicHeight = d.mosaicHeight;
    buf.mosaicWidth = d.mosaicWidth;
    // Every failure status of the full form collapses to eStatusFailed.
    return status == eStatusOk ? eStatusOk : eStatusFailed;
}

unsigned int AllocBuffer(const SxImageInfo& info, QList<SxImageBuf>& list, bool zero)
{
    // The local copy lets info be one of the list's own elements.
    const SxImageInfo d = info;
    unsigned int result = eStatusOk;
    for (SxImageBuf& buf : list)
        if (AllocBuffer(d, buf, zero) != eStatusOk)
            result = eStatusFailed;
    return result;
}

void FreeBuffer(SxImageBuf& buf)
{
    if (buf.data != nullptr) {
        // A buffer without a recorded deallocator falls back to the current free hook.
        TxFreeFuncPtr release = buf.deallocator ? buf.deallocator : g_free;
        release(buf.data);
        buf.data = nullptr;
        buf.dataSize = 0;
    }
    // The description is emptied whether or not the buffer held pixels.
    buf.width = 0;
    buf.height = 0;
    buf.stride = 0;
    buf.channels = 0;
    buf.colorBitDepth = 0;
    buf.dataType = eUnknownDataType;
    buf.packing = ePixel;
    buf.channelLayout = 0;
    buf.bayerGrid = eBayerNone;
}

void FreeBuffer(QList<SxImageBuf>& list)
{
    for (SxImageBuf& buf : list)
        FreeBuffer(buf);
}

unsigned int SetMemoryFuncPtrs(TxMallocFuncPtr alloc, TxFreeFuncPtr release, TxMemCpyFuncPtr copy)
{
    // All three hooks must be given; nothing is installed unless every one is non-null.
    if (alloc == nullptr)
        return InvalidArgument(1);
    if (release == nullptr)
        return InvalidArgument(2);
    if (copy == nullptr)
        return InvalidArgument(3);
    g_malloc = alloc;
    g_free = release;
    g_memcpy = copy;
    return eStatusOk;
}

unsigned int SetDefaultMemoryFuncPtr()
{
    g_malloc = &std::malloc;
    g_free = &std::free;
    g_memcpy = nullptr;
    return eStatusOk;
}

TxMallocFuncPtr GetMallocFuncPtr() { return g_malloc; }
TxFreeFuncPtr GetFreeFuncPtr() { return g_free; }
TxMemCpyFuncPtr GetMemCpyFuncPtr() { return g_memcpy; }

unsigned int MemCpy(void* dst, const void* src, std::uint64_t size, std::uint64_t dstAllocator,
                    std::uint64_t srcAllocator)
{
    if (src == nullptr)
        return InvalidArgument(1);
    if (dst == nullptr)
        return InvalidArgument(2);
    if (size == 0)
        return eStatusOk;
    // Equal tags mean memory of one kind, so a plain memcpy suffices without the hook.
    if (dstAllocator == srcAllocator) {
        std::memcpy(dst, src, size);
        return eStatusOk;
    }
    if (g_memcpy == nullptr)
        return eStatusNoCopyFunction;
    return g_memcpy(dst, src, size, dstAllocator, srcAllocator) ? eStatusOk : eStatusFailed;
}

// This calls std::free directly rather than the free hook.
void CleanUpImageBufQImage(void* p) { std::free(p); }

unsigned int CompressPixels(const SxImageBuf& src, SxImageBuf& dst)
{
    if (src.data == nullptr || (src.dataType != eUInt8 && src.dataType != eUInt16))
        return InvalidArgument(1);
    // The source's format but for the Bayer grid and the channel layout, which may differ.
    if (dst.data == nullptr || dst.width != src.width || dst.height != src.height ||
        dst.channels != src.channels || dst.colorBitDepth != src.colorBitDepth ||
        dst.dataType != src.dataType || dst.packing != src.packing)
        return InvalidArgument(2);
    // The destination must request compression and have a depth narrower than its element; for
    // example, uint16 at 12 bits passes, while uint16 at 16 bits is refused.
    if (dst.compression == eNoCompression ||
        dst.colorBitDepth == 8 * DataTypeSampleSize(dst.dataType))
        return InvalidArgument(2);
    return eStatusOk;
}

} // namespace zv
