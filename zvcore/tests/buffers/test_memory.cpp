/*
 * Tests how image buffers are allocated, freed and copied: AllocBuffer in its full, description
 * and list forms, FreeBuffer, the replaceable allocate, free and copy hooks, MemCpy, and the
 * argument checks of CompressPixels. SetMemoryFuncPtrs sets the hooks for the whole process. Every
 * test here that changes them holds a HookGuard, so the defaults come back when the test ends,
 * even after a failed ASSERT. Counters in the anonymous namespace show whether a custom hook
 * really ran. Each buffer records the allocator and deallocator it was made with, so freeing
 * follows the buffer and not the hooks in place at that moment.
 */
#include "imageinfo.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>

using namespace zv;

namespace {

// One row of the FullFormSizesAndCodes table. It holds the AllocBuffer arguments and the expected
// status. On success it also holds the stride, byte size and bit depth the buffer must end up
// with.
struct AllocCase {
    const char* name;
    int width, height, channels;
    ExImageDataType type;
    int stride, bits;
    ExPixelPacking packing;
    ExPixelCompression compression;
    unsigned int status;
    int expectStride;
    std::uint64_t expectSize;
    int expectBits;
};

// Its destructor puts the default hooks back, so a test that installs custom ones cannot leave
// them in place for later tests.
class HookGuard
{
public:
    ~HookGuard() { SetDefaultMemoryFuncPtr(); }
};

// Tests reset these counters before they count.
int g_customAllocs = 0;
int g_customFrees = 0;
int g_copies = 0;
// Lets a test make CustomCopy report failure without copying anything. A test that sets it to
// false puts it back to true.
bool g_copyResult = true;

void* CustomAlloc(std::uint64_t size)
{
    ++g_customAllocs;
    return std::malloc(size);
}
void CustomFree(void* p)
{
    ++g_customFrees;
    std::free(p);
}
// MemCpy passes its last two arguments through, and this hook ignores them. The copy itself is a
// plain memcpy of size bytes.
bool CustomCopy(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
{
    ++g_copies;
    if (g_copyResult)
        std::memcpy(dst, src, size);
    return g_copyResult;
}
// Stands in for an allocator that always fails, to drive the failure paths of AllocBuffer.
void* FailingAlloc(std::uint64_t) { return nullptr; }

} // namespace

TEST(AllocBuffer, FullFormSizesAndCodes)
{
    // kIntMax pushes products past 64 bits. For example, 2^31 × 2^31 samples of the 128-bit
    // complex type come to about 2^66 bytes.
    constexpr int kIntMax = std::numeric_limits<int>::max();
    // With stride 0 a row is rounded up to a multiple of 32. Ten RGB8 pixels are 30 bytes, so the
    // stride is 32 and 3 rows take 96 bytes. A 10-wide planar image has 10-byte plane rows, giving
    // 32 × 3 rows × 3 planes = 288. In the "row just over after rounding" case, 2147483620 rounds
    // up to 2147483648, one past the int maximum, so the stride cannot be stored.
    const AllocCase cases[] = {
        {"rgb8 640", 640, 3, 3, eUInt8, 0, 0, ePixel, eNoCompression, 0, 1920, 5760, 8},
        {"rgb8 10", 10, 3, 3, eUInt8, 0, 0, ePixel, eNoCompression, 0, 32, 96, 8},
        {"planar 10", 10, 3, 3, eUInt8, 0, 0, ePlanar, eNoCompression, 0, 32, 288, 8},
        {"bits 12", 4, 2, 1, eUInt16, 0, 12, ePixel, eNoCompression, 0, 32, 64, 12},
        {"bits 0", 4, 2, 1, eUInt16, 0, 0, ePixel, eNoCompression, 0, 32, 64, 16},
        {"bits -3", 4, 2, 1, eUInt16, 0, -3, ePixel, eNoCompression, 0, 32, 64, 16},
        {"stride kept", 10, 2, 1, eUInt8, 13, 0, ePixel, eNoCompression, 0, 13, 26, 8},
        {"packed 12 of 10", 10, 1, 1, eUInt16, 0, 12, ePixel, eBitPackedRows, 0, 32, 32, 12},
        {"packed full width", 10, 1, 1, eUInt16, 0, 16, ePixel, eBitPackedRows, 0, 32, 32, 16},
        {"int64", 3, 2, 1, eInt64, 0, 0, ePixel, eNoCompression, 0, 32, 64, 64},
        {"uint64", 5, 1, 1, eUInt64, 0, 0, ePixel, eNoCompression, 0, 64, 64, 64},
        {"complex", 3, 1, 1, eComplex, 0, 0, ePixel, eNoCompression, 0, 64, 64, 128},
        {"unknown no bits", 3, 2, 1, eUnknownDataType, 0, 0, ePixel, eNoCompression, 0, 0, 0, 0},
        {"width 0", 0, 2, 1, eUInt8, 0, 0, ePixel, eNoCompression, 0xA0004313, 0, 0, 0},
        {"height 0", 2, 0, 1, eUInt8, 0, 0, ePixel, eNoCompression, 0xA0004314, 0, 0, 0},
        {"channels 0", 2, 2, 0, eUInt8, 0, 0, ePixel, eNoCompression, 0xA0004315, 0, 0, 0},
        {"bits 17", 2, 2, 1, eUInt16, 0, 17, ePixel, eNoCompression, 0xA0004319, 0, 0, 0},
        {"unknown bits 1", 2, 2, 1, eUnknownDataType, 0, 1, ePixel, eNoCompression, 0xA0004319, 0,
         0, 0},
        {"stride small", 10, 2, 3, eUInt8, 29, 0, ePixel, eNoCompression, 0xA0004318, 0, 0, 0},
        {"packing 2", 2, 2, 1, eUInt8, 0, 0, ExPixelPacking(2), eNoCompression, 0xA000431A, 0, 0,
         0},
        {"packing 2 packed", 2, 2, 1, eUInt16, 0, 12, ExPixelPacking(2), eBitPackedRows, 0xA000431A,
         0, 0, 0},
        // The 32-bit stride field cannot hold this row: refused, not wrapped.
        {"row over 2 GiB", 1 << 30, 1, 3, eUInt8, 0, 0, ePixel, eNoCompression, 0xA0004313, 0, 0,
         0},
        {"row just over after rounding", 2147483620, 1, 1, eUInt8, 0, 0, ePixel, eNoCompression,
         0xA0004313, 0, 0, 0},
        // Row bytes or sizes past 64 bits: the argument that makes them is refused.
        {"row over 64 bits", kIntMax, 1, kIntMax, eComplex, 0, 0, ePixel, eNoCompression,
         0xA0004313, 0, 0, 0},
        {"row over 64 bits, stride given", kIntMax, 1, kIntMax, eComplex, 64, 0, ePixel,
         eNoCompression, 0xA0004313, 0, 0, 0},
        {"packed row over 64 bits", kIntMax, 1, kIntMax, eUInt64, 0, 12, ePixel, eBitPackedRows,
         0xA0004313, 0, 0, 0},
        {"planes over 64 bits", 1, kIntMax, kIntMax, eComplex, 0, 0, ePlanar, eNoCompression,
         0xA0004315, 0, 0, 0},
    };
    for (const AllocCase& c : cases) {
        SCOPED_TRACE(c.name);
        SxImageBuf buf;
        const unsigned int status = AllocBuffer(buf, c.width, c.height, c.channels, c.type,
                                                c.stride, c.bits, c.packing, true, c.compression);
        EXPECT_EQ(status, c.status);
        // A refused call must leave no allocation behind: data stays null and width stays 0.
        if (status != eStatusOk) {
            EXPECT_EQ(buf.data, nullptr);
            EXPECT_EQ(buf.width, 0);
            continue;
        }
        EXPECT_NE(buf.data, nullptr);
        EXPECT_EQ(buf.stride, c.expectStride);
        EXPECT_EQ(buf.dataSize, c.expectSize);
        // A requested depth of 12 on uint16 is kept, and a depth of 0 or below becomes the type's
        // full 16. Ten packed 12-bit samples need 15 bytes, which is still rounded up to 32.
        EXPECT_EQ(buf.colorBitDepth, c.expectBits);
        EXPECT_EQ(buf.width, c.width);
        EXPECT_EQ(buf.height, c.height);
        EXPECT_EQ(buf.channels, c.channels);
        EXPECT_EQ(buf.dataType, c.type);
        EXPECT_EQ(buf.packing, c.packing);
        EXPECT_EQ(buf.compression, c.compression);
        // An allocator of 0 marks the default allocator. A custom allocator is stored as its
        // function address, as MemoryHooks shows.
        EXPECT_EQ(buf.allocator, 0u);
        EXPECT_NE(buf.deallocator, nullptr);
        // The zero flag was true, so every byte, stride padding included, must read 0.
        for (std::uint64_t i = 0; i < buf.dataSize; ++i)
            ASSERT_EQ(buf.data[i], 0) << i;
        FreeBuffer(buf);
    }
}

TEST(AllocBuffer, PackedRowWithHalfByteRoundsUp)
{
    SxImageBuf buf;
    // Width 11 of 12-bit samples: 16.5 bytes -> 17, so 17 is the smallest stride allowed.
    ASSERT_EQ(AllocBuffer(buf, 11, 1, 1, eUInt16, 0, 12, ePixel, false, eBitPackedRows), 0u);
    // Without a given stride, the 17 bytes are rounded up to 32 like any other row.
    EXPECT_EQ(buf.stride, 32);
    FreeBuffer(buf);
    ASSERT_EQ(AllocBuffer(buf, 11, 1, 1, eUInt16, 17, 12, ePixel, false, eBitPackedRows), 0u);
    EXPECT_EQ(buf.stride, 17);
    FreeBuffer(buf);
    // One byte short of the rounded-up packed row is refused, with the same code as a too-small
    // unpacked stride.
    EXPECT_EQ(AllocBuffer(buf, 11, 1, 1, eUInt16, 16, 12, ePixel, false, eBitPackedRows),
              0xA0004318u);
}

TEST(AllocBuffer, FullFormKeepsLayoutGridAndMosaic)
{
    SxImageBuf buf =
        quiltest::ImageInfo().channelLayout(7).bayerGrid(eGRBG).mosaicWidth(3).mosaicHeight(2);
    buf.reserved = 42;
    // Layout, grid, mosaic size and reserved are set before the call, and the full form must not
    // overwrite them.
    ASSERT_EQ(AllocBuffer(buf, 4, 4, 1, eUInt8, 0, 0, ePixel, false, eNoCompression), 0u);
    EXPECT_EQ(buf.channelLayout, 7);
    EXPECT_EQ(buf.bayerGrid, eGRBG);
    EXPECT_EQ(buf.mosaicWidth, 3);
    EXPECT_EQ(buf.mosaicHeight, 2);
    EXPECT_EQ(buf.reserved, 42u);
    FreeBuffer(buf);
}

TEST(AllocBuffer, CommonFormCopiesLayoutEvenWhenItFails)
{
    SxImageInfo info = quiltest::ImageInfo(0, 2) // invalid width
                           .channels(1)
                           .dataType(eUInt8)
                           .channelLayout(2)
                           .bayerGrid(eRGGB)
                           .mosaicWidth(4)
                           .mosaicHeight(6);
    SxImageBuf buf;
    // On failure the description form reports only eStatusFailed, not a code for each argument. It
    // has already copied the layout, grid and mosaic size into buf by then.
    EXPECT_EQ(AllocBuffer(info, buf, false), eStatusFailed);
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(buf.channelLayout, 2);
    EXPECT_EQ(buf.bayerGrid, eRGGB);
    EXPECT_EQ(buf.mosaicWidth, 4);
    EXPECT_EQ(buf.mosaicHeight, 6);

    info.width = 5;
    // The same description with a valid width allocates. The depth comes out as 8, the full width
    // of uint8.
    EXPECT_EQ(AllocBuffer(info, buf, true), 0u);
    EXPECT_EQ(buf.width, 5);
    EXPECT_EQ(buf.colorBitDepth, 8);
    EXPECT_EQ(buf.bayerGrid, eRGGB);
    FreeBuffer(buf);
}

TEST(AllocBuffer, CommonFormReallocatesFromItsOwnDescription)
{
    SxImageBuf buf =
        quiltest::ImageInfo(6, 2).channels(3).dataType(eUInt16).packing(ePlanar).bayerGrid(eBGGR);
    // buf is both the description and the target. Six uint16 samples are 12 bytes, rounded up to a
    // 32-byte stride; 32 × 2 rows × 3 planes gives 192 bytes.
    ASSERT_EQ(AllocBuffer(buf, buf, true), 0u);
    EXPECT_EQ(buf.stride, 32);
    EXPECT_EQ(buf.dataSize, 32u * 2 * 3);
    EXPECT_EQ(buf.bayerGrid, eBGGR);
    FreeBuffer(buf);
}

TEST(AllocBuffer, ListFormTriesEveryElement)
{
    const SxImageInfo info = quiltest::ImageInfo(3, 3).channels(1).dataType(eUInt8);
    QList<SxImageBuf> list{SxImageBuf(), SxImageBuf()};
    // Each element gets its own allocation from the one description.
    EXPECT_EQ(AllocBuffer(info, list, true), 0u);
    EXPECT_NE(list[0].data, nullptr);
    EXPECT_NE(list[1].data, nullptr);
    FreeBuffer(list);
    EXPECT_EQ(list[0].data, nullptr);
    EXPECT_EQ(list[1].data, nullptr);

    QList<SxImageBuf> empty;
    // An empty list is not an error.
    EXPECT_EQ(AllocBuffer(info, empty, true), 0u);

    HookGuard guard;
    ASSERT_EQ(SetMemoryFuncPtrs(&FailingAlloc, &CustomFree, &CustomCopy), 0u);
    // With the failing hook, the list form reports eStatusFailed.
    EXPECT_EQ(AllocBuffer(info, list, true), eStatusFailed);
}

TEST(FreeBuffer, EmptiesTheRecordAndIsHarmlessTwice)
{
    SxImageBuf buf;
    // compression is set by the allocation, and mosaicWidth and reserved are set below. This lets
    // the loop show which fields FreeBuffer resets and which it keeps.
    ASSERT_EQ(AllocBuffer(buf, 4, 4, 3, eUInt8, 0, 0, ePlanar, false, eBitPackedRows), 0u);
    buf.bayerGrid = eRGGB;
    buf.mosaicWidth = 2;
    buf.reserved = 9;
    const std::uint64_t allocator = buf.allocator;
    const TxDeallocFuncPtr deallocator = buf.deallocator;
    // The second round frees a record that is already empty and must give the same result.
    for (int round = 0; round < 2; ++round) {
        FreeBuffer(buf);
        EXPECT_EQ(buf.data, nullptr);
        EXPECT_EQ(buf.dataSize, 0u);
        EXPECT_EQ(buf.width, 0);
        EXPECT_EQ(buf.height, 0);
        EXPECT_EQ(buf.stride, 0);
        EXPECT_EQ(buf.channels, 0);
        EXPECT_EQ(buf.colorBitDepth, 0);
        EXPECT_EQ(buf.dataType, eUnknownDataType);
        EXPECT_EQ(buf.packing, ePixel);
        EXPECT_EQ(buf.channelLayout, 0);
        EXPECT_EQ(buf.bayerGrid, eBayerNone);
        // Kept as they were.
        EXPECT_EQ(buf.compression, eBitPackedRows);
        EXPECT_EQ(buf.mosaicWidth, 2);
        EXPECT_EQ(buf.reserved, 9u);
        EXPECT_EQ(buf.allocator, allocator);
        EXPECT_EQ(buf.deallocator, deallocator);
    }
}

TEST(MemoryHooks, BuffersKeepTheFunctionsTheyWereMadeWith)
{
    HookGuard guard;
    // Each null hook is refused. The refusals leave the default copy hook, which reads back as
    // null, in place.
    EXPECT_EQ(SetMemoryFuncPtrs(nullptr, &CustomFree, &CustomCopy), 0xA0004313u);
    EXPECT_EQ(SetMemoryFuncPtrs(&CustomAlloc, nullptr, &CustomCopy), 0xA0004314u);
    EXPECT_EQ(SetMemoryFuncPtrs(&CustomAlloc, &CustomFree, nullptr), 0xA0004315u);
    EXPECT_EQ(GetMemCpyFuncPtr(), nullptr);

    SxImageBuf plain;
    // This buffer is made before any custom hook is set, so it records the default allocator as 0.
    ASSERT_EQ(AllocBuffer(plain, 2, 2, 1, eUInt8, 0, 0, ePixel, true, eNoCompression), 0u);
    EXPECT_EQ(plain.allocator, 0u);

    ASSERT_EQ(SetMemoryFuncPtrs(&CustomAlloc, &CustomFree, &CustomCopy), 0u);
    EXPECT_EQ(GetMallocFuncPtr(), &CustomAlloc);
    EXPECT_EQ(GetFreeFuncPtr(), &CustomFree);
    EXPECT_EQ(GetMemCpyFuncPtr(), &CustomCopy);

    g_customAllocs = g_customFrees = 0;
    SxImageBuf custom;
    ASSERT_EQ(AllocBuffer(custom, 2, 2, 1, eUInt8, 0, 0, ePixel, true, eNoCompression), 0u);
    EXPECT_EQ(g_customAllocs, 1);
    // The buffer stores the address of the allocating function and the matching free function.
    EXPECT_EQ(custom.allocator, reinterpret_cast<std::uint64_t>(&CustomAlloc));
    EXPECT_EQ(custom.deallocator, &CustomFree);

    // The plain buffer goes back through free, the custom one through its hook, even after
    // the hooks change again.
    EXPECT_EQ(SetDefaultMemoryFuncPtr(), 0u);
    FreeBuffer(plain);
    EXPECT_EQ(g_customFrees, 0);
    FreeBuffer(custom);
    EXPECT_EQ(g_customFrees, 1);
}

TEST(MemoryHooks, FailedAllocationClearsThePointerOnly)
{
    HookGuard guard;
    ASSERT_EQ(SetMemoryFuncPtrs(&FailingAlloc, &CustomFree, &CustomCopy), 0u);
    SxImageBuf buf;
    buf.width = 77;
    // An allocation failure gives a different code from argument refusals. Only data is cleared;
    // the width keeps the 77 set above.
    EXPECT_EQ(AllocBuffer(buf, 2, 2, 1, eUInt8, 0, 0, ePixel, true, eNoCompression), 0xA0000008u);
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(buf.width, 77);
}

TEST(MemCpy, ChecksThenCopiesOrDelegates)
{
    HookGuard guard;
    char src[4] = {1, 2, 3, 4};
    char dst[4] = {0, 0, 0, 0};
    // Null checks come before the size.
    EXPECT_EQ(MemCpy(nullptr, nullptr, 0, 0, 0), 0xA0004313u);
    EXPECT_EQ(MemCpy(nullptr, src, 0, 0, 0), 0xA0004314u);
    // A size of 0 with both pointers set succeeds and writes nothing.
    EXPECT_EQ(MemCpy(dst, src, 0, 0, 0), 0u);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(MemCpy(dst, src, 4, 5, 5), 0u);
    EXPECT_EQ(std::memcmp(dst, src, 4), 0);

    // With the default copy, equal fourth and fifth arguments allow the copy but differing ones
    // are refused. Once a copy hook is installed, the hook receives them instead.
    EXPECT_EQ(MemCpy(dst, src, 4, 1, 2), 0xA0000001u);
    ASSERT_EQ(SetMemoryFuncPtrs(&CustomAlloc, &CustomFree, &CustomCopy), 0u);
    g_copies = 0;
    g_copyResult = true;
    EXPECT_EQ(MemCpy(dst, src, 4, 1, 2), 0u);
    EXPECT_EQ(g_copies, 1);
    g_copyResult = false;
    // A hook that returns false is turned into eStatusFailed.
    EXPECT_EQ(MemCpy(dst, src, 4, 1, 2), eStatusFailed);
    // Reset so that later tests in the same process see a copy hook that succeeds.
    g_copyResult = true;
}

TEST(CompressPixels, ChecksArgumentsAndWritesNothing)
{
    SxImageBuf src, packed, plain, other;
    ASSERT_EQ(AllocBuffer(src, 8, 2, 1, eUInt16, 0, 12, ePixel, true, eNoCompression), 0u);
    ASSERT_EQ(AllocBuffer(packed, 8, 2, 1, eUInt16, 0, 12, ePixel, true, eBitPackedRows), 0u);
    ASSERT_EQ(AllocBuffer(plain, 8, 2, 1, eUInt16, 0, 12, ePixel, true, eNoCompression), 0u);
    ASSERT_EQ(AllocBuffer(other, 8, 2, 1, eUInt16, 0, 10, ePixel, true, eBitPackedRows), 0u);

    // Both images were allocated zeroed, so the packed buffer must still be all zero after the
    // call.
    EXPECT_EQ(CompressPixels(src, packed), 0u);
    for (std::uint64_t i = 0; i < packed.dataSize; ++i)
        ASSERT_EQ(packed.data[i], 0);
    // The destination must be bit-packed and share the source's 12-bit depth; a 10-bit destination
    // is refused.
    EXPECT_EQ(CompressPixels(src, plain), 0xA0004314u);
    EXPECT_EQ(CompressPixels(src, other), 0xA0004314u);
    SxImageBuf none;
    // A default-constructed record is refused with the source code when it is the source, and with
    // the destination code when it is the destination.
    EXPECT_EQ(CompressPixels(none, packed), 0xA0004313u);
    EXPECT_EQ(CompressPixels(src, none), 0xA0004314u);

    SxImageBuf full;
    ASSERT_EQ(AllocBuffer(full, 8, 2, 1, eUInt16, 0, 16, ePixel, true, eBitPackedRows), 0u);
    src.colorBitDepth = 16;
    EXPECT_EQ(CompressPixels(src, full), 0xA0004314u); // no bits to pack away

    SxImageBuf floats;
    ASSERT_EQ(AllocBuffer(floats, 8, 2, 1, eFloat, 0, 0, ePixel, true, eNoCompression), 0u);
    // A float source is refused even with a valid packed destination.
    EXPECT_EQ(CompressPixels(floats, packed), 0xA0004313u);

    for (SxImageBuf* b : {&src, &packed, &plain, &other, &full, &floats})
        FreeBuffer(*b);
}

TEST(CleanUpImageBufQImage, FreesOrIgnoresNull)
{
    // Null must be ignored. A block from std::malloc is passed in for release.
    CleanUpImageBufQImage(nullptr);
    CleanUpImageBufQImage(std::malloc(16));
}
