/*
 * Checks the three alpha conversions between 3- and 4-channel images: ConvertRGBAToRGB for any
 * sample width, and the byte forms ConvertRGBA8ToRGB8 and ConvertRGB8ToRGBA8, each in a
 * whole-image and a rectangle form. TestImage builds each buffer, fill and FillCounting set its
 * samples, and samples, at and Bytes read them back, so every expectation is a plain list of
 * values or bytes. The tests cover how channelLayout moves bytes, bit-exact copies of wide types,
 * where a rectangle lands, which destination sizes each form accepts, and that each refusal leaves
 * the destination's bytes as they were.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/alpha.h"

#include <cmath>
#include <limits>

using namespace zv;
using zvtest::Bytes;
using zvtest::FillCounting;
using zvtest::Scribble;
using zvtest::TestImage;

TEST(ConvertRGB8ToRGBA8, CopiesMemoryOrderAndSetsAlpha)
{
    // Bytes 0, 1, 2 move in memory order whatever either image's channel layout says.
    for (int srcLayout : {1, 2})
        for (int dstLayout : {1, 2}) {
            SCOPED_TRACE(testing::Message() << srcLayout << " -> " << dstLayout);
            TestImage rgb(2, 2, 3, eUInt8, ePixel, 11);
            rgb.buf.channelLayout = srcLayout;
            rgb.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
            TestImage rgba(2, 2, 4, eUInt8, ePixel, 13);
            rgba.buf.channelLayout = dstLayout;
            ASSERT_EQ(ConvertRGB8ToRGBA8(rgb.buf, rgba.buf, 128), 0u);
            // The fill puts pixel p at 3p + 1 .. 3p + 3, so the expected list is those bytes with
            // 128, the alpha argument, after each triple; all four layout pairs share this one
            // expectation.
            EXPECT_EQ(rgba.samples<std::uint8_t>(),
                      (std::vector<std::uint8_t>{1, 2, 3, 128, 4, 5, 6, 128, 7, 8, 9, 128, 10, 11,
                                                 12, 128}));
        }
}

TEST(ConvertRGBA8ToRGB8, MovesByLogicalChannel)
{
    struct Case {
        int srcLayout, dstLayout;
        std::vector<std::uint8_t> expected;
    };
    // In this table layouts 0 and 1 order the channels alike and 2 reverses the first three
    // against 1, so only a mixed 1/2 pair swaps bytes 0 and 2; alpha bytes 4 and 8 are dropped in
    // every case.
    const Case cases[] = {
        {1, 1, {1, 2, 3, 5, 6, 7}},
        {2, 2, {1, 2, 3, 5, 6, 7}},
        {0, 1, {1, 2, 3, 5, 6, 7}},
        // Red lies at byte 2 of the source and at byte 0 of the destination.
        {1, 2, {3, 2, 1, 7, 6, 5}},
        {2, 1, {3, 2, 1, 7, 6, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcLayout << " -> " << c.dstLayout);
        TestImage rgba(2, 1, 4, eUInt8);
        rgba.buf.channelLayout = c.srcLayout;
        rgba.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8});
        TestImage rgb(2, 1, 3, eUInt8);
        rgb.buf.channelLayout = c.dstLayout;
        ASSERT_EQ(ConvertRGBA8ToRGB8(rgba.buf, rgb.buf), 0u);
        EXPECT_EQ(rgb.samples<std::uint8_t>(), c.expected);
        // The general form gives the same for bytes.
        TestImage general(2, 1, 3, eUInt8);
        general.buf.channelLayout = c.dstLayout;
        // The destination carries its own layout here too, so the general form must follow the
        // flag for 8-bit samples just as the byte form does.
        ASSERT_EQ(ConvertRGBAToRGB(rgba.buf, general.buf), 0u);
        EXPECT_EQ(general.samples<std::uint8_t>(), c.expected);
    }
}

// The first three samples of every pixel of a 4-channel image of T, bit for bit.
template <class T> void ExpectFirstThreeOfEveryPixel(ExImageDataType type)
{
    SCOPED_TRACE(type);
    TestImage rgba(3, 2, 4, type, ePixel, 200);
    Scribble(rgba.buf);
    TestImage rgb(3, 2, 3, type, ePixel, 150);
    rgb.buf.channelLayout = 1; // only bytes follow the flag
    ASSERT_EQ(ConvertRGBAToRGB(rgba.buf, rgb.buf), 0u);
    // memcmp compares raw bytes, so float and double samples pass only when bit-identical, and
    // signedness never matters.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(std::memcmp(zvtest::SampleAddress(rgb.buf, x, y, c),
                                      zvtest::SampleAddress(rgba.buf, x, y, c), sizeof(T)),
                          0);
}

TEST(ConvertRGBAToRGB, EveryWiderTypeCopiesChannelsInOrder)
{
    ExpectFirstThreeOfEveryPixel<std::uint16_t>(eUInt16);
    ExpectFirstThreeOfEveryPixel<std::int16_t>(eInt16);
    // eInt32 is read through std::uint32_t; only the width matters to a bytewise compare.
    ExpectFirstThreeOfEveryPixel<std::uint32_t>(eInt32);
    ExpectFirstThreeOfEveryPixel<float>(eFloat);
    ExpectFirstThreeOfEveryPixel<double>(eDouble);
    ExpectFirstThreeOfEveryPixel<std::int64_t>(eInt64);
    ExpectFirstThreeOfEveryPixel<std::uint64_t>(eUInt64);
}

TEST(ConvertRGBAToRGB, FloatNaNKeepsItsBits)
{
    const std::uint32_t quiet = 0x7FC01234u; // a NaN with a payload
    float nan;
    std::memcpy(&nan, &quiet, 4);
    TestImage rgba(1, 1, 4, eFloat);
    rgba.fill<float>({nan, -0.0f, std::numeric_limits<float>::infinity(), 1.5f});
    TestImage rgb(1, 1, 3, eFloat);
    ASSERT_EQ(ConvertRGBAToRGB(rgba.buf, rgb.buf), 0u);
    std::uint32_t bits[3];
    // NaN never equals itself, so the three floats are read back as integers; -0.0 and infinity
    // are checked as bits as well.
    std::memcpy(bits, rgb.buf.data, 12);
    EXPECT_EQ(bits[0], quiet);
    EXPECT_EQ(bits[1], 0x80000000u);
    EXPECT_EQ(bits[2], 0x7F800000u);
}

TEST(AlphaConversions, RectangleGoesToTheTopLeftCorner)
{
    // 4 x 4 source, samples counting; rectangle (1, 1, 2, 2) into a 3 x 3 destination whose
    // other pixels keep their bytes.
    TestImage rgba(4, 4, 4, eUInt16);
    FillCounting<std::uint16_t>(rgba);
    TestImage rgb(3, 3, 3, eUInt16, ePixel, 30);
    Scribble(rgb.buf);
    const TestImage& cref = rgb;
    // Pixel (2, 2) lies outside the 2 x 2 block the rectangle fills, so its scribbled value must
    // survive.
    const std::uint16_t keep = cref.at<std::uint16_t>(2, 2, 1);
    // Source pixel (1, 1), the rectangle's corner, lands at (0, 0) of the destination, not at (1,
    // 1).
    ASSERT_EQ(ConvertRGBAToRGB(rgba.buf, QRect(1, 1, 2, 2), rgb.buf), 0u);
    // Source pixel (x, y) holds 16y + 4x + 1 ... 16y + 4x + 4.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rgb.at<std::uint16_t>(x, y, c), 16 * (y + 1) + 4 * (x + 1) + c + 1);
    EXPECT_EQ(rgb.at<std::uint16_t>(2, 2, 1), keep);

    TestImage bytes(4, 4, 3, eUInt8);
    FillCounting<std::uint8_t>(bytes);
    TestImage bytesRgba(2, 2, 4, eUInt8);
    // FillCounting starts at 1, so sample s holds s + 1; in a 4-wide RGB image pixel (1, 1) starts
    // at sample 15, giving 16, 17, 18, then alpha 9, and pixel (1, 2) starts at sample 27, giving
    // 28, 29, 30.
    ASSERT_EQ(ConvertRGB8ToRGBA8(bytes.buf, QRect(1, 1, 2, 2), bytesRgba.buf, 9), 0u);
    EXPECT_EQ(
        bytesRgba.samples<std::uint8_t>(),
        (std::vector<std::uint8_t>{16, 17, 18, 9, 19, 20, 21, 9, 28, 29, 30, 9, 31, 32, 33, 9}));

    TestImage quad(4, 4, 4, eUInt8);
    FillCounting<std::uint8_t>(quad);
    TestImage quadRgb(2, 2, 3, eUInt8);
    // In a 4-wide RGBA image pixel (2, 2) starts at sample 40, so 41, 42, 43 are kept and 44 is
    // dropped; pixel (2, 3) starts at sample 56, giving 57, 58, 59.
    ASSERT_EQ(ConvertRGBA8ToRGB8(quad.buf, QRect(2, 2, 2, 2), quadRgb.buf), 0u);
    EXPECT_EQ(quadRgb.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{41, 42, 43, 45, 46, 47, 57, 58, 59, 61, 62, 63}));
}

TEST(AlphaConversions, WholeImageFormsTakeALargerDestinationExceptRgbaToRgb)
{
    TestImage rgba(2, 2, 4, eUInt8);
    FillCounting<std::uint8_t>(rgba);
    TestImage wide3(3, 3, 3, eUInt8);
    Scribble(wide3.buf);
    // The 2 x 2 result goes to the top-left corner of the 3 x 3 destination, stepping by the
    // destination's own stride: source pixel (1, 1) starts at sample 12, so its red, 13, appears
    // at (1, 1).
    ASSERT_EQ(ConvertRGBA8ToRGB8(rgba.buf, wide3.buf), 0u);
    EXPECT_EQ(wide3.at<std::uint8_t>(1, 1, 0), 13);
    // The general form refuses the same larger destination, with the status used for a rectangle
    // outside the source.
    EXPECT_EQ(ConvertRGBAToRGB(rgba.buf, wide3.buf), 0xA0004314u);

    TestImage rgb(2, 2, 3, eUInt8);
    FillCounting<std::uint8_t>(rgb);
    TestImage wide4(3, 2, 4, eUInt8);
    ASSERT_EQ(ConvertRGB8ToRGBA8(rgb.buf, wide4.buf, 1), 0u);
    // Source pixel (1, 1) holds 10, 11, 12, so channel 2 is 12; alpha 1 is written only inside the
    // 2 x 2 block.
    EXPECT_EQ(wide4.at<std::uint8_t>(1, 1, 2), 12);
    EXPECT_EQ(wide4.at<std::uint8_t>(2, 1, 3), 0); // outside the block
}

TEST(AlphaConversions, RefusalsLeaveTheDestinationUnchanged)
{
    TestImage rgba(4, 4, 4, eUInt8), rgb(4, 4, 3, eUInt8);
    TestImage rgba16(4, 4, 4, eUInt16), rgb16(4, 4, 3, eUInt16);
    TestImage int8Rgba(4, 4, 4, eInt8), planarRgb(4, 4, 3, eUInt8, ePlanar);
    TestImage planarRgba(4, 4, 4, eUInt8, ePlanar), planarRgbDst(4, 4, 3, eUInt8, ePlanar);
    TestImage complexRgba(2, 2, 4, eComplex), complexRgb(2, 2, 3, eComplex);
    TestImage narrowRgb(3, 4, 3, eUInt8), narrowRgba(3, 4, 4, eUInt8);
    TestImage wideRgb16(5, 4, 3, eUInt16);
    SxImageBuf none;
    const QRect whole(0, 0, 4, 4);

    enum Op { RgbaToRgb, Rgba8ToRgb8, Rgb8ToRgba8 };
    struct Case {
        const char* name;
        Op op;
        bool rectForm;
        const SxImageBuf& src;
        QRect rect;
        SxImageBuf& dst;
        unsigned int status;
    };
    // Whole-image forms report a destination that is narrower, wider, of another type or planar
    // with the same status as a rectangle outside the source, while the rectangle forms report
    // those destination faults with the status of a missing destination; complex samples give
    // eStatusUnsupported.
    const Case cases[] = {
        {"no source", RgbaToRgb, true, none, whole, rgb.buf, 0xA0004313u},
        {"3-channel source", RgbaToRgb, false, rgb.buf, whole, rgb.buf, 0xA0004313u},
        {"planar source", RgbaToRgb, true, planarRgba.buf, whole, rgb.buf, 0xA0004313u},
        {"one beyond the right", RgbaToRgb, true, rgba.buf, QRect(1, 0, 4, 4), rgb.buf,
         0xA0004314u},
        {"one beyond the bottom", Rgba8ToRgb8, true, rgba.buf, QRect(0, 1, 4, 4), rgb.buf,
         0xA0004314u},
        {"width 0 and height 5", Rgb8ToRgba8, true, rgb.buf, QRect(0, 0, 0, 5), rgba.buf,
         0xA0004314u},
        {"width 0 and height 2", RgbaToRgb, true, rgba.buf, QRect(1, 1, 0, 2), rgb.buf,
         0xA0004314u},
        {"no destination", RgbaToRgb, true, rgba.buf, whole, none, 0xA0004315u},
        {"destination one narrower (rectangle)", Rgba8ToRgb8, true, rgba.buf, whole, narrowRgb.buf,
         0xA0004315u},
        {"destination one narrower (whole)", Rgba8ToRgb8, false, rgba.buf, whole, narrowRgb.buf,
         0xA0004314u},
        {"destination one narrower (rectangle, add)", Rgb8ToRgba8, true, rgb.buf, whole,
         narrowRgba.buf, 0xA0004315u},
        {"destination one narrower (whole, add)", Rgb8ToRgba8, false, rgb.buf, whole,
         narrowRgba.buf, 0xA0004314u},
        {"destination one wider (whole, general)", RgbaToRgb, false, rgba16.buf, whole,
         wideRgb16.buf, 0xA0004314u},
        {"other type (rectangle)", RgbaToRgb, true, rgba16.buf, whole, rgb.buf, 0xA0004315u},
        {"other type (whole)", RgbaToRgb, false, rgba16.buf, whole, rgb.buf, 0xA0004314u},
        {"planar destination", RgbaToRgb, false, rgba.buf, whole, planarRgbDst.buf, 0xA0004314u},
        {"complex samples", RgbaToRgb, false, complexRgba.buf, whole, complexRgb.buf,
         eStatusUnsupported},
        {"int8 to the uint8 form", Rgba8ToRgb8, false, int8Rgba.buf, whole, rgb.buf, 0xA0004313u},
        {"uint16 to the uint8 form", Rgba8ToRgb8, true, rgba16.buf, whole, rgb16.buf, 0xA0004313u},
        {"uint16 destination of the uint8 form", Rgba8ToRgb8, true, rgba.buf, whole, rgb16.buf,
         0xA0004315u},
        {"planar source of the adding form", Rgb8ToRgba8, false, planarRgb.buf, whole, rgba.buf,
         0xA0004313u},
        {"3-channel destination of the adding form", Rgb8ToRgba8, true, rgb.buf, whole, rgb.buf,
         0xA0004315u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scribbling first makes any write visible, so equal Bytes before and after prove that a
        // refused call wrote nothing, also where source and destination are the same buffer.
        Scribble(c.dst);
        const std::vector<unsigned char> before = Bytes(c.dst);
        unsigned int status = 0;
        switch (c.op) {
        case RgbaToRgb:
            status = c.rectForm ? ConvertRGBAToRGB(c.src, c.rect, c.dst)
                                : ConvertRGBAToRGB(c.src, c.dst);
            break;
        case Rgba8ToRgb8:
            status = c.rectForm ? ConvertRGBA8ToRGB8(c.src, c.rect, c.dst)
                                : ConvertRGBA8ToRGB8(c.src, c.dst);
            break;
        case Rgb8ToRgba8:
            status = c.rectForm ? ConvertRGB8ToRGBA8(c.src, c.rect, c.dst, 7)
                                : ConvertRGB8ToRGBA8(c.src, c.dst, 7);
            break;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(Bytes(c.dst), before);
    }
}

TEST(AlphaConversions, NullRectangleConvertsNothingWhereverItLies)
{
    TestImage rgba(4, 4, 4, eUInt8);
    TestImage rgb(4, 4, 3, eUInt8);
    TestImage complexRgba(2, 2, 4, eComplex), complexRgb(2, 2, 3, eComplex);
    Scribble(rgb.buf);
    const std::vector<unsigned char> before = Bytes(rgb.buf);
    // A rectangle of zero width and height is accepted wherever it lies, even far outside the
    // image, and converts nothing; the complex type is refused all the same.
    for (const QRect& rect : {QRect(0, 0, 0, 0), QRect(100, -50, 0, 0)}) {
        EXPECT_EQ(ConvertRGBAToRGB(rgba.buf, rect, rgb.buf), 0u);
        EXPECT_EQ(ConvertRGBA8ToRGB8(rgba.buf, rect, rgb.buf), 0u);
        EXPECT_EQ(ConvertRGB8ToRGBA8(rgb.buf, rect, rgba.buf, 3), 0u);
        // The type is still refused.
        EXPECT_EQ(ConvertRGBAToRGB(complexRgba.buf, rect, complexRgb.buf), eStatusUnsupported);
    }
    EXPECT_EQ(Bytes(rgb.buf), before);
    // rgba was built without a fill and served as the adding form's destination, so all-zero bytes
    // show that form wrote nothing.
    EXPECT_EQ(Bytes(rgba.buf), std::vector<unsigned char>(rgba.buf.dataSize, 0));
}
