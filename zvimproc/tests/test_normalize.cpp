/*
 * Tests the normalisation of double and float images into unsigned integer images.
 * ConvertDoubleToU and ConvertFloatToU measure a range per channel, jointly over all channels, or
 * from zero, then map it linearly onto the destination's levels, truncating rather than rounding.
 * ScaleDoubleFloatToU instead takes the range as arguments and clamps samples outside it. The
 * cases pin down the reported lo and hi, how a constant image and row padding are written,
 * per-cell ranges for mosaics, the handling of infinities and NaN, and the return codes for bad
 * arguments.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/normalisation/normalize.h"

#include <cmath>
#include <limits>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;

namespace {

// Used to place infinities among finite samples, so the range is checked to come from the finite
// values only.
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// Per channel over 10 to 60, the scale is 255/50, so each output is (v - 10) times 5.1, truncated.
TEST(ConvertToU, WorkedExamplesInDoubleAndSinglePrecision)
{
    TestImage d(3, 1, 1, eDouble);
    d.fill<double>({10, 35, 60});
    TestImage out(3, 1, 1, eUInt8);
    double lo = 0, hi = 0;
    ASSERT_EQ(ConvertDoubleToU(d.buf, out.buf, eNormalizePerChannel, &lo, &hi, false), 0u);
    // 255/50 x 25 is 127.49999999999999 and 255/50 x 50 is 254.99999999999997.
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 127, 254}));
    EXPECT_EQ(lo, 10.0);
    EXPECT_EQ(hi, 60.0);

    TestImage f(3, 1, 1, eFloat);
    f.fill<float>({10, 35, 60});
    float flo = 0, fhi = 0;
    // In single precision the same data reach 255 at 60, so the top sample differs between the two
    // forms.
    ASSERT_EQ(ConvertFloatToU(f.buf, out.buf, eNormalizePerChannel, &flo, &fhi, false), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 127, 255}));
}

TEST(ScaleDoubleFloatToU, ExplicitRangeCutIntoEqualSteps)
{
    for (ExImageDataType type : {eDouble, eFloat}) {
        TestImage src(5, 1, 1, type);
        const double values[5] = {0.5, 0.999, 1.0, -0.2, 1.5};
        for (int i = 0; i < 5; ++i) {
            if (type == eDouble)
                src.set<double>(i, 0, 0, values[i]);
            else
                src.set<float>(i, 0, 0, float(values[i]));
        }
        TestImage out(5, 1, 1, eUInt8);
        // The same expectations hold whether the source is double or float.
        ASSERT_EQ(ScaleDoubleFloatToU(src.buf, out.buf, 0.0, 1.0), 0u);
        EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{128, 255, 255, 0, 255})) << type;

        // An inverted range inverts the mapping; an empty one gives 0.
        ASSERT_EQ(ScaleDoubleFloatToU(src.buf, out.buf, 1.0, 0.0), 0u);
        // Swapping the bounds mirrors the mapping: 0.5 still gives 128, -0.2 now gives 255, and
        // 1.0 and 1.5 give 0.
        EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{128, 0, 0, 255, 0})) << type;
        ASSERT_EQ(ScaleDoubleFloatToU(src.buf, out.buf, 0.5, 0.5), 0u);
        EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 0, 0, 0, 0})) << type;
    }

    // A float source into 32 bits: everything above the range is the top level.
    TestImage big(2, 1, 1, eFloat);
    // 1e30f is far above the range and clamps to the uint32 top level rather than overflowing the
    // conversion.
    big.fill<float>({2.0f, 1e30f});
    TestImage out32(2, 1, 1, eUInt32);
    ASSERT_EQ(ScaleDoubleFloatToU(big.buf, out32.buf, 0.0, 1.0), 0u);
    EXPECT_EQ(out32.samples<std::uint32_t>(),
              (std::vector<std::uint32_t>{4294967295u, 4294967295u}));
}

// The destination rows are 64 bytes wide but hold only 3 uint16 samples. The 0xAB fill shows which
// bytes get written.
TEST(ConvertToU, ConstantImageClearsThePlaneWithItsPadding)
{
    TestImage src(3, 2, 1, eDouble);
    src.fill<double>({4, 4, 4, 4, 4, 4});
    TestImage out(3, 2, 1, eUInt16, ePixel, 64);
    std::memset(out.buf.data, 0xAB, std::size_t(out.buf.stride) * 2);
    double lo = 0, hi = 0;
    // A constant image gives lo equal to hi at 4. The whole plane, padding included, is then set
    // to 0, so every one of the 128 bytes is checked.
    ASSERT_EQ(ConvertDoubleToU(src.buf, out.buf, eNormalizeJoint, &lo, &hi, false), 0u);
    EXPECT_EQ(lo, 4.0);
    EXPECT_EQ(hi, 4.0);
    for (int i = 0; i < 2 * 64; ++i)
        ASSERT_EQ(out.buf.data[i], 0) << i;

    // A non-empty range writes only the width's samples of a wider destination row.
    src.set<double>(2, 1, 0, 8.0);
    std::memset(out.buf.data, 0xAB, std::size_t(out.buf.stride) * 2);
    ASSERT_EQ(ConvertDoubleToU(src.buf, out.buf, eNormalizePerChannel, nullptr, nullptr, false),
              0u);
    // Over the range 4 to 8, the lone 8 reaches 65535. Byte 6, the first padding byte, and the
    // last byte of row 2 keep 0xAB.
    EXPECT_EQ(out.samples<std::uint16_t>(), (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 65535}));
    EXPECT_EQ(out.buf.data[6], 0xAB);
    EXPECT_EQ(out.buf.data[64 + 63], 0xAB);
}

// Lo and hi are indexed by memory channel here: lo[1] is the constant 5 and hi[2] is channel 2's
// top value, 20.
TEST(ConvertToU, PerChannelAndJointRanges)
{
    // Channel 1 constant at 5; channel 0 from 0 to 10; channel 2 from 10 to 20.
    TestImage src(2, 1, 3, eFloat);
    src.fill<float>({0, 5, 10, 10, 5, 20});
    TestImage out(2, 1, 3, eUInt8);
    float lo[3], hi[3];
    ASSERT_EQ(ConvertFloatToU(src.buf, out.buf, eNormalizePerChannel, lo, hi, false), 0u);
    // Channels 0 and 2 span their own ranges, giving 0 and 255. The constant channel 1 gives 0 at
    // both pixels.
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 0, 0, 255, 0, 255}));
    EXPECT_EQ(lo[1], 5.0f);
    EXPECT_EQ(hi[2], 20.0f);

    ASSERT_EQ(ConvertFloatToU(src.buf, out.buf, eNormalizeJoint, lo, hi, false), 0u);
    // 255/20 = 12.75: 5 -> 63.75, 10 -> 127.5.
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 63, 127, 127, 63, 255}));
    // In joint mode every entry of lo and hi receives the shared range, 0 to 20.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(lo[c], 0.0f);
        EXPECT_EQ(hi[c], 20.0f);
    }

    // Planar: each plane its own range.
    TestImage planar(2, 1, 2, eDouble, ePlanar);
    planar.fill<double>({1, 3, -4, -4});
    TestImage pout(2, 1, 2, eUInt8, ePlanar);
    // Plane 0, {1, 3}, maps to 0 and 255. Plane 1 is constant at -4 and maps to 0.
    ASSERT_EQ(ConvertDoubleToU(planar.buf, pout.buf, eNormalizePerChannel, nullptr, nullptr, false),
              0u);
    EXPECT_EQ(pout.samples<std::uint8_t>(), (Bytes{0, 255, 0, 0}));
}

// The final true argument pins the range start at 0, so lo is always reported as 0 and hi as the
// largest sample. Negative samples are clamped to 0.
TEST(ConvertToU, FromZero)
{
    struct Case {
        std::vector<double> in;
        Bytes out;
    } cases[] = {
        {{0, 1, 2, 4}, {0, 63, 127, 255}},        // proportional: v x 255 / 4
        {{-4, 1, 2, 4}, {0, 63, 127, 255}},       // negatives become 0
        {{-4, -1, 0, 0}, {0, 0, 0, 0}},           // largest 0: empty range
        {{-4, -1, -2, -8}, {255, 255, 255, 255}}, // negative factor: every sample L
    };
    for (const Case& c : cases) {
        TestImage src(4, 1, 1, eDouble);
        src.fill(c.in);
        TestImage out(4, 1, 1, eUInt8);
        double lo = -1, hi = -1;
        ASSERT_EQ(ConvertDoubleToU(src.buf, out.buf, eNormalizeJoint, &lo, &hi, true), 0u);
        EXPECT_EQ(out.samples<std::uint8_t>(), c.out) << c.in[0];
        EXPECT_EQ(lo, 0.0);
    }
}

// An eMultispectral grid gives a range per 2 by 2 cell position. The bottom-left position is
// constant at 5, so both of its samples give 0. Lo and hi are reported in cell-position order.
TEST(ConvertToU, MosaicRangesPerCellPosition)
{
    TestImage src(4, 2, 1, eDouble);
    // Cell positions: top-left 0..3, top-right 10..30, bottom-left 5, bottom-right 1..2.
    src.fill<double>({0, 10, 3, 30, 5, 1, 5, 2});
    src.buf.bayerGrid = eMultispectral;
    TestImage out(4, 2, 1, eUInt8);
    double lo[4], hi[4];
    ASSERT_EQ(ConvertDoubleToU(src.buf, out.buf, eNormalizePerChannel, lo, hi, false), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 0, 255, 255, 0, 0, 0, 255}));
    EXPECT_EQ(std::vector<double>(lo, lo + 4), (std::vector<double>{0, 10, 5, 1}));
    EXPECT_EQ(std::vector<double>(hi, hi + 4), (std::vector<double>{3, 30, 5, 2}));

    // A 3-pixel width does not hold whole 2 by 2 cells, and the GBRG image is refused.
    // NormalizationType(2) on a mosaic is refused with the same code.
    TestImage odd(3, 2, 1, eDouble);
    odd.buf.bayerGrid = eGBRG;
    TestImage oddOut(3, 2, 1, eUInt8);
    EXPECT_EQ(ConvertDoubleToU(odd.buf, oddOut.buf, eNormalizePerChannel, lo, hi, false),
              0xA0000000u);
    EXPECT_EQ(ConvertDoubleToU(src.buf, out.buf, NormalizationType(2), lo, hi, false), 0xA0000000u);
}

TEST(ConvertToU, NonFiniteSamplesLeaveTheRangeFinite)
{
    // A lone infinite gain must not turn the whole plane black.
    TestImage src(5, 1, 1, eDouble);
    // The range comes only from the finite 0 and 2. +infinity takes the top level, while -infinity
    // and NaN give 0.
    src.fill<double>({0, 2, kInf, -kInf, std::nan("")});
    TestImage out(5, 1, 1, eUInt8);
    double lo = 0, hi = 0;
    ASSERT_EQ(ConvertDoubleToU(src.buf, out.buf, eNormalizePerChannel, &lo, &hi, false), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (Bytes{0, 255, 255, 0, 0}));
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 2.0);

    TestImage fsrc(4, 1, 2, eFloat);
    fsrc.fill<float>({1, INFINITY, 3, 7, -INFINITY, 5, std::nanf(""), 6});
    // The last argument sets a 12-bit depth, so the top level is 4095. Channel 1 spans 5 to 7, so
    // 6 gives 4095/2 truncated to 2047, and its infinity gives 4095.
    TestImage fout(4, 1, 2, eUInt16, ePixel, 0, 12);
    ASSERT_EQ(ConvertFloatToU(fsrc.buf, fout.buf, eNormalizePerChannel, nullptr, nullptr, false),
              0u);
    EXPECT_EQ(fout.samples<std::uint16_t>(),
              (std::vector<std::uint16_t>{0, 4095, 4095, 4095, 0, 0, 0, 2047}));

    // One finite value besides the infinities: the range is empty, +infinity still on top.
    TestImage flat(4, 1, 1, eDouble);
    // The finite range is empty at 4, so 4 gives 0 while +infinity still gets the top level.
    flat.fill<double>({4, kInf, 4, -kInf});
    TestImage flatOut(4, 1, 1, eUInt8);
    ASSERT_EQ(
        ConvertDoubleToU(flat.buf, flatOut.buf, eNormalizePerChannel, nullptr, nullptr, false), 0u);
    EXPECT_EQ(flatOut.samples<std::uint8_t>(), (Bytes{0, 255, 0, 0}));

    // Nothing finite at all: every sample gets 0 or the top level, without undefined casts.
    TestImage all(3, 1, 1, eFloat);
    // With no finite sample, even in from-zero mode, +infinity gives the uint32 top level and the
    // others give 0.
    all.fill<float>({INFINITY, -INFINITY, std::nanf("")});
    TestImage aout(3, 1, 1, eUInt32);
    ASSERT_EQ(ConvertFloatToU(all.buf, aout.buf, eNormalizePerChannel, nullptr, nullptr, true), 0u);
    EXPECT_EQ(aout.samples<std::uint32_t>(), (std::vector<std::uint32_t>{4294967295u, 0, 0}));
}

// 1e9f is the maximum and must become exactly 4294967295 even though float cannot represent that
// value.
TEST(ConvertToU, TopLevelOfThirtyTwoBitsFromSinglePrecision)
{
    TestImage src(3, 1, 1, eFloat);
    src.fill<float>({-1.0f, 0.0f, 1e9f});
    TestImage out(3, 1, 1, eUInt32);
    ASSERT_EQ(ConvertFloatToU(src.buf, out.buf, eNormalizePerChannel, nullptr, nullptr, false), 0u);
    EXPECT_EQ(out.at<std::uint32_t>(0, 0), 0u);
    EXPECT_EQ(out.at<std::uint32_t>(2, 0), 4294967295u);
}

TEST(ConvertToU, ArgumentCodes)
{
    TestImage d(2, 2, 3, eDouble);
    TestImage f(2, 2, 1, eFloat);
    TestImage u8(2, 2, 3, eUInt8);
    TestImage u8mono(2, 2, 1, eUInt8);
    TestImage i16(2, 2, 3, eInt16);
    TestImage planarOut(2, 2, 3, eUInt8, ePlanar);
    const SxImageBuf packed = quiltest::ImageInfo(d.buf).packing(ExPixelPacking(2));
    // Not const, because dtou takes its destination by non-const reference.
    SxImageBuf packedOut = quiltest::ImageInfo(u8.buf).packing(ExPixelPacking(2));
    const SxImageBuf gridded = quiltest::ImageInfo(d.buf).bayerGrid(eBGGR);
    const SxImageBuf invalid = quiltest::ImageInfo(f.buf).colorBitDepth(0);
    // Returns a deferred call so that ExpectCodes can invoke each case. The integer type is cast
    // to NormalizationType, so out-of-range values such as 2 can be passed.
    const auto dtou = [](const SxImageBuf& s, SxImageBuf& o, int type = 0) {
        return [&s, &o, type] {
            return ConvertDoubleToU(s, o, NormalizationType(type), nullptr, nullptr, false);
        };
    };
    ExpectCodes({
        {"float into the double form", dtou(f.buf, u8mono.buf), 0xA0004313u},
        {"channels differ", dtou(d.buf, u8mono.buf), 0xA0004314u},
        {"packing differs", dtou(d.buf, planarOut.buf), 0xA0004314u},
        {"int16 destination", dtou(d.buf, i16.buf), 0xA000430Cu},
        {"packing 2", dtou(packed, packedOut), 0xA000430Cu},
        {"colour with a grid", dtou(gridded, u8.buf), 0xA0000000u},
        {"type 2 with channels", dtou(d.buf, u8.buf, 2), 0xA0000000u},
        {"type 2 single plane",
         [&] {
             // NormalizationType(2) is accepted for a single-plane float image but refused for a
             // three-channel double one.
             return ConvertFloatToU(f.buf, u8mono.buf, NormalizationType(2), nullptr, nullptr,
                                    false);
         },
         0u},
        {"scale: invalid source", [&] { return ScaleDoubleFloatToU(invalid, u8mono.buf, 0, 1); },
         0xA0004313u},
        {"scale: int16", [&] { return ScaleDoubleFloatToU(f.buf, i16.buf, 0, 1); }, 0xA0004314u},
        {"scale: packing", [&] { return ScaleDoubleFloatToU(packed, packedOut, 0, 1); },
         0xA000430Cu},
    });
}
