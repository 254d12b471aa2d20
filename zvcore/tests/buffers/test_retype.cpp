/*
 * Tests two sample-type converters: RetypeUToU between unsigned integer widths, and RetypeFloatToU
 * from float or double to unsigned integers. Results are read back per sample and show that
 * narrowing keeps the low bits, widening zero-extends, and float conversion truncates toward zero,
 * clamps to the destination's range and maps NaN to zero. Planar cases give source and destination
 * different strides, and argument checks list which mismatches each function refuses and with
 * which status.
 */
#include "imageinfo.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/retype.h"

#include <cmath>
#include <limits>

using namespace zv;
using zvtest::TestImage;

TEST(RetypeUToU, NarrowingKeepsLowBitsWideningZeroExtends)
{
    TestImage src(2, 2, 1, eUInt16);
    // 256 is 0x100, whose low byte is 0, and 0xFFFF keeps 0xFF; nothing saturates.
    src.fill<std::uint16_t>({0x1234, 255, 256, 0xFFFF});
    TestImage dst(2, 2, 1, eUInt8, ePixel, 0, 5);
    ASSERT_EQ(RetypeUToU(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0x34, 255, 0, 0xFF}));
    EXPECT_EQ(dst.buf.colorBitDepth, 5); // the header is the caller's

    TestImage bytes(1, 1, 1, eUInt8);
    bytes.fill<std::uint8_t>({0xAB});
    TestImage words(1, 1, 1, eUInt32);
    ASSERT_EQ(RetypeUToU(bytes.buf, words.buf), 0u);
    EXPECT_EQ(words.at<std::uint32_t>(0, 0), 0x000000ABu);

    TestImage big(1, 1, 1, eUInt64);
    big.fill<std::uint64_t>({0x1122334455667788ull});
    TestImage low(1, 1, 1, eUInt32);
    ASSERT_EQ(RetypeUToU(big.buf, low.buf), 0u);
    // Each narrowing keeps the lowest bytes: 0x1122334455667788 becomes 0x55667788 as 32 bits and
    // 0x7788 as 16.
    EXPECT_EQ(low.at<std::uint32_t>(0, 0), 0x55667788u);
    TestImage low16(1, 1, 1, eUInt16);
    ASSERT_EQ(RetypeUToU(big.buf, low16.buf), 0u);
    EXPECT_EQ(low16.at<std::uint16_t>(0, 0), 0x7788u);
}

TEST(RetypeUToU, AllSixteenPairsConvertEveryChannelOfEveryRow)
{
    const ExImageDataType types[] = {eUInt8, eUInt16, eUInt32, eUInt64};
    // Every byte of the value differs, so a byte taken from the wrong place changes the result.
    const std::uint64_t value = 0xF1E2D3C4B5A69788ull;
    for (ExImageDataType from : types)
        for (ExImageDataType to : types) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            TestImage src(3, 2, 3, from);
            TestImage dst(3, 2, 3, to);
            const int se = int(GetImageTypeSize(from));
            const int de = int(GetImageTypeSize(to));
            for (int y = 0; y < 2; ++y)
                for (int i = 0; i < 9; ++i)
                    std::memcpy(src.buf.data + y * src.buf.stride + i * se, &value, size_t(se));
            ASSERT_EQ(RetypeUToU(src.buf, dst.buf), 0u);
            // The mask keeps the low se bytes; an eight-byte type takes the value whole because
            // shifting 1ull by 64 is undefined. For uint16 to uint8, 0x9788 is stored and 0x88
            // expected.
            const std::uint64_t sourceValue = se == 8 ? value : value & ((1ull << (8 * se)) - 1);
            const std::uint64_t expected =
                de == 8 ? sourceValue : sourceValue & ((1ull << (8 * de)) - 1);
            for (int y = 0; y < 2; ++y)
                for (int i = 0; i < 9; ++i) {
                    std::uint64_t got = 0;
                    // got starts at zero, so a read narrower than eight bytes leaves its upper
                    // bytes clear for the comparison.
                    std::memcpy(&got, dst.buf.data + y * dst.buf.stride + i * de, size_t(de));
                    ASSERT_EQ(got, expected) << y << "," << i;
                }
        }
}

TEST(RetypeUToU, PlanarPlanesUseTheirOwnImagesStride)
{
    // Strides 8 and 64 differ, so each image's planes can only be found with that image's own
    // stride.
    TestImage src(2, 2, 3, eUInt32, ePlanar, 8);
    TestImage dst(2, 2, 3, eUInt16, ePlanar, 64);
    // 0x10005 and 0x2000C lose their upper half as 16 bits, giving 5 and 12.
    src.fill<std::uint32_t>({1, 2, 3, 4, 0x10005, 6, 7, 8, 9, 10, 11, 0x2000C});
    ASSERT_EQ(RetypeUToU(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(),
              (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(RetypeUToU, ArgumentChecks)
{
    TestImage src(2, 2, 1, eUInt16);
    TestImage dst(2, 2, 1, eUInt8);
    TestImage tall(2, 3, 1, eUInt8);
    TestImage two(2, 2, 2, eUInt8);
    TestImage planar(2, 2, 1, eUInt8, ePlanar);
    TestImage signedSrc(2, 2, 1, eInt16);
    TestImage signedPlanar(2, 2, 2, eInt16, ePlanar);
    TestImage planarDst(2, 2, 2, eUInt8, ePlanar);
    TestImage floatDst(2, 2, 1, eFloat);
    SxImageBuf none;

    EXPECT_EQ(RetypeUToU(none, dst.buf), 0xA0004313u);
    EXPECT_EQ(RetypeUToU(src.buf, none), 0xA0004314u);
    // A height, channel count or packing that differs from the source's is a destination fault; a
    // signed source, a float destination or an unknown packing is reported as unsupported instead.
    EXPECT_EQ(RetypeUToU(src.buf, tall.buf), 0xA0004314u);
    EXPECT_EQ(RetypeUToU(src.buf, two.buf), 0xA0004314u);
    EXPECT_EQ(RetypeUToU(src.buf, planar.buf), 0xA0004314u);
    EXPECT_EQ(RetypeUToU(signedSrc.buf, dst.buf), eStatusUnsupported);
    EXPECT_EQ(RetypeUToU(signedPlanar.buf, planarDst.buf), eStatusUnsupported);
    EXPECT_EQ(RetypeUToU(src.buf, floatDst.buf), eStatusUnsupported);

    const SxImageBuf oddPacking = quiltest::ImageInfo(src.buf).packing(ExPixelPacking(2));
    SxImageBuf oddDst = quiltest::ImageInfo(dst.buf).packing(ExPixelPacking(2));
    EXPECT_EQ(RetypeUToU(oddPacking, oddDst), eStatusUnsupported);
}

TEST(RetypeFloatToU, ClampsTruncatesAndMapsNanToZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    TestImage src(9, 1, 1, eFloat);
    // 300.7 and infinity clamp to 255, 254.99 truncates to 254, the negatives and 0.5 go to 0, and
    // NaN becomes 0.
    src.fill<float>({300.7f, 255.0f, 254.99f, -3.2f, -0.0f, 0.5f, nan, inf, -inf});
    TestImage dst(9, 1, 1, eUInt8);
    ASSERT_EQ(RetypeFloatToU(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{255, 255, 254, 0, 0, 0, 0, 255, 0}));
}

TEST(RetypeFloatToU, MaximaThatTheSourceCannotHold)
{
    TestImage f(2, 1, 1, eFloat);
    // 4294967295 itself has no float form: 2^32 lies above the uint32 range and clamps to it,
    // while 4294967040, the largest float below 2^32, converts exactly.
    f.fill<float>({4294967296.0f, 4294967040.0f});
    TestImage u32(2, 1, 1, eUInt32);
    ASSERT_EQ(RetypeFloatToU(f.buf, u32.buf), 0u);
    EXPECT_EQ(u32.samples<std::uint32_t>(), (std::vector<std::uint32_t>{4294967295u, 4294967040u}));

    TestImage d(3, 1, 1, eDouble);
    // In double, 4294967295.5 truncates to the maximum, 4294967294.9 truncates to 4294967294, and
    // 1e300 clamps.
    d.fill<double>({4294967295.5, 4294967294.9, 1e300});
    EXPECT_EQ(RetypeFloatToU(d.buf, u32.buf), 0xA0004314u); // width differs
    TestImage u32b(3, 1, 1, eUInt32);
    ASSERT_EQ(RetypeFloatToU(d.buf, u32b.buf), 0u);
    EXPECT_EQ(u32b.samples<std::uint32_t>(),
              (std::vector<std::uint32_t>{4294967295u, 4294967294u, 4294967295u}));

    TestImage d64(3, 1, 1, eDouble);
    // 2^64 clamps to the uint64 maximum, which double cannot hold; 18446744073709549568, that is
    // 2^64 - 2048, is the largest double below it and converts exactly; -1 becomes 0.
    d64.fill<double>({18446744073709551616.0, 18446744073709549568.0, -1.0});
    TestImage u64(3, 1, 1, eUInt64);
    ASSERT_EQ(RetypeFloatToU(d64.buf, u64.buf), 0u);
    EXPECT_EQ(u64.samples<std::uint64_t>(),
              (std::vector<std::uint64_t>{18446744073709551615ull, 18446744073709549568ull, 0}));
}

TEST(RetypeFloatToU, PlanarAndArgumentChecks)
{
    TestImage src(2, 1, 2, eDouble, ePlanar);
    // 1.9 truncates to 1, 70000 clamps to 65535 and -5 goes to 0; the destination's stride of 96
    // differs from the source's.
    src.fill<double>({1.9, 70000.0, -5.0, 65535.0});
    TestImage dst(2, 1, 2, eUInt16, ePlanar, 96);
    ASSERT_EQ(RetypeFloatToU(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), (std::vector<std::uint16_t>{1, 65535, 0, 65535}));

    TestImage ints(2, 1, 2, eUInt16, ePlanar);
    TestImage signedDst(2, 1, 2, eInt16, ePlanar);
    TestImage interleaved(2, 1, 2, eUInt16);
    TestImage narrow(1, 1, 2, eUInt16, ePlanar);
    SxImageBuf none;
    EXPECT_EQ(RetypeFloatToU(none, dst.buf), 0xA0004313u);
    // An integer source is a source fault here; a signed destination, another packing, another
    // width, or a destination grid the source lacks are all destination faults.
    EXPECT_EQ(RetypeFloatToU(ints.buf, dst.buf), 0xA0004313u);
    EXPECT_EQ(RetypeFloatToU(src.buf, none), 0xA0004314u);
    EXPECT_EQ(RetypeFloatToU(src.buf, signedDst.buf), 0xA0004314u);
    EXPECT_EQ(RetypeFloatToU(src.buf, interleaved.buf), 0xA0004314u);
    EXPECT_EQ(RetypeFloatToU(src.buf, narrow.buf), 0xA0004314u);
    dst.buf.bayerGrid = eBGGR;
    EXPECT_EQ(RetypeFloatToU(src.buf, dst.buf), 0xA0004314u);
}
