/*
 * Tests mask building and mask logic. BinaryMask and Binarize turn an image into a one-channel
 * 8-bit mask. And, Or and Xor combine two same-shaped images in place into the second, with an
 * optional QVariant value. MaskImage clears image pixels where the mask is zero, and
 * SetValueMasked writes a value through a mask placed at an offset. The cases fix truncation of
 * values to the sample type, the handling of signed zero and NaN, and the return code of each
 * refused argument.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/masks/binarymask.h"

#include <cmath>
#include <limits>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;

// The fill gives pixels (0,0,0), (0,0,5), (9,0,0), (0,0,0), (1,1,1) and (0,0,0), so only the
// second, third and fifth differ from 0. The prefilled 7s show that every mask pixel is
// overwritten.
TEST(BinaryMask, InterleavedMarksPixelsWithAnyChannelDifferentFromTheValue)
{
    TestImage rgb(3, 2, 3, eUInt8);
    rgb.fill<std::uint8_t>({0, 0, 0, 0, 0, 5, 9, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0});
    TestImage mask(3, 2, 1, eUInt8);
    FillMask(mask, {7, 7, 7, 7, 7, 7});
    ASSERT_EQ(BinaryMask(rgb.buf, mask.buf, 0), 0u);
    EXPECT_EQ(mask.samples<std::uint8_t>(), (Bytes{0, 1, 1, 0, 1, 0}));

    // Compared by the low 8 bits: 256 behaves as 0.
    ASSERT_EQ(BinaryMask(rgb.buf, mask.buf, 256), 0u);
    EXPECT_EQ(mask.samples<std::uint8_t>(), (Bytes{0, 1, 1, 0, 1, 0}));

    TestImage words(2, 1, 3, eUInt16);
    words.fill<std::uint16_t>({0, 0, 4, 0, 0, 0});
    TestImage wordMask(2, 1, 1, eUInt8);
    // Pixel 0 holds 4 in its last word and pixel 1 holds only zeros.
    ASSERT_EQ(BinaryMask(words.buf, wordMask.buf, 0), 0u);
    EXPECT_EQ(wordMask.samples<std::uint8_t>(), (Bytes{1, 0}));

    TestImage big(2, 1, 1, eInt64);
    big.fill<std::int64_t>({0xFFFFFFFFll, -1});
    TestImage bigMask(2, 1, 1, eUInt8);
    // 0xFFFFFFFF matches the first sample, while -1 as 64 bits differs from the zero-extended
    // value, so only the second pixel is marked.
    ASSERT_EQ(BinaryMask(big.buf, bigMask.buf, 0xFFFFFFFFu), 0u); // zero-extended
    EXPECT_EQ(bigMask.samples<std::uint8_t>(), (Bytes{0, 1}));
}

// The planes hold 0, 3, 0 and 0, 0, -1. Pixel 0 matches 0 in both planes yet keeps the 1 it was
// given, so the planar path only adds marks.
TEST(BinaryMask, PlanarOnlySetsOnes)
{
    TestImage img(3, 1, 2, eInt16, ePlanar);
    img.fill<std::int16_t>({0, 3, 0, 0, 0, -1});
    TestImage mask(3, 1, 1, eUInt8);
    FillMask(mask, {1, 0, 0});
    ASSERT_EQ(BinaryMask(img.buf, mask.buf, 0), 0u);
    EXPECT_EQ(mask.samples<std::uint8_t>(), (Bytes{1, 1, 1}));
    FillMask(mask, {0, 0, 0});
    // Against 0xFFFF every pixel has a plane differing from -1; pixel 2 differs in its first
    // plane. So all three become 1.
    ASSERT_EQ(BinaryMask(img.buf, mask.buf, 0xFFFF), 0u); // -1 as 16 bits
    EXPECT_EQ(mask.samples<std::uint8_t>(), (Bytes{1, 1, 1}));
}

// -0.0 counts as zero and NaN as non-zero, so only the last two samples get 200.
TEST(Binarize, NonZeroSamplesGetTheValue)
{
    TestImage img(4, 1, 1, eDouble);
    img.fill<double>({0.0, -0.0, std::nan(""), -2.5});
    TestImage mask(4, 1, 1, eUInt8);
    ASSERT_EQ(Binarize(img.buf, mask.buf, 200), 0u);
    EXPECT_EQ(mask.samples<std::uint8_t>(), (Bytes{0, 0, 200, 200}));

    TestImage ints(3, 1, 1, eInt32, ePlanar);
    ints.fill<std::int32_t>({0, -7, 65536});
    ASSERT_EQ(Binarize(ints.buf, mask.buf, 1), 0xA0004314u); // width differs
    TestImage mask3(3, 1, 1, eUInt8);
    ASSERT_EQ(Binarize(ints.buf, mask3.buf, 1), 0u);
    EXPECT_EQ(mask3.samples<std::uint8_t>(), (Bytes{0, 1, 1}));
}

TEST(MaskLogic, AndOrXorRules)
{
    TestImage a(4, 1, 1, eUInt8);
    a.fill<std::uint8_t>({0, 0, 5, 5});
    TestImage b(4, 1, 1, eUInt8);
    // Resets the second operand before each run, since the operation writes into it, and returns
    // the result.
    const auto run = [&](unsigned int (*op)(const SxImageBuf&, SxImageBuf&, const QVariant*),
                         const QVariant* v) {
        b.fill<std::uint8_t>({0, 7, 0, 7});
        EXPECT_EQ(op(a.buf, b.buf, v), 0u);
        return b.samples<std::uint8_t>();
    };
    const QVariant v300(300);
    // Without a value, And and Or write 1 wherever their rule holds.
    EXPECT_EQ(run(And, nullptr), (Bytes{0, 0, 0, 1}));
    EXPECT_EQ(run(Or, nullptr), (Bytes{0, 1, 1, 1}));
    // 300 stored in a byte becomes 300 - 256 = 44.
    EXPECT_EQ(run(And, &v300), (Bytes{0, 0, 0, 44}));
    EXPECT_EQ(run(Or, &v300), (Bytes{0, 44, 44, 44}));
    const QVariant v9(9);
    EXPECT_EQ(run(Xor, &v9), (Bytes{0, 9, 9, 0}));
    // Without a value, Xor keeps the sample of the one non-zero operand: 7 from b, 5 from a.
    EXPECT_EQ(run(Xor, nullptr), (Bytes{0, 7, 5, 0}));
    const QVariant text(QStringLiteral("no number"));
    // A text value yields all zeros, even where the Or rule holds.
    EXPECT_EQ(run(Or, &text), (Bytes{0, 0, 0, 0}));
}

// Per element: both zero gives +0.0, only b set keeps 3, only a set keeps its NaN, and both set
// gives 0.
TEST(MaskLogic, XorOnFloatsTreatsNegativeZeroAsZeroAndNanAsSet)
{
    TestImage a(4, 1, 1, eFloat);
    a.fill<float>({0.0f, -0.0f, std::nanf(""), 2.0f});
    TestImage b(4, 1, 1, eFloat);
    b.fill<float>({-0.0f, 3.0f, 0.0f, 1.0f});
    ASSERT_EQ(Xor(a.buf, b.buf, nullptr), 0u);
    const std::vector<float> r = b.samples<float>();
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_FALSE(std::signbit(r[0])); // -0.0 becomes +0.0
    EXPECT_EQ(r[1], 3.0f);
    EXPECT_TRUE(std::isnan(r[2]));
    EXPECT_EQ(r[3], 0.0f);

    b.fill<float>({0.0f, 3.0f, 0.0f, 1.0f});
    const QVariant v(0.25);
    ASSERT_EQ(Xor(a.buf, b.buf, &v), 0u);
    EXPECT_EQ(b.samples<float>(), (std::vector<float>{0.0f, 0.25f, 0.25f, 0.0f}));
}

TEST(MaskLogic, ArgumentCodes)
{
    TestImage a(2, 2, 1, eUInt16);
    TestImage b(2, 2, 1, eUInt16);
    TestImage rgb(2, 2, 3, eUInt16);
    // Copies of b's description, each changed in one field, to hit the second-operand mismatch
    // code.
    SxImageBuf grid = quiltest::ImageInfo(b.buf).bayerGrid(eGRBG);
    SxImageBuf layout = quiltest::ImageInfo(b.buf).channelLayout(0);
    SxImageBuf depth = quiltest::ImageInfo(b.buf).colorBitDepth(12);
    SxImageBuf fa = a.buf, fb = b.buf;
    fa.dataType = fb.dataType = eFloat;
    SxImageBuf ca = a.buf, cb = b.buf;
    ca.dataType = cb.dataType = eComplex;
    // The same codes hold for all three operations. They cover a multi-channel first operand, a
    // second operand differing in channels, grid, layout or depth, and complex samples.
    for (auto op : {And, Or, Xor}) {
        EXPECT_EQ(op(rgb.buf, b.buf, nullptr), 0xA0004313u);
        EXPECT_EQ(op(a.buf, rgb.buf, nullptr), 0xA0004314u);
        EXPECT_EQ(op(a.buf, grid, nullptr), 0xA0004314u);
        EXPECT_EQ(op(a.buf, layout, nullptr), 0xA0004314u);
        EXPECT_EQ(op(a.buf, depth, nullptr), 0xA0004314u);
        EXPECT_EQ(op(ca, cb, nullptr), 0xA000430Cu);
    }
    EXPECT_EQ(And(fa, fb, nullptr), 0xA000430Cu);
    EXPECT_EQ(Or(fa, fb, nullptr), 0xA000430Cu);
    // Of the three operations, only Xor accepts float operands.
    EXPECT_EQ(Xor(fa, fb, nullptr), 0u);

    TestImage mask(2, 2, 1, eUInt8);
    const SxImageBuf floatImg = quiltest::ImageInfo(a.buf).dataType(eDouble);
    SxImageBuf wordMask = quiltest::ImageInfo(mask.buf).dataType(eUInt16);
    const SxImageBuf packed = quiltest::ImageInfo(rgb.buf).packing(ExPixelPacking(2));
    // BinaryMask refuses a floating-point image and a mask that is not 8-bit. Binarize refuses a
    // multi-channel image.
    EXPECT_EQ(BinaryMask(floatImg, mask.buf, 0), 0xA0004313u);
    EXPECT_EQ(BinaryMask(a.buf, wordMask, 0), 0xA0004314u);
    EXPECT_EQ(BinaryMask(packed, mask.buf, 0), 0xA000430Cu);
    EXPECT_EQ(Binarize(rgb.buf, mask.buf, 1), 0xA0004313u);
    EXPECT_EQ(Binarize(a.buf, wordMask, 1), 0xA0004314u);
    EXPECT_EQ(Binarize(ca, mask.buf, 1), 0xA000430Cu);
}

// The mask is 1, 0, 0, 3: any non-zero value keeps the pixel, so pixels 1 and 2 lose all three
// channels.
TEST(MaskImage, ClearsEveryChannelOutsideTheMask)
{
    TestImage img(2, 2, 3, eFloat);
    img.fill<float>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TestImage mask(2, 2, 1, eUInt8);
    FillMask(mask, {1, 0, 0, 3});
    ASSERT_EQ(MaskImage(img.buf, mask.buf), 0u);
    EXPECT_EQ(img.samples<float>(), (std::vector<float>{1, 2, 3, 0, 0, 0, 0, 0, 0, 10, 11, 12}));

    SxImageBuf complex = quiltest::ImageInfo(img.buf).dataType(eComplex);
    FillMask(mask, {0, 0, 0, 0});
    // The refused call leaves the first sample at 1, so nothing was cleared.
    EXPECT_EQ(MaskImage(complex, mask.buf), 0xA0000000u);
    EXPECT_EQ(img.at<float>(0, 0, 0), 1.0f);
    const SxImageBuf tall = quiltest::ImageInfo(mask.buf).height(3);
    EXPECT_EQ(MaskImage(img.buf, tall), 0xA0004314u);
}

TEST(SetValueMasked, WritesUnderThePlacedMaskWithinTheEdges)
{
    // Placed at (2, 1), the mask covers image pixels (2,1), (3,1), (2,2) and (3,2). The zero at
    // (3,1) is skipped, and 258 keeps its low byte, 2, at indices 6, 10 and 11.
    TestImage img(4, 3, 1, eUInt8);
    TestImage mask(2, 2, 1, eUInt8);
    FillMask(mask, {1, 0, 1, 1});
    ASSERT_EQ(SetValueMasked(img.buf, mask.buf, QPoint(2, 1), QVariant(258)), 0u);
    EXPECT_EQ(img.samples<std::uint8_t>(), (Bytes{0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2, 2}));
    // These placements would reach x = 4, y = 3 or x = -1, outside the 4 x 3 image, and are
    // refused.
    EXPECT_EQ(SetValueMasked(img.buf, mask.buf, QPoint(3, 1), QVariant(1)), 0xA0004315u);
    EXPECT_EQ(SetValueMasked(img.buf, mask.buf, QPoint(2, 2), QVariant(1)), 0xA0004315u);
    EXPECT_EQ(SetValueMasked(img.buf, mask.buf, QPoint(-1, 0), QVariant(1)), 0xA0004315u);

    TestImage d(2, 1, 1, eDouble);
    TestImage one(1, 1, 1, eUInt8);
    FillMask(one, {1});
    // The string value is converted to the double 1.5 for the single sample under the one-pixel
    // mask.
    ASSERT_EQ(SetValueMasked(d.buf, one.buf, QPoint(1, 0), QVariant(QStringLiteral("1.5"))), 0u);
    EXPECT_EQ(d.samples<double>(), (std::vector<double>{0.0, 1.5}));

    TestImage rgb(2, 2, 3, eUInt8);
    // A three-channel image is refused, and so is a complex one.
    EXPECT_EQ(SetValueMasked(rgb.buf, mask.buf, QPoint(0, 0), QVariant(1)), 0xA0004313u);
    SxImageBuf complex = quiltest::ImageInfo(d.buf).dataType(eComplex);
    EXPECT_EQ(SetValueMasked(complex, one.buf, QPoint(0, 0), QVariant(1)), 0xA0000000u);
}
