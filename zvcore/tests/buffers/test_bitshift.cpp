/*
 * Checks ShiftBits, which shifts every sample of an unsigned integer image in place and moves
 * colorBitDepth by the same count, and the two ReduceBits forms from 16-bit to 8-bit samples: one
 * scales every channel by a white level, the other moves one chosen channel into one channel of
 * another image. Each case writes known samples, runs the call, then reads the samples and the
 * depth back. The refusal tests check each status and that nothing changed.
 */
#include "imageinfo.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/bitshift.h"

#include <climits>

using namespace zv;
using zvtest::TestImage;

TEST(ShiftBits, ShiftsSamplesAndMovesTheDepth)
{
    struct Case {
        const char* name;
        ExImageDataType type;
        int depth;
        int n;
        std::vector<std::uint32_t> in;
        std::vector<std::uint32_t> out;
        int outDepth;
    };
    // Left shifts drop bits past the type's width and the depth stops at that width; right shifts
    // drop low bits and the depth stops at 0. For example 4095 >> 4 is 255 with depth 12 - 4 = 8;
    // 255 << 3 is 2040, kept as 248; 0x10000000 << 4 overflows 32 bits to 0 while depth 30 + 4
    // stops at 32; a count of the full width or more clears every sample.
    const Case cases[] = {
        {"uint16 12 -> 8", eUInt16, 12, -4, {4095, 16, 15, 0}, {255, 1, 0, 0}, 8},
        {"uint8 left keeps width", eUInt8, 8, 3, {255, 32, 1, 0}, {248, 0, 8, 0}, 8},
        {"uint16 depth floor", eUInt16, 3, -5, {7, 65535, 32, 31}, {0, 2047, 1, 0}, 0},
        {"uint32 depth ceiling",
         eUInt32,
         30,
         4,
         {1, 0x0FFFFFFF, 0x10000000, 3},
         {16, 0xFFFFFFF0, 0, 48},
         32},
        {"uint16 by its width", eUInt16, 16, 16, {1, 65535, 2, 3}, {0, 0, 0, 0}, 16},
        {"uint16 right by its width", eUInt16, 16, -16, {1, 65535, 2, 3}, {0, 0, 0, 0}, 0},
        {"uint32 by 32", eUInt32, 32, 32, {1, 2, 3, 4}, {0, 0, 0, 0}, 32},
        {"uint32 right by 40", eUInt32, 32, -40, {1, 2, 3, 0xFFFFFFFF}, {0, 0, 0, 0}, 0},
        {"uint8 right 1", eUInt8, 8, -1, {255, 1, 2, 3}, {127, 0, 1, 1}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage img(2, 2, 1, c.type, ePixel, 0, c.depth);
        const int e = int(GetImageTypeSize(c.type));
        for (int i = 0; i < 4; ++i)
            std::memcpy(img.buf.data + (i / 2) * img.buf.stride + (i % 2) * e, &c.in[i], size_t(e));
        ASSERT_EQ(ShiftBits(img.buf, c.n), 0u);
        for (int i = 0; i < 4; ++i) {
            // got starts at zero so a narrower sample reads back zero-extended.
            std::uint32_t got = 0;
            std::memcpy(&got, img.buf.data + (i / 2) * img.buf.stride + (i % 2) * e, size_t(e));
            EXPECT_EQ(got, c.out[i]) << i;
        }
        EXPECT_EQ(img.buf.colorBitDepth, c.outDepth);
    }
}

TEST(ShiftBits, ExtremeShiftCountsClearEverySample)
{
    TestImage img(2, 1, 1, eUInt16, ePixel, 0, 12);
    img.fill<std::uint16_t>({4095, 1});
    // Negating INT_MIN overflows an int, so both extremes are tried: each must clear the samples
    // and send the depth to 0 or to the type's 16 bits.
    ASSERT_EQ(ShiftBits(img.buf, INT_MIN), 0u);
    EXPECT_EQ(img.samples<std::uint16_t>(), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(img.buf.colorBitDepth, 0);
    img.fill<std::uint16_t>({4095, 1});
    ASSERT_EQ(ShiftBits(img.buf, INT_MAX), 0u);
    EXPECT_EQ(img.samples<std::uint16_t>(), (std::vector<std::uint16_t>{0, 0}));
    EXPECT_EQ(img.buf.colorBitDepth, 16);
}

TEST(ShiftBits, PlanarImagesShiftEveryPlane)
{
    TestImage img(2, 1, 3, eUInt16, ePlanar, 0, 12);
    img.fill<std::uint16_t>({16, 32, 48, 64, 80, 4095});
    // Each plane is shifted: 16 >> 4 gives 1 and 4095 >> 4 gives 255, and the depth falls from 12
    // to 8.
    ASSERT_EQ(ShiftBits(img.buf, -4), 0u);
    EXPECT_EQ(img.samples<std::uint16_t>(), (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 255}));
    EXPECT_EQ(img.buf.colorBitDepth, 8);
}

TEST(ShiftBits, RefusalsLeaveSamplesAndDepth)
{
    TestImage floats(2, 1, 1, eFloat);
    EXPECT_EQ(ShiftBits(floats.buf, 0), 0u); // n = 0 looks at nothing

    TestImage shorts(2, 1, 1, eInt16, ePixel, 0, 12);
    shorts.fill<std::int16_t>({100, 200});
    EXPECT_EQ(ShiftBits(shorts.buf, 1), eStatusUnsupported);
    EXPECT_EQ(shorts.buf.colorBitDepth, 12);
    EXPECT_EQ(shorts.samples<std::int16_t>(), (std::vector<std::int16_t>{100, 200}));

    TestImage wide(1, 1, 1, eUInt64);
    EXPECT_EQ(ShiftBits(wide.buf, 1), eStatusUnsupported);

    // The builder relabels the int16 buffer as uint16 with a packing value that ShiftBits refuses,
    // so packing is checked apart from type.
    SxImageBuf odd = quiltest::ImageInfo(shorts.buf).dataType(eUInt16).packing(ExPixelPacking(3));
    EXPECT_EQ(ShiftBits(odd, 1), eStatusUnsupported);

    SxImageBuf none;
    // An empty buffer is refused even for n = 0, so this check comes before the zero-count case
    // that lets floats through.
    EXPECT_EQ(ShiftBits(none, 0), 0xA0004313u);
    EXPECT_EQ(ShiftBits(none, 5), 0xA0004313u);
}

TEST(ReduceBitsWhiteLevel, NullLevelsMapTheDepthOntoTheDestination)
{
    TestImage src(2, 1, 1, eUInt16, ePixel, 0, 12);
    src.fill<std::uint16_t>({4095, 2048});
    TestImage dst(2, 1, 1, eUInt8);
    ASSERT_EQ(ReduceBits(src.buf, dst.buf, nullptr), 0u);
    // Without levels the full 12-bit range scales to 8 bits, truncating: 4095 gives 255 and 2048 *
    // 255 / 4095 = 127.5 gives 127, where a shift by 4 would give 128.
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{255, 127}));
}

TEST(ReduceBitsWhiteLevel, PerChannelLevelsAndBgrDestination)
{
    // Three 12-bit channels of 1000 with white levels 1000, 2000, 4000; the destination is
    // 8-bit BGRA, so red lands at memory position 2 and alpha keeps its value.
    TestImage src(1, 1, 3, eUInt16, ePixel, 0, 12);
    src.fill<std::uint16_t>({1000, 1000, 1000});
    TestImage dst(1, 1, 4, eUInt8);
    dst.fill<std::uint8_t>({9, 9, 9, 200});
    const unsigned short levels[] = {1000, 2000, 4000};
    ASSERT_EQ(ReduceBits(src.buf, dst.buf, levels), 0u);
    // Each level scales its own channel: 1000 against 1000, 2000 and 4000 gives 255, 127 and 63;
    // logical channel 0 sits at memory position 2, so the bytes read 63, 127, 255, and the fourth
    // keeps 200.
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{63, 127, 255, 200}));

    // A level above the depth acts as its top; a level of 0 gives 0.
    src.fill<std::uint16_t>({4095, 4095, 4095});
    const unsigned short clamped[] = {5000, 0, 4095};
    ASSERT_EQ(ReduceBits(src.buf, dst.buf, clamped), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{255, 0, 255, 200}));
}

TEST(ReduceBitsWhiteLevel, SamplesAboveTheLevelKeepTheLowByte)
{
    TestImage src(1, 1, 1, eUInt16, ePixel, 0, 12);
    src.fill<std::uint16_t>({2000});
    TestImage dst(1, 1, 1, eUInt8);
    const unsigned short level[] = {1000};
    ASSERT_EQ(ReduceBits(src.buf, dst.buf, level), 0u);
    // 2000 * 255 / 1000 = 510 is not clamped; only its low byte, 254, is stored.
    EXPECT_EQ(dst.at<std::uint8_t>(0, 0), 510 % 256);
}

TEST(ReduceBitsWhiteLevel, PlanarAndArgumentChecks)
{
    TestImage src(2, 1, 2, eUInt16, ePlanar, 0, 10);
    src.fill<std::uint16_t>({1023, 512, 4, 0});
    TestImage dst(2, 1, 2, eUInt8, ePlanar);
    ASSERT_EQ(ReduceBits(src.buf, dst.buf, nullptr), 0u);
    // 10-bit planes scale by 255 / 1023: 512 gives 127.6, truncated to 127, and 4 gives 0.99,
    // truncated to 0.
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{255, 127, 0, 0}));

    TestImage mono(2, 1, 1, eUInt16);
    TestImage rgb8(2, 1, 3, eUInt8);
    TestImage interleaved(2, 1, 2, eUInt8);
    TestImage one(2, 1, 1, eUInt8);
    TestImage shorts(2, 1, 2, eUInt16, ePlanar);
    TestImage tall(2, 2, 2, eUInt8, ePlanar);
    SxImageBuf none;
    // The first two calls have an unusable source, empty or 8-bit; the rest have a destination
    // that is empty, 16-bit, taller, of another channel count or interleaved against a planar
    // source, and share a second status.
    EXPECT_EQ(ReduceBits(none, dst.buf, nullptr), 0xA0004313u);
    EXPECT_EQ(ReduceBits(dst.buf, dst.buf, nullptr), 0xA0004313u);
    EXPECT_EQ(ReduceBits(src.buf, none, nullptr), 0xA0004314u);
    EXPECT_EQ(ReduceBits(src.buf, shorts.buf, nullptr), 0xA0004314u);
    EXPECT_EQ(ReduceBits(src.buf, tall.buf, nullptr), 0xA0004314u);
    EXPECT_EQ(ReduceBits(src.buf, one.buf, nullptr), 0xA0004314u);
    EXPECT_EQ(ReduceBits(src.buf, interleaved.buf, nullptr), 0xA0004314u);
    EXPECT_EQ(ReduceBits(mono.buf, rgb8.buf, nullptr), 0xA0004314u);
}

TEST(ReduceBitsChannel, ShiftsOneChannelIntoAnother)
{
    TestImage src(4, 1, 2, eUInt16, ePixel, 0, 12);
    src.fill<std::uint16_t>({4095, 1, 4094, 2, 16, 3, 15, 4});
    TestImage dst(4, 1, 3, eUInt8);
    dst.fill<std::uint8_t>({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // Logical channel 0 of the source into logical red (memory position 2) of BGR.
    ASSERT_EQ(ReduceBits(src.buf, 0, dst.buf, 0), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{1, 1, 255, 1, 1, 255, 1, 1, 1, 1, 1, 0}));
}

TEST(ReduceBitsChannel, PlanarAndArgumentChecks)
{
    TestImage src(2, 1, 2, eUInt16, ePlanar, 0, 9);
    src.fill<std::uint16_t>({0, 0, 511, 2});
    TestImage dst(2, 1, 3, eUInt8, ePlanar, 0, 4);
    ASSERT_EQ(ReduceBits(src.buf, 1, dst.buf, 2), 0u);
    // Depths 9 and 4 give a shift of 5: source channel 1's plane, 511 and 2, becomes 15 and 0 in
    // destination plane 2, the last two bytes.
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0, 0, 0, 0, 15, 0}));

    TestImage shorts(2, 1, 3, eUInt16, ePlanar);
    TestImage interleaved(2, 1, 3, eUInt8);
    SxImageBuf none;
    // Each faulty argument has its own status: the source, a source channel outside 0 .. 1, the
    // destination, and a destination channel outside 0 .. 2.
    EXPECT_EQ(ReduceBits(none, 0, dst.buf, 0), 0xA0004313u);
    EXPECT_EQ(ReduceBits(src.buf, 2, dst.buf, 0), 0xA0004314u);
    EXPECT_EQ(ReduceBits(src.buf, -1, dst.buf, 0), 0xA0004314u);
    EXPECT_EQ(ReduceBits(src.buf, 0, shorts.buf, 0), 0xA0004315u);
    EXPECT_EQ(ReduceBits(src.buf, 0, interleaved.buf, 0), 0xA0004315u);
    EXPECT_EQ(ReduceBits(src.buf, 0, none, 0), 0xA0004315u);
    EXPECT_EQ(ReduceBits(src.buf, 0, dst.buf, -1), 0xA0004316u);
    EXPECT_EQ(ReduceBits(src.buf, 0, dst.buf, 3), 0xA0004316u);
}
