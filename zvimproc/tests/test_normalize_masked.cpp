/*
 * Tests the mask-driven and integer normalisations ConvertDoubleToUMasked, ConvertFloatToU8 (with
 * and without a mask) and ConvertI32ToU, each of which maps a measured range linearly onto the
 * destination's levels with truncation. In the masked form only selected pixels decide the range
 * and are written; unselected pixels get 0, and with nothing selected nothing is written.
 * Infinities take the top or bottom level without widening the range. Signed destinations receive
 * the unsigned bit patterns, and the depth sets the top level except for ConvertFloatToU8. The
 * cases also fix which three-channel destinations reverse the channels, the single range of a
 * mosaic int32 image, and the return codes for bad arguments.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/normalisation/normalize_masked.h"

#include <cmath>
#include <limits>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;

// -1 to 1 maps onto 0 to 255, so 0 gives 255/2 = 127.5, truncated to 127.
TEST(ConvertMasked, WorkedExamples)
{
    TestImage f(3, 1, 1, eFloat);
    f.fill<float>({-1, 0, 1});
    TestImage u8(3, 1, 1, eUInt8);
    float flo = 0, fhi = 0;
    ASSERT_EQ(ConvertFloatToU8(f.buf, u8.buf, eNormalizePerChannel, &flo, &fhi), 0u);
    EXPECT_EQ(u8.samples<std::uint8_t>(), (Bytes{0, 127, 255}));
    EXPECT_EQ(flo, -1.0f);
    EXPECT_EQ(fhi, 1.0f);

    TestImage i(3, 1, 1, eInt32);
    i.fill<std::int32_t>({-1000, 0, 1000});
    TestImage u16(3, 1, 1, eUInt16);
    // The same halfway truncation applies for uint16: 65535/2 becomes 32767.
    ASSERT_EQ(ConvertI32ToU(i.buf, u16.buf, eNormalizePerChannel, nullptr, nullptr), 0u);
    EXPECT_EQ(u16.samples<std::uint16_t>(), (std::vector<std::uint16_t>{0, 32767, 65535}));

    // The full int32 range: every difference is taken in full.
    i.fill<std::int32_t>(
        {std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max()});
    int lo = 0, hi = 0;
    // The span from int32 min to int32 max is 4294967295, which does not fit in int32, yet 0 still
    // lands at 127 and both limits are reported exactly.
    ASSERT_EQ(ConvertI32ToU(i.buf, u8.buf, eNormalizeJoint, &lo, &hi), 0u);
    EXPECT_EQ(u8.samples<std::uint8_t>(), (Bytes{0, 127, 255}));
    EXPECT_EQ(lo, std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(hi, std::numeric_limits<std::int32_t>::max());
}

TEST(ConvertMasked, GainPlanesThroughTheCalculationMask)
{
    // Two planar gain planes; the mask selects the left column only.
    TestImage gains(2, 2, 2, eDouble, ePlanar);
    // Plane 0 holds {0.5, 99, 1.5, -99} and plane 1 holds {10, 99, 30, 99}. The mask keeps slots 0
    // and 2, so the 99 and -99 values never touch the ranges.
    gains.fill<double>({0.5, 99, 1.5, -99, 10, 99, 30, 99});
    TestImage mask(2, 2, 1, eUInt8);
    FillMask(mask, {1, 0, 1, 0});
    TestImage out(2, 2, 2, eUInt8, ePlanar);
    double lo[4] = {-1, -1, -1, -1}, hi[4] = {-1, -1, -1, -1};
    ASSERT_EQ(ConvertDoubleToUMasked(gains.buf, mask.buf, out.buf, eNormalizePerChannel, lo, hi),
              0u);
    // Plane 0 spans 0.5 to 1.5 and plane 1 spans 10 to 30. Unselected pixels are written as 0, not
    // left alone.
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 0, 255, 0, 0, 0, 255, 0}));
    // Only one entry per plane is written, so entries 2 and 3 keep their -1 seed.
    EXPECT_EQ(std::vector<double>(lo, lo + 4), (std::vector<double>{0.5, 10, -1, -1}));
    EXPECT_EQ(std::vector<double>(hi, hi + 4), (std::vector<double>{1.5, 30, -1, -1}));

    ASSERT_EQ(ConvertDoubleToUMasked(gains.buf, mask.buf, out.buf, eNormalizeJoint, lo, hi), 0u);
    // Joint range [0.5, 30]: 255 / 29.5 per unit; 1.5 -> 8.64, 10 -> 82.1.
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 0, 8, 0, 82, 0, 255, 0}));
    EXPECT_EQ(lo[0], 0.5);
    EXPECT_EQ(lo[1], 0.5);
    EXPECT_EQ(hi[0], 30.0);
    EXPECT_EQ(hi[1], 30.0);
}

TEST(ConvertMasked, InfiniteGainOfALonePixelTakesTheTopLevel)
{
    const double inf = std::numeric_limits<double>::infinity();
    TestImage gains(4, 1, 1, eDouble);
    // The finite range is 0 to 4, so hi reports 4. +infinity joins 4 at 255 and -infinity joins 0
    // at 0.
    gains.fill<double>({0, inf, 4, -inf});
    TestImage mask(4, 1, 1, eUInt8);
    FillMask(mask, {1, 1, 1, 1});
    TestImage out(4, 1, 1, eUInt8);
    double lo = 0, hi = 0;
    ASSERT_EQ(ConvertDoubleToUMasked(gains.buf, mask.buf, out.buf, eNormalizePerChannel, &lo, &hi),
              0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 255, 255, 0}));
    EXPECT_EQ(hi, 4.0);

    // Only infinite and NaN gains selected: 0 or the top level, nothing undefined.
    gains.fill<double>({inf, std::nan(""), -inf, 1});
    // The last pixel is unselected. The selected ones have no finite value, so they get 255 for
    // +infinity and 0 for NaN and -infinity.
    FillMask(mask, {1, 1, 1, 0});
    ASSERT_EQ(ConvertDoubleToUMasked(gains.buf, mask.buf, out.buf, eNormalizePerChannel, &lo, &hi),
              0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{255, 0, 0, 0}));

    // A lone pixel's infinite gain among equal finite gains still takes the top level.
    gains.fill<double>({3, inf, 3, 3});
    FillMask(mask, {1, 1, 1, 1});
    ASSERT_EQ(ConvertDoubleToUMasked(gains.buf, mask.buf, out.buf, eNormalizePerChannel, &lo, &hi),
              0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 255, 0, 0}));

    TestImage f(3, 1, 1, eFloat);
    // Float follows the same rule: the range is 2 to 6, and the leading infinity gives 255.
    f.fill<float>({INFINITY, 2, 6});
    TestImage f8(3, 1, 1, eUInt8);
    float flo = 0, fhi = 0;
    ASSERT_EQ(ConvertFloatToU8(f.buf, f8.buf, eNormalizePerChannel, &flo, &fhi), 0u);
    EXPECT_EQ(f8.samples<std::uint8_t>(), (Bytes{255, 0, 255}));
}

TEST(ConvertMasked, NoSelectedPixelWritesNothingAndReportsTheInitialRange)
{
    TestImage gains(2, 1, 1, eDouble);
    gains.fill<double>({1, 2});
    TestImage mask(2, 1, 1, eUInt8);
    TestImage out(2, 1, 1, eUInt8);
    // The mask is never filled, so no pixel is selected. The 7s show the destination is left
    // untouched, and lo and hi keep their starting extremes.
    out.fill<std::uint8_t>({7, 7});
    double lo = 0, hi = 0;
    ASSERT_EQ(ConvertDoubleToUMasked(gains.buf, mask.buf, out.buf, eNormalizeJoint, &lo, &hi), 0u);
    EXPECT_EQ(lo, std::numeric_limits<double>::max());
    EXPECT_EQ(hi, -std::numeric_limits<double>::max());
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{7, 7}));
}

TEST(ConvertMasked, SignedDestinationsGetTheSameBitPatterns)
{
    TestImage src(3, 1, 1, eDouble);
    src.fill<double>({0, 0.5, 1});
    TestImage mask(3, 1, 1, eUInt8);
    FillMask(mask, {1, 1, 1});
    TestImage s8(3, 1, 1, eInt8);
    ASSERT_EQ(
        ConvertDoubleToUMasked(src.buf, mask.buf, s8.buf, eNormalizePerChannel, nullptr, nullptr),
        0u);
    // 0.5 gives 127. 1.0 gives level 255, which an int8 reads as -1.
    EXPECT_EQ(s8.samples<std::int8_t>(), (std::vector<std::int8_t>{0, 127, -1}));
    // With a 12-bit depth the levels run to 4095, which int16 holds as a positive value.
    TestImage s16(3, 1, 1, eInt16, ePixel, 0, 12);
    ASSERT_EQ(
        ConvertDoubleToUMasked(src.buf, mask.buf, s16.buf, eNormalizePerChannel, nullptr, nullptr),
        0u);
    EXPECT_EQ(s16.samples<std::int16_t>(), (std::vector<std::int16_t>{0, 2047, 4095}));
}

TEST(ConvertMasked, ChannelPlacementOfThreeChannelResults)
{
    // Channel k holds k + 1 at the first pixel and 0 at the second.
    TestImage f(2, 1, 3, eFloat);
    f.fill<float>({1, 2, 3, 0, 0, 0});
    // The 6-bit depth does not lower ConvertFloatToU8's levels. The joint range 0 to 3 gives 85
    // per unit, and the results are reversed across channels.
    TestImage out(2, 1, 3, eUInt8, ePixel, 0, 6);
    float lo[3], hi[3];
    ASSERT_EQ(ConvertFloatToU8(f.buf, out.buf, eNormalizeJoint, lo, hi), 0u);
    // Levels 0..255 whatever the depth; channel 0 lands in byte 2.
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{255, 170, 85, 0, 0, 0}));

    TestImage four(1, 1, 4, eFloat);
    four.fill<float>({1, 2, 3, 4});
    TestImage mask1(1, 1, 1, eUInt8);
    FillMask(mask1, {1});
    TestImage out4(1, 1, 4, eUInt8);
    float lo4[4], hi4[4];
    // Only hi4 is preset; the call writes both arrays. This overload takes the mask as its second
    // argument.
    std::fill(hi4, hi4 + 4, 0.0f);
    ASSERT_EQ(ConvertFloatToU8(four.buf, mask1.buf, out4.buf, eNormalizeJoint, lo4, hi4), 0u);
    // One pixel in a joint range [1, 4]: 85 per unit, in memory order.
    EXPECT_EQ(out4.samples<std::uint8_t>(), (Bytes{0, 85, 170, 255}));

    // The logical placement reverses an 8-bit destination of layout 1, not a 16-bit one.
    TestImage d(2, 1, 3, eDouble);
    d.fill<double>({1, 2, 3, 0, 0, 0});
    TestImage mask2(2, 1, 1, eUInt8);
    FillMask(mask2, {1, 1});
    TestImage b8(2, 1, 3, eUInt8);
    ASSERT_EQ(
        ConvertDoubleToUMasked(d.buf, mask2.buf, b8.buf, eNormalizePerChannel, nullptr, nullptr),
        0u);
    EXPECT_EQ(b8.samples<std::uint8_t>(), (Bytes{255, 255, 255, 0, 0, 0}));
    // With a 4 in channel 2, joint mode gives 63, 127 and 255 for channels 0 to 2, stored reversed
    // in the 8-bit destination.
    d.fill<double>({1, 2, 4, 0, 0, 0});
    ASSERT_EQ(ConvertDoubleToUMasked(d.buf, mask2.buf, b8.buf, eNormalizeJoint, nullptr, nullptr),
              0u);
    EXPECT_EQ(b8.samples<std::uint8_t>(), (Bytes{255, 127, 63, 0, 0, 0}));
    // The 16-bit destination with an 8-bit depth gets top level 255 and keeps memory order.
    TestImage w16(2, 1, 3, eUInt16, ePixel, 0, 8);
    ASSERT_EQ(ConvertDoubleToUMasked(d.buf, mask2.buf, w16.buf, eNormalizeJoint, nullptr, nullptr),
              0u);
    EXPECT_EQ(w16.samples<std::uint16_t>(), (std::vector<std::uint16_t>{63, 127, 255, 0, 0, 0}));

    TestImage i(2, 1, 3, eInt32);
    i.fill<std::int32_t>({1, 2, 4, 0, 0, 0});
    // ConvertI32ToU places three channels into an 8-bit destination reversed, the same way.
    ASSERT_EQ(ConvertI32ToU(i.buf, b8.buf, eNormalizeJoint, nullptr, nullptr), 0u);
    EXPECT_EQ(b8.samples<std::uint8_t>(), (Bytes{255, 127, 63, 0, 0, 0}));
}

TEST(ConvertMasked, MosaicInt32TakesOneRangeOverTheWholeImage)
{
    TestImage i(2, 2, 1, eInt32);
    // Under RGGB the int32 form still takes one range, 0 to 30, so the scale is 8.5 per unit and
    // the samples give 0, 85, 170 and 255.
    i.fill<std::int32_t>({0, 10, 20, 30});
    i.buf.bayerGrid = eRGGB;
    TestImage out(2, 2, 1, eUInt8);
    int lo = -1, hi = -1;
    ASSERT_EQ(ConvertI32ToU(i.buf, out.buf, eNormalizePerChannel, &lo, &hi), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 85, 170, 255}));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 30);

    // A packing refused last: the ranges are written, the destination is not.
    i.buf.packing = ExPixelPacking(3);
    out.buf.packing = ExPixelPacking(3);
    out.fill<std::uint8_t>({9, 9, 9, 9});
    lo = hi = -1;
    EXPECT_EQ(ConvertI32ToU(i.buf, out.buf, eNormalizePerChannel, &lo, &hi), 0xA000430Cu);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 30);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{9, 9, 9, 9}));
}

TEST(ConvertMasked, ArgumentCodes)
{
    TestImage d(2, 2, 2, eDouble);
    TestImage dp(2, 2, 2, eDouble, ePlanar);
    TestImage f(2, 2, 1, eFloat);
    TestImage i(2, 2, 1, eInt32);
    TestImage rgbI(2, 2, 3, eInt32);
    TestImage mask(2, 2, 1, eUInt8);
    TestImage wideMask(3, 2, 1, eUInt8);
    TestImage mask2(2, 2, 2, eUInt8);
    TestImage mask2p(2, 2, 2, eUInt8, ePlanar);
    TestImage u8(2, 2, 2, eUInt8);
    TestImage u8p(2, 2, 2, eUInt8, ePlanar);
    TestImage u8mono(2, 2, 1, eUInt8);
    TestImage u8rgb(2, 2, 3, eUInt8);
    TestImage s16mono(2, 2, 1, eInt16);
    TestImage u32(2, 2, 2, eUInt32);
    TestImage u32mono(2, 2, 1, eUInt32);
    TestImage fmono(2, 2, 1, eFloat);
    SxImageBuf complexOut = quiltest::ImageInfo(u8.buf).dataType(eComplex);
    const SxImageBuf wordMask = quiltest::ImageInfo(mask.buf).dataType(eUInt16);
    const SxImageBuf gridRgb = quiltest::ImageInfo(rgbI.buf).bayerGrid(eBGGR);
    // Wraps each ConvertDoubleToUMasked case as a deferred call, casting the integer so that type
    // 2 can be passed.
    const auto dm = [](const SxImageBuf& s, const SxImageBuf& m, SxImageBuf& o, int type = 0) {
        return [&s, &m, &o, type] {
            return ConvertDoubleToUMasked(s, m, o, NormalizationType(type), nullptr, nullptr);
        };
    };
    // These receive the ranges in the float and int32 cases; each array has room for the channel
    // counts used.
    float fl[2], fh[2];
    int il[4], ih[4];
    // Each case changes one argument from a passing set, so the expected code belongs to that
    // single change.
    ExpectCodes({
        {"masked: float source", dm(f.buf, mask.buf, u8mono.buf), 0xA0004313u},
        {"masked: mask size", dm(d.buf, wideMask.buf, u8.buf), 0xA0004314u},
        {"masked: interleaved with two-channel mask", dm(d.buf, mask2.buf, u8.buf), 0xA0004314u},
        {"masked: planar with interleaved two-channel mask", dm(dp.buf, mask2.buf, u8p.buf),
         0xA0004314u},
        {"masked: planar with planar two-channel mask", dm(dp.buf, mask2p.buf, u8p.buf),
         0xA0000000u},
        {"masked: complex destination", dm(d.buf, mask.buf, complexOut), 0xA0004315u},
        {"masked: uint32 destination", dm(d.buf, mask.buf, u32.buf), 0xA0004315u},
        {"masked: packing differs", dm(d.buf, mask.buf, u8p.buf), 0xA0004315u},
        {"masked: mask of words", dm(d.buf, wordMask, u8.buf), 0xA0000000u},
        {"masked: type 2", dm(d.buf, mask.buf, u8.buf, 2), 0xA0004316u},
        {"u8 masked: mask",
         [&] { return ConvertFloatToU8(f.buf, wordMask, u8mono.buf, eNormalizeJoint, fl, fh); },
         0xA0004314u},
        {"u8 masked: int16 destination",
         [&] { return ConvertFloatToU8(f.buf, mask.buf, s16mono.buf, eNormalizeJoint, fl, fh); },
         0xA0004315u},
        {"u8 masked: type 2",
         [&] {
             // Type 2 is refused by both ConvertFloatToU8 overloads and by ConvertI32ToU, each
             // with its own code.
             return ConvertFloatToU8(f.buf, mask.buf, u8mono.buf, NormalizationType(2), fl, fh);
         },
         0xA0004316u},
        {"u8: double source",
         [&] { return ConvertFloatToU8(d.buf, u8.buf, eNormalizeJoint, fl, fh); }, 0xA0004313u},
        {"u8: destination",
         [&] { return ConvertFloatToU8(f.buf, u32mono.buf, eNormalizeJoint, fl, fh); },
         0xA0004314u},
        {"u8: type 2",
         [&] { return ConvertFloatToU8(f.buf, u8mono.buf, NormalizationType(2), fl, fh); },
         0xA0004315u},
        {"i32: float source",
         [&] { return ConvertI32ToU(f.buf, u8mono.buf, eNormalizeJoint, il, ih); }, 0xA0004313u},
        {"i32: uint32 destination",
         [&] { return ConvertI32ToU(i.buf, u32mono.buf, eNormalizeJoint, il, ih); }, 0xA0004314u},
        {"i32: float destination",
         [&] { return ConvertI32ToU(i.buf, fmono.buf, eNormalizeJoint, il, ih); }, 0xA0004314u},
        {"i32: int16 destination",
         [&] { return ConvertI32ToU(i.buf, s16mono.buf, eNormalizeJoint, il, ih); }, 0xA000430Cu},
        {"i32: colour with a grid",
         [&] { return ConvertI32ToU(gridRgb, u8rgb.buf, eNormalizeJoint, il, ih); }, 0xA000430Cu},
        {"i32: type 2",
         [&] { return ConvertI32ToU(i.buf, u8mono.buf, NormalizationType(2), il, ih); },
         0xA0004315u},
    });
}
