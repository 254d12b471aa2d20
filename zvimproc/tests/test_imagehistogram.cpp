/*
 * Pins the layout of CxImageHistogram and checks how it is sized. An init with no counters leaves
 * data null. Repeating an init with equal sizes keeps the buffers and the counters past the levels
 * while zeroing the levels, and any other size zeroes everything. total sums the level counters of
 * one plane modulo 2^32.
 */
#include "zvimproc/histograms/imagehistogram.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

using zv::CxImageHistogram;

// The layout is shared by every library that includes the header.
static_assert(std::is_standard_layout_v<CxImageHistogram>);
// data comes first, then planes and levels at 4 bytes each, then extra.
static_assert(offsetof(CxImageHistogram, data) == 0);
static_assert(offsetof(CxImageHistogram, planes) == sizeof(void*));
static_assert(offsetof(CxImageHistogram, levels) == sizeof(void*) + 4);
static_assert(offsetof(CxImageHistogram, extra) == sizeof(void*) + 8);

TEST(ImageHistogram, SizesWithoutCountersLeaveItEmpty)
{
    CxImageHistogram h;
    EXPECT_EQ(h.data, nullptr);
    h.init(0, 256, 0);
    EXPECT_EQ(h.data, nullptr);
    h.init(2, 16, 0);
    // Zero levels after a 2 x 16 histogram frees its counters and clears all three sizes.
    h.init(3, 0, 0); // drops the earlier counters
    EXPECT_EQ(h.data, nullptr);
    EXPECT_EQ(h.planes, 0);
    EXPECT_EQ(h.levels, 0);
    EXPECT_EQ(h.extra, 0);
    EXPECT_EQ(h.total(0), 0u);
    h.reset();
    h.finish();
    h.finish();
    EXPECT_EQ(h.data, nullptr);
}

TEST(ImageHistogram, SameSizesKeepExtraCountersOtherSizesZeroEverything)
{
    CxImageHistogram h;
    // A negative extra count is kept as 0.
    h.init(3, 256, -5);
    EXPECT_EQ(h.extra, 0);

    h.init(3, 256, 4);
    ASSERT_NE(h.data, nullptr);
    EXPECT_EQ(h.planes, 3);
    EXPECT_EQ(h.levels, 256);
    EXPECT_EQ(h.extra, 4);
    std::uint32_t* const before = h.data[1];
    h.data[1][7] = 9;
    h.data[1][256 + 3] = 42;
    // Same sizes again: plane 1 keeps its pointer and its extra counter of 42, and only level 7 is
    // zeroed.
    h.init(3, 256, 4);
    EXPECT_EQ(h.data[1], before);
    EXPECT_EQ(h.data[1][7], 0u);
    EXPECT_EQ(h.data[1][256 + 3], 42u);
    h.reset();
    EXPECT_EQ(h.data[1][256 + 3], 42u);

    h.init(3, 512, 4);
    for (int p = 0; p < 3; ++p)
        for (int v = 0; v < 512 + 4; ++v)
            ASSERT_EQ(h.data[p][v], 0u) << p << " " << v;
}

TEST(ImageHistogram, TotalIgnoresExtraCountersAndWrapsModulo32Bits)
{
    CxImageHistogram h;
    h.init(2, 4, 2);
    h.data[0][0] = 0xFFFFFFFFu;
    h.data[0][3] = 2;
    h.data[0][4] = 100; // extra
    h.data[1][2] = 5;
    // 0xFFFFFFFF + 2 wraps to 1, and the extra counter at index 4 is left out.
    EXPECT_EQ(h.total(0), 1u);
    EXPECT_EQ(h.total(1), 5u);
    EXPECT_EQ(h.total(-1), 0u);
    EXPECT_EQ(h.total(2), 0u);
}
