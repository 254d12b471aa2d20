/*
 * Tests ReverseRowOrder, which flips an image upside down in place, and ReverseMemRowOrder, which
 * does the same for a bare block of rows given a row count and length. Rows move together with
 * their padding, planar images flip plane by plane, and one or zero rows leave memory as it was.
 */
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/roworder.h"

using namespace zv;
using zvtest::TestImage;

TEST(ReverseRowOrder, SwapsRowsWithTheirPadding)
{
    // Stride 4 for two one-byte samples leaves bytes 2 and 3 of each row as padding.
    TestImage img(2, 3, 1, eUInt8, ePixel, 4);
    img.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    img.buf.data[2] = 0x70; // padding of row 0 travels with it
    img.buf.data[6] = 0x71; // row 1 padding
    ASSERT_EQ(ReverseRowOrder(img.buf), 0u);
    EXPECT_EQ(img.samples<std::uint8_t>(), (std::vector<std::uint8_t>{5, 6, 3, 4, 1, 2}));
    // Row 0's padding now sits in row 2, at 2 * 4 + 2; row 1 is the middle of three rows and stays
    // put, padding and all.
    EXPECT_EQ(img.buf.data[2 * 4 + 2], 0x70);
    EXPECT_EQ(img.buf.data[6], 0x71);
}

TEST(ReverseRowOrder, PlanarImagesReversePlaneByPlane)
{
    TestImage img(1, 3, 3, eUInt16, ePlanar);
    img.fill<std::uint16_t>({1, 2, 3, 11, 12, 13, 21, 22, 23});
    ASSERT_EQ(ReverseRowOrder(img.buf), 0u);
    EXPECT_EQ(img.samples<std::uint16_t>(),
              (std::vector<std::uint16_t>{3, 2, 1, 13, 12, 11, 23, 22, 21}));
}

TEST(ReverseRowOrder, EvenHeightsAndSingleRows)
{
    // Four rows test the even case, where no middle row stays in place.
    TestImage four(1, 4, 1, eFloat);
    four.fill<float>({1, 2, 3, 4});
    ASSERT_EQ(ReverseRowOrder(four.buf), 0u);
    EXPECT_EQ(four.samples<float>(), (std::vector<float>{4, 3, 2, 1}));

    TestImage one(3, 1, 1, eUInt8);
    one.fill<std::uint8_t>({7, 8, 9});
    ASSERT_EQ(ReverseRowOrder(one.buf), 0u);
    EXPECT_EQ(one.samples<std::uint8_t>(), (std::vector<std::uint8_t>{7, 8, 9}));

    SxImageBuf none;
    EXPECT_EQ(ReverseRowOrder(none), 0xA0004313u);
}

TEST(ReverseMemRowOrder, ReversesPlainMemory)
{
    unsigned char rows[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(ReverseMemRowOrder(rows, 3, 3), 0u);
    const unsigned char expected[] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
    EXPECT_EQ(std::memcmp(rows, expected, 9), 0);

    // One row or zero rows leave the block exactly as it was.
    ASSERT_EQ(ReverseMemRowOrder(rows, 1, 3), 0u);
    ASSERT_EQ(ReverseMemRowOrder(rows, 0, 3), 0u);
    EXPECT_EQ(std::memcmp(rows, expected, 9), 0);

    EXPECT_EQ(ReverseMemRowOrder(nullptr, 3, 3), 0xA0004313u);
    // A negative row length is refused instead of reaching the allocator.
    EXPECT_EQ(ReverseMemRowOrder(rows, 3, -1), 0xA0004315u);
}
