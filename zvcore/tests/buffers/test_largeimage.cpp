// Offsets inside images of more than 2 GiB must be computed in 64 bits. The pixels are
// allocated without zeroing, so only the rows a test touches take memory.

#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/copy.h"
#include "zvcore/buffers/mosaic.h"

using namespace zv;
using zvtest::TestImage;

namespace {

class LargeImage : public ::testing::Test
{
protected:
    // With stride 0 the row is rounded up to a multiple of 32. 65536 already is one, so each row
    // starts exactly y × 65536 bytes in.
    static constexpr int kWidth = 65536;
    // 65536 × 33000 = 2,162,688,000 bytes, which is more than 2^31 = 2,147,483,648.
    static constexpr int kHeight = 33000; // 2.16 GB of uint8 samples

    void SetUp() override
    {
        ASSERT_EQ(AllocBuffer(big, kWidth, kHeight, 1, eUInt8, 0, 0, ePixel, false, eNoCompression),
                  0u);
        ASSERT_GT(big.dataSize, 0x80000000ull);
        // The last two rows end in 10 11 12 13 / 20 21 22 23.
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 4; ++i)
                *RowEnd(kHeight - 2 + r, i) = std::uint8_t(10 * (r + 1) + i);
    }
    void TearDown() override { FreeBuffer(big); }

    unsigned char* RowEnd(int y, int i)
    {
        // Widening y before the multiply matters. For y = 32999, y × 65536 = 2,162,622,464, which
        // overflows int.
        return big.data + std::int64_t(y) * big.stride + (kWidth - 4) + i;
    }

    SxImageBuf big;
};

} // namespace

TEST_F(LargeImage, RectangleCopiesReachTheLastRows)
{
    TestImage small(4, 2, 1, eUInt8);
    // The corner is read out here and written back below, so both copy directions must address the
    // last rows.
    ASSERT_EQ(CopyBuffer(big, QRect(kWidth - 4, kHeight - 2, 4, 2), small.buf, QPoint(0, 0), true),
              0u);
    EXPECT_EQ(small.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{10, 11, 12, 13, 20, 21, 22, 23}));

    small.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(CopyBuffer(small.buf, QRect(0, 0, 4, 2), big, QPoint(kWidth - 4, kHeight - 2), true),
              0u);
    EXPECT_EQ(*RowEnd(kHeight - 1, 3), 8);
    EXPECT_EQ(*RowEnd(kHeight - 2, 0), 1);
}

TEST_F(LargeImage, MosaicSplitAndShallowSubImageReachTheLastRows)
{
    TestImage planes(2, 1, 4, eUInt8, ePlanar);
    // Under RGGB the corner cell gives R = 10, 12, G1 = 11, 13, B = 21, 23 and G2 = 20, 22.
    ASSERT_EQ(ConvertRawToPlanarRaw(big, QRect(kWidth - 4, kHeight - 2, 4, 2), eRGGB, planes.buf),
              0u);
    EXPECT_EQ(planes.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{10, 12, 11, 13, 21, 23, 20, 22}));

    SxImageBuf sub;
    // The 1 × 1 view points into big's memory at the last pixel, which SetUp set to 23.
    ASSERT_EQ(ShallowSubImage(big, QRect(kWidth - 1, kHeight - 1, 1, 1), sub), 0u);
    EXPECT_EQ(sub.data[0], 23);
}
