#include "zvcore/buffers/bufferpool.h"
#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <gtest/gtest.h>

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

using namespace zv;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

// One row of `bytes` 8-bit samples (a multiple of 32, so that it is the buffer's size).
SxImageBuf Block(std::uint64_t bytes, bool zero = false)
{
    SxImageBuf buf;
    EXPECT_EQ(AllocBuffer(buf, int(bytes), 1, 1, eUInt8, 0, 8, ePixel, zero, eNoCompression),
              eStatusOk);
    EXPECT_EQ(buf.dataSize, bytes);
    return buf;
}

int g_countedAllocs = 0;
void* CountingAlloc(std::uint64_t size)
{
    ++g_countedAllocs;
    return std::malloc(size);
}
bool PlainCopy(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
{
    std::memcpy(dst, src, size);
    return true;
}

struct DefaultHooksAtTheEnd {
    ~DefaultHooksAtTheEnd() { SetDefaultMemoryFuncPtr(); }
};

} // namespace

// A block that comes back is lent again for the next request of its size, with its old
// contents unless zeroing is asked for; the scope's end gives it back to the system.
TEST(BufferPool, ReusesAFreedBlockAndGivesItBackWhenTheScopeCloses)
{
    const std::uint64_t before = CxBufferPoolScope::heldBytesOfAllPools();
    {
        CxBufferPoolScope scope;
        SxImageBuf a = Block(3 * kMiB);
        unsigned char* const data = a.data;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
        EXPECT_EQ(a.allocator, 0u);
        EXPECT_EQ(scope.lentBytes(), 3 * kMiB);
        std::memset(a.data, 0xAB, a.dataSize);
        FreeBuffer(a);
        EXPECT_EQ(scope.lentBytes(), 0u);
        EXPECT_EQ(scope.keptBytes(), 3 * kMiB);
        EXPECT_EQ(CxBufferPoolScope::heldBytesOfAllPools(), before + 3 * kMiB);

        SxImageBuf again = Block(3 * kMiB);
        EXPECT_EQ(again.data, data);
        EXPECT_EQ(again.data[3 * kMiB - 1], 0xAB);
        EXPECT_EQ(scope.keptBytes(), 0u);
        FreeBuffer(again);
        SxImageBuf zeroed = Block(3 * kMiB, true);
        EXPECT_EQ(zeroed.data, data);
        EXPECT_TRUE(std::all_of(zeroed.data, zeroed.data + zeroed.dataSize,
                                [](unsigned char b) { return b == 0; }));
        FreeBuffer(zeroed);
    }
    EXPECT_EQ(CxBufferPoolScope::heldBytesOfAllPools(), before);
}

// Only blocks of 1 MiB and more, on the thread of an open scope, made through the C runtime's
// hooks, come from the pool.
TEST(BufferPool, PoolsLargeBlocksOfTheDefaultHooksOnTheScopesThread)
{
    const DefaultHooksAtTheEnd restore;
    CxBufferPoolScope scope;
    struct Case {
        const char* name;
        std::uint64_t bytes;
        bool customHooks;
        bool otherThread;
        bool pooled;
    };
    const Case cases[] = {
        {"1 MiB", kMiB, false, false, true},
        {"32 bytes under 1 MiB", kMiB - 32, false, false, false},
        {"custom hooks", 4 * kMiB, true, false, false},
        {"another thread", 4 * kMiB, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_countedAllocs = 0;
        const std::uint64_t kept = scope.keptBytes();
        if (c.customHooks) {
            ASSERT_EQ(SetMemoryFuncPtrs(&CountingAlloc, &std::free, &PlainCopy), eStatusOk);
        }
        SxImageBuf buf;
        if (c.otherThread)
            std::thread([&] { buf = Block(c.bytes); }).join();
        else
            buf = Block(c.bytes);
        EXPECT_EQ(scope.lentBytes(), c.pooled ? c.bytes : 0u);
        EXPECT_EQ(g_countedAllocs, c.customHooks ? 1 : 0);
        FreeBuffer(buf);
        EXPECT_EQ(scope.keptBytes(), kept + (c.pooled ? c.bytes : 0u));
        SetDefaultMemoryFuncPtr();
    }
}

// The smallest kept block that holds a request serves it, unless it is more than twice the
// request.
TEST(BufferPool, TakesTheSmallestKeptBlockUpToTwiceTheRequest)
{
    CxBufferPoolScope scope;
    SxImageBuf two = Block(2 * kMiB);
    SxImageBuf four = Block(4 * kMiB);
    unsigned char* const twoData = two.data;
    unsigned char* const fourData = four.data;
    FreeBuffer(two);
    FreeBuffer(four);

    SxImageBuf first = Block(kMiB + kMiB / 2); // 2 MiB holds it
    EXPECT_EQ(first.data, twoData);
    SxImageBuf second = Block(kMiB + kMiB / 2); // 4 MiB is more than twice 1.5 MiB
    EXPECT_NE(second.data, fourData);
    EXPECT_EQ(scope.lentBytes(), 2 * kMiB + kMiB + kMiB / 2);
    SxImageBuf third = Block(2 * kMiB); // exactly half of 4 MiB
    EXPECT_EQ(third.data, fourData);
    EXPECT_EQ(scope.keptBytes(), 0u);
    FreeBuffer(first);
    FreeBuffer(second);
    FreeBuffer(third);
}

// Worked through: 8 + 8 MiB lent at once make the peak 16 MiB, so the pool may hold 20 MiB.
// Two new 2 MiB blocks fit beside the kept 16 MiB; a third would make 22, so the 8 MiB block
// kept longest goes, and the one returned later stays.
TEST(BufferPool, HoldsAtMostAQuarterMoreThanItsPeakGivingBackTheLongestUnused)
{
    CxBufferPoolScope scope;
    SxImageBuf a = Block(8 * kMiB);
    SxImageBuf b = Block(8 * kMiB);
    unsigned char* const later = b.data;
    FreeBuffer(a);
    FreeBuffer(b);
    std::vector<SxImageBuf> small{Block(2 * kMiB), Block(2 * kMiB)};
    EXPECT_EQ(scope.keptBytes(), 16 * kMiB);
    EXPECT_EQ(scope.lentBytes(), 4 * kMiB);
    small.push_back(Block(2 * kMiB));
    EXPECT_EQ(scope.keptBytes(), 8 * kMiB);
    EXPECT_EQ(scope.lentBytes(), 6 * kMiB);
    SxImageBuf large = Block(8 * kMiB);
    EXPECT_EQ(large.data, later);
    FreeBuffer(large);
    for (SxImageBuf& buf : small)
        FreeBuffer(buf);
}

// Pictures of changing sizes, freed in any order: what the pool holds never exceeds a quarter
// more than the most that was lent out at once.
TEST(BufferPool, MixedSizesStayWithinAQuarterOverThePeak)
{
    CxBufferPoolScope scope;
    std::mt19937 random(75);
    const std::uint64_t sizes[] = {kMiB, 3 * kMiB / 2, 5 * kMiB, 6 * kMiB, 19 * kMiB};
    std::vector<SxImageBuf> live;
    std::uint64_t lent = 0;
    std::uint64_t peak = 0;
    for (int step = 0; step < 400; ++step) {
        if (!live.empty() && (live.size() > 5 || random() % 2 == 0)) {
            const std::size_t k = random() % live.size();
            FreeBuffer(live[k]);
            live.erase(live.begin() + std::ptrdiff_t(k));
        } else {
            live.push_back(Block(sizes[random() % 5]));
        }
        lent = scope.lentBytes();
        peak = std::max(peak, lent);
        ASSERT_LE(lent + scope.keptBytes(), peak + peak / 4) << step;
    }
    for (SxImageBuf& buf : live)
        FreeBuffer(buf);
}

// A block may be freed on another thread, also after its scope has closed: then it goes to the
// system at once. An inner scope stands in for the outer one until it closes.
TEST(BufferPool, LateFreesOtherThreadsAndNestedScopes)
{
    const std::uint64_t before = CxBufferPoolScope::heldBytesOfAllPools();
    SxImageBuf late;
    {
        CxBufferPoolScope outer;
        SxImageBuf fromOuter = Block(2 * kMiB);
        {
            CxBufferPoolScope inner;
            late = Block(4 * kMiB);
            EXPECT_EQ(inner.lentBytes(), 4 * kMiB);
            EXPECT_EQ(outer.lentBytes(), 2 * kMiB);
        }
        EXPECT_EQ(CxBufferPoolScope::heldBytesOfAllPools(), before + 6 * kMiB);
        std::thread([&] { FreeBuffer(fromOuter); }).join();
        EXPECT_EQ(outer.keptBytes(), 2 * kMiB);
        SxImageBuf next = Block(4 * kMiB);
        EXPECT_EQ(outer.lentBytes(), 4 * kMiB);
        FreeBuffer(next);
    }
    EXPECT_EQ(CxBufferPoolScope::heldBytesOfAllPools(), before + 4 * kMiB);
    std::thread([&] { FreeBuffer(late); }).join();
    EXPECT_EQ(CxBufferPoolScope::heldBytesOfAllPools(), before);
}

// Pooled pixels are the C runtime's memory: copies to and from plain buffers need no copy
// hook.
TEST(BufferPool, CopiesBetweenPooledAndPlainBuffers)
{
    SxImageBuf plain = Block(kMiB);
    std::memset(plain.data, 7, plain.dataSize);
    SxImageBuf pooled;
    {
        CxBufferPoolScope scope;
        ASSERT_EQ(AllocAndCopyBuffer(plain, pooled), eStatusOk);
        EXPECT_EQ(scope.lentBytes(), kMiB);
    }
    EXPECT_EQ(pooled.data[kMiB - 1], 7);
    std::memset(pooled.data, 9, pooled.dataSize);
    EXPECT_EQ(CopyBuffer(pooled, plain), eStatusOk);
    EXPECT_EQ(plain.data[0], 9);
    FreeBuffer(pooled);
    FreeBuffer(plain);
}

// The sanitizer still sees a pooled buffer used after its release, though its memory stays
// with the pool.
TEST(BufferPool, KeptBlocksArePoisonedForTheAddressSanitizer)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "poisoning is the address sanitizer's";
#else
    CxBufferPoolScope scope;
    SxImageBuf buf = Block(2 * kMiB);
    unsigned char* const data = buf.data;
    EXPECT_FALSE(__asan_address_is_poisoned(data));
    FreeBuffer(buf);
    EXPECT_TRUE(__asan_address_is_poisoned(data));
    EXPECT_TRUE(__asan_address_is_poisoned(data + 2 * kMiB - 1));
    SxImageBuf again = Block(2 * kMiB);
    ASSERT_EQ(again.data, data);
    EXPECT_FALSE(__asan_address_is_poisoned(data));
    EXPECT_FALSE(__asan_address_is_poisoned(data + 2 * kMiB - 1));
    FreeBuffer(again);
#endif
}

// Under the sanitizer a pooled buffer is addressable over the bytes asked for only, and the
// pool's header before it not at all: a write one byte past its end or eight bytes before its
// start is reported at the write, as for a plain buffer, whether its block is new or a larger
// one kept for reuse.
TEST(BufferPoolDeathTest, OverrunsAndUnderrunsAreReportedAtTheWrite)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reports them";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Source {
        const char* name;
        bool pooled;
        std::uint64_t kept; // a block freed before the request; 0: none
    };
    const Source sources[] = {
        {"plain", false, 0},
        {"new pooled block", true, 0},
        {"kept 4 MiB block", true, 4 * kMiB},
    };
    // Writes 3 MiB lent from the source; before: 8 bytes before the start, else 1 past the end.
    const auto overrun = [](const Source& s, bool before) {
        std::unique_ptr<CxBufferPoolScope> scope;
        if (s.pooled)
            scope = std::make_unique<CxBufferPoolScope>();
        if (s.kept != 0) {
            SxImageBuf kept = Block(s.kept);
            FreeBuffer(kept);
        }
        SxImageBuf buf = Block(3 * kMiB);
        if (s.kept != 0 && scope->keptBytes() != 0)
            std::abort(); // the request did not reuse the kept block
        if (before)
            *reinterpret_cast<volatile std::uint64_t*>(buf.data - 8) = ~std::uint64_t(0);
        else
            *reinterpret_cast<volatile unsigned char*>(buf.data + buf.dataSize) = 1;
        FreeBuffer(buf);
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        EXPECT_DEATH(overrun(s, false), "heap-buffer-overflow|use-after-poison");
        EXPECT_DEATH(overrun(s, true), "heap-buffer-overflow|use-after-poison");
    }
#endif
}
