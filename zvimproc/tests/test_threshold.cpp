/*
 * Tests the threshold operations on hand-worked cases: the binary form to a destination and in
 * place, its masked form, the form producing one byte per channel and the form that keeps greater
 * samples. WithSampleType maps an image's runtime data type to a C++ sample type, and Fill and
 * Read pass every sample through long double, so one list of values serves any integer or floating
 * type. The cases check strict comparison in each sample type, QVariant conversions, NaN, the
 * reordering of 8-bit colour channels, strides, masks, refusals that leave every image untouched,
 * and results independent of the thread count.
 */
#include "histtest.h"

#include "zvimproc/operations/threshold.h"

#include <omp.h>

#include <cmath>
#include <limits>
#include <random>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<long double>; // exact for every integer sample type

namespace {

// Used for NaN samples and a NaN threshold; any comparison with NaN is false, so NaN is never
// greater than anything.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Calls f with a value-initialised sample of the C++ type matching type, so a generic lambda can
// take T from decltype. Any other type, complex included, fails the current test; FAIL returns
// only from this function, so the caller goes on.
template <class F> void WithSampleType(ExImageDataType type, F&& f)
{
    switch (type) {
    case eInt8:
        f(std::int8_t());
        break;
    case eUInt8:
        f(std::uint8_t());
        break;
    case eInt16:
        f(std::int16_t());
        break;
    case eUInt16:
        f(std::uint16_t());
        break;
    case eInt32:
        f(std::int32_t());
        break;
    case eUInt32:
        f(std::uint32_t());
        break;
    case eFloat:
        f(float());
        break;
    case eDouble:
        f(double());
        break;
    case eInt64:
        f(std::int64_t());
        break;
    case eUInt64:
        f(std::uint64_t());
        break;
    default:
        FAIL() << "no sample type " << type;
    }
}

// Converts each value to the image's sample type with T(x) and fills the image; the cases keep
// values within each type's range.
void Fill(TestImage& img, const Values& values)
{
    WithSampleType(img.buf.dataType, [&](auto zero) {
        using T = decltype(zero);
        std::vector<T> v;
        for (long double x : values)
            v.push_back(T(x));
        img.fill(v);
    });
}

// Reads every sample back widened to long double, so expectations compare as one Values list for
// any type.
Values Read(const TestImage& img)
{
    Values out;
    WithSampleType(img.buf.dataType, [&](auto zero) {
        using T = decltype(zero);
        for (T v : img.samples<T>())
            out.push_back(static_cast<long double>(v));
    });
    return out;
}

} // namespace

// One sample per pixel of a one-row image; the two forms of ThresholdBinary agree.
TEST(ThresholdBinary, StrictlyGreaterInTheSampleType)
{
    struct Case {
        const char* what;
        ExImageDataType type;
        Values samples;
        QVariant threshold, low, high;
        Values expected;
    };
    // The uint64 case needs values beyond int64: the sample equal to the threshold takes low 0,
    // and the one above it takes high, the largest uint64.
    const long double big = 9223372036854775808.0L; // 2^63
    // Each case puts a sample equal to the threshold among others, and it must take low: only
    // strictly greater samples take high. Values beside the type's sign limit, such as 40000 in
    // uint16 or 3 billion in uint32, would be ordered wrongly if the comparison used the signed or
    // unsigned counterpart.
    const std::vector<Case> cases = {
        {"uint8 at 100",
         eUInt8,
         {0, 1, 99, 100, 101, 200, 255},
         100,
         0,
         255,
         {0, 0, 0, 0, 255, 255, 255}},
        {"int16 compares signed",
         eInt16,
         {-32768, -2, -1, 0, 1, 32767},
         -1,
         10,
         20,
         {10, 10, 10, 20, 20, 20}},
        {"int8 compares signed", eInt8, {-128, -1, 0, 127}, -1, -5, 7, {-5, -5, 7, 7}},
        {"uint16 above 32767", eUInt16, {32767, 40000, 40001, 65535}, 40000, 1, 2, {1, 1, 2, 2}},
        {"int32 negative",
         eInt32,
         {-2147483647.0L - 1, -7, -6, 2147483647},
         -7,
         3,
         4,
         {3, 3, 4, 4}},
        {"uint32 above 2^31",
         eUInt32,
         {5, 3000000000.0L, 3000000001.0L},
         3000000000u,
         0,
         9,
         {0, 0, 9}},
        {"int64 below -2^32",
         eInt64,
         {-5000000001.0L, -5000000000.0L, -4999999999.0L},
         qlonglong(-5000000000LL),
         1,
         2,
         {1, 1, 2}},
        {"uint64 above 2^63",
         eUInt64,
         {1, big, big + 1},
         qulonglong(9223372036854775808ULL),
         0,
         qulonglong(18446744073709551615ULL),
         {0, 0, 18446744073709551615.0L}},
    };
    for (const Case& c : cases) {
        const int n = int(c.samples.size());
        TestImage img(n, 1, 1, c.type);
        Fill(img, c.samples);
        TestImage dst(n, 1, 1, c.type);
        ASSERT_EQ(ThresholdBinary(img.buf, dst.buf, &c.threshold, &c.low, &c.high), 0u) << c.what;
        EXPECT_EQ(Read(dst), c.expected) << c.what;
        // The to-destination form must leave its source as it was, which the in-place call below
        // relies on for its input.
        EXPECT_EQ(Read(img), c.samples) << c.what << ": source unchanged";
        // The in-place form runs last because it overwrites img; its result must match the
        // to-destination result.
        ASSERT_EQ(ThresholdBinary(img.buf, c.threshold, c.low, c.high), 0u) << c.what;
        EXPECT_EQ(Read(img), c.expected) << c.what << ": in place";
    }
}

// The in-place form reads its variants by the sample kind and keeps the sample's low bits;
// the to-destination form converts as QVariant::value does.
TEST(ThresholdBinary, VariantConversions)
{
    struct Case {
        const char* what;
        ExImageDataType type;
        Values samples;
        QVariant threshold;
        Values inPlace, toDestination;
    };
    // The string that is no number behaves as a threshold of 0, since -1 and 0 take low and 1
    // takes high. 70000 - 65536 = 4464, so 4464 is not above it and 4465 is.
    const std::vector<Case> cases = {
        // 300 keeps its low byte, 44, in both forms.
        {"300 on uint8", eUInt8, {43, 44, 45, 200}, 300, {1, 1, 2, 2}, {1, 1, 2, 2}},
        // 70000 is 4464 in 16 bits.
        {"70000 on uint16", eUInt16, {4464, 4465, 60000}, 70000, {1, 2, 2}, {1, 2, 2}},
        {"a string that is no number", eInt16, {-1, 0, 1}, QString("edge"), {1, 1, 2}, {1, 1, 2}},
        {"a numeric string", eInt32, {6, 7, 8}, QString("7"), {1, 1, 2}, {1, 1, 2}},
    };
    for (const Case& c : cases) {
        const int n = int(c.samples.size());
        const QVariant low = 1, high = 2;
        TestImage img(n, 1, 1, c.type);
        Fill(img, c.samples);
        TestImage dst(n, 1, 1, c.type);
        // The to-destination call comes first, as the in-place call below overwrites img.
        ASSERT_EQ(ThresholdBinary(img.buf, dst.buf, &c.threshold, &low, &high), 0u) << c.what;
        EXPECT_EQ(Read(dst), c.toDestination) << c.what;
        ASSERT_EQ(ThresholdBinary(img.buf, c.threshold, low, high), 0u) << c.what;
        EXPECT_EQ(Read(img), c.inPlace) << c.what;
    }

    // Floating samples: a threshold of 2.5 stays 2.5 (no rounding to an integer).
    TestImage f(4, 1, 1, eDouble);
    f.fill<double>({2.0, 2.5, 2.75, -1.0});
    TestImage out(4, 1, 1, eDouble);
    const QVariant t = 2.5, lo = -0.5, hi = 8.25;
    ASSERT_EQ(ThresholdBinary(f.buf, out.buf, &t, &lo, &hi), 0u);
    // 2.0 and 2.5 are not above 2.5 and -1.0 is below, so only 2.75 takes the high of 8.25.
    EXPECT_EQ(out.samples<double>(), (std::vector<double>{-0.5, -0.5, 8.25, -0.5}));
}

// NaN is never greater than a threshold, and a NaN threshold has nothing above it.
TEST(ThresholdBinary, NaNIsNotGreater)
{
    TestImage img(4, 1, 1, eFloat);
    img.fill<float>({kNaN, -1.0f, 0.0f, 1.0f});
    TestImage dst(4, 1, 1, eFloat);
    const QVariant zero = 0.0f, low = 10.0f, high = 20.0f, nan = kNaN;
    ASSERT_EQ(ThresholdBinary(img.buf, dst.buf, &zero, &low, &high), 0u);
    // Against 0 the NaN, -1 and 0 all take low; only 1 is greater.
    EXPECT_EQ(dst.samples<float>(), (std::vector<float>{10, 10, 10, 20}));
    ASSERT_EQ(ThresholdBinary(img.buf, dst.buf, &nan, &low, &high), 0u);
    // With a NaN threshold every comparison is false, so even 1 takes low.
    EXPECT_EQ(dst.samples<float>(), (std::vector<float>{10, 10, 10, 10}));

    TestImage bytes(4, 1, 1, eUInt8);
    uchar value = 255;
    // The byte form writes value for greater samples and 0 otherwise, so NaN yields 0.
    ASSERT_EQ(ThresholdBinaryGT(img.buf, bytes.buf, &zero, &value, false), 0u);
    EXPECT_EQ(bytes.samples<std::uint8_t>(), (Bytes{0, 0, 0, 255}));

    const QVariant replacement = -3.0f;
    // Runs last because it rewrites img in place: NaN, -1 and 0 become the replacement, and 1 is
    // kept.
    ASSERT_EQ(ThresholdGT(img.buf, &zero, &replacement, false), 0u);
    EXPECT_EQ(img.samples<float>(), (std::vector<float>{-3, -3, -3, 1}));
}

// Logical channels R, G, B of 8-bit colour lie at offsets 2, 1, 0 for layout flags 0 and 1;
// flags above 1 keep channel c at offset c.
TEST(ThresholdBinary, ColourChannelsByLogicalIndex)
{
    struct Case {
        int layout;
        Bytes expected;
    };
    // Thresholds (10, 20, 30), lows (1, 2, 3), highs (100, 101, 102) for channels 0, 1, 2.
    const std::vector<Case> cases = {
        {1, {3, 101, 100, 102, 2, 1}},
        {0, {3, 101, 100, 102, 2, 1}},
        {2, {100, 101, 3, 100, 2, 3}},
    };
    // Worked for flags 0 and 1: in the first pixel offset 0 holds logical channel 2, and 25 is not
    // above 30, giving low 3; offset 2 holds channel 0, and 25 is above 10, giving high 100. In
    // the second pixel 20 and 10 equal their thresholds and take lows 2 and 1. With flag 2 offset
    // 0 is channel 0, so 25 above 10 gives 100.
    const QVariant t[3] = {10, 20, 30}, lo[3] = {1, 2, 3}, hi[3] = {100, 101, 102};
    for (const Case& c : cases) {
        TestImage src(2, 1, 3, eUInt8);
        // Source and destination carry the same layout flag, so both are read with the same
        // channel offsets.
        src.buf.channelLayout = c.layout;
        src.fill<std::uint8_t>({25, 25, 25, 31, 20, 10});
        TestImage dst(2, 1, 3, eUInt8);
        dst.buf.channelLayout = c.layout;
        ASSERT_EQ(ThresholdBinary(src.buf, dst.buf, t, lo, hi), 0u) << c.layout;
        EXPECT_EQ(dst.samples<std::uint8_t>(), c.expected) << "layout " << c.layout;
    }
}

// Four uint8 channels take the colour path: the destination's fourth byte keeps its content.
// Other types and channel counts threshold every channel with its own arrays' element.
TEST(ThresholdBinary, ChannelPaths)
{
    const QVariant t[4] = {10, 20, 30, 40}, lo[4] = {1, 2, 3, 4}, hi[4] = {91, 92, 93, 94};

    TestImage rgba(1, 2, 4, eUInt8);
    rgba.fill<std::uint8_t>({50, 50, 50, 50, 0, 0, 0, 0});
    TestImage dst(1, 2, 4, eUInt8);
    dst.fill<std::uint8_t>({0xAB, 0xAB, 0xAB, 0xAB, 0xCD, 0xCD, 0xCD, 0xCD});
    // The first pixel, all 50, is above every threshold and the second, all 0, below every one;
    // the fourth byte of each destination pixel keeps 0xAB and 0xCD.
    ASSERT_EQ(ThresholdBinary(rgba.buf, dst.buf, t, lo, hi), 0u);
    // Offsets 0, 1, 2 are logical B, G, R.
    EXPECT_EQ(dst.samples<std::uint8_t>(), (Bytes{93, 92, 91, 0xAB, 3, 2, 1, 0xCD}));

    struct Case {
        const char* what;
        int channels;
        ExImageDataType type;
        ExPixelPacking packing;
        Values samples, expected;
    };
    // Worked for 4 x int8: offset 0 is logical channel 2, so 11 is not above 30 and takes 3, while
    // offset 2 holds channel 0 and 31 takes 91; the fourth offset is thresholded too, 40 giving 4.
    // Every other case keeps channel c at offset c.
    const std::vector<Case> cases = {
        {"4 x uint16", 4, eUInt16, ePixel, {10, 21, 30, 41}, {1, 92, 3, 94}},
        {"4 x int8 (B, G, R, A in memory)", 4, eInt8, ePixel, {11, 20, 31, 40}, {3, 2, 91, 4}},
        {"2 x double", 2, eDouble, ePixel, {10.5, 19.5}, {91, 2}},
        {"3 x uint16 (colour, no reordering)", 3, eUInt16, ePixel, {11, 20, 31}, {91, 2, 93}},
        {"planar 4 x uint8", 4, eUInt8, ePlanar, {11, 20, 31, 40}, {91, 2, 93, 4}},
        {"planar 2 x float", 2, eFloat, ePlanar, {10, 20.5}, {1, 92}},
        {"planar 1 x int32", 1, eInt32, ePlanar, {11}, {91}},
    };
    for (const Case& c : cases) {
        TestImage src(1, 1, c.channels, c.type, c.packing);
        Fill(src, c.samples);
        TestImage out(1, 1, c.channels, c.type, c.packing);
        ASSERT_EQ(ThresholdBinary(src.buf, out.buf, t, lo, hi), 0u) << c.what;
        EXPECT_EQ(Read(out), c.expected) << c.what;
    }
}

// Each image is addressed with its own stride; bytes behind the rows stay as they were.
TEST(ThresholdBinary, DestinationWithItsOwnStride)
{
    // A 6-byte stride holds exactly the three uint16 samples of a row, while the destination rows
    // span 64 bytes, most of them padding.
    TestImage src(3, 2, 1, eUInt16, ePlanar, 6);
    src.fill<std::uint16_t>({1, 5, 9, 4, 6, 2});
    TestImage dst(3, 2, 1, eUInt16, ePlanar, 64);
    // Every destination byte, padding included, starts as 0x5A so unwritten bytes can be
    // recognised.
    std::memset(dst.buf.data, 0x5A, dst.buf.dataSize);
    const QVariant t = 4, lo = 0, hi = 1;
    ASSERT_EQ(ThresholdBinary(src.buf, dst.buf, &t, &lo, &hi), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), (std::vector<std::uint16_t>{0, 1, 1, 0, 1, 0}));
    // Byte 6 is the first padding byte after row 0's three samples and byte 63 the last before row
    // 1; both must keep 0x5A.
    EXPECT_EQ(dst.buf.data[6], 0x5A);
    EXPECT_EQ(dst.buf.data[63], 0x5A);
}

// Selected pixels are thresholded as without a mask; the others are not written at all.
TEST(ThresholdBinaryMasked, UnselectedPixelsKeepTheirContent)
{
    struct Case {
        const char* what;
        int channels;
        ExPixelPacking packing;
        Bytes samples, expected;
    };
    // Thresholds (10, 20, 30, 40), lows (1, 2, 3, 4), highs (91, 92, 93, 94); mask 1, 0, 7.
    const std::vector<Case> cases = {
        {"mono", 1, ePixel, {11, 10, 9}, {91, 0xEE, 1}},
        {"planar", 2, ePlanar, {11, 10, 9, 21, 20, 19}, {91, 0xEE, 1, 92, 0xEE, 2}},
        {"bgr", 3, ePixel, {31, 0, 0, 9, 9, 9, 0, 21, 11}, {93, 2, 1, 0xEE, 0xEE, 0xEE, 3, 92, 91}},
        {"two interleaved", 2, ePixel, {11, 20, 0, 0, 9, 21}, {91, 2, 0xEE, 0xEE, 1, 92}},
    };
    // Mask value 7 selects as 1 does, so only the middle pixel keeps 0xEE. Worked for bgr: the
    // first pixel's 31 at offset 0 is logical channel 2 and above 30, giving 93, and its zeros
    // take lows 2 and 1; the last pixel gives 3, 92 and 91.
    const QVariant t[4] = {10, 20, 30, 40}, lo[4] = {1, 2, 3, 4}, hi[4] = {91, 92, 93, 94};
    for (const Case& c : cases) {
        TestImage src(3, 1, c.channels, eUInt8, c.packing);
        src.fill(c.samples);
        TestImage mask(3, 1, 1, eUInt8);
        FillMask(mask, {1, 0, 7});
        TestImage dst(3, 1, c.channels, eUInt8, c.packing);
        // 0xEE marks bytes the call never wrote.
        std::memset(dst.buf.data, 0xEE, dst.buf.dataSize);
        ASSERT_EQ(ThresholdBinaryMasked(src.buf, mask.buf, dst.buf, t, lo, hi), 0u) << c.what;
        EXPECT_EQ(dst.samples<std::uint8_t>(), c.expected) << c.what;
    }
}

// The one-byte result of each channel, at the destination's own channel positions on the
// colour path and one byte per source sample elsewhere.
TEST(ThresholdBinaryGT, ValuesOrZeroPerChannel)
{
    // Greater samples of channel c write values[c]; the others write 0.
    uchar values[4] = {200, 150, 100, 50};
    const QVariant t[4] = {1000, 2000, 3000, 4000};

    // Two uint16 channels: the destination row holds width x 2 bytes.
    TestImage two(3, 1, 2, eUInt16);
    two.fill<std::uint16_t>({1000, 2001, 1001, 2000, 65535, 0});
    TestImage twoOut(3, 1, 2, eUInt8);
    // Pixels (1000, 2001), (1001, 2000) and (65535, 0) give (0, 150), (200, 0) and (200, 0); the
    // true colour flag changes nothing for uint16 samples here.
    ASSERT_EQ(ThresholdBinaryGT(two.buf, twoOut.buf, t, values, true), 0u);
    EXPECT_EQ(twoOut.samples<std::uint8_t>(), (Bytes{0, 150, 200, 0, 200, 0}));

    // Planar int32 source, planar destination with a stride of its own.
    TestImage planar(2, 1, 3, eInt32, ePlanar);
    planar.fill<std::int32_t>({1001, -5, 2000, 2001, 3001, 3000});
    TestImage planarOut(2, 1, 3, eUInt8, ePlanar, 40);
    // Plane 0 holds 1001 and -5, plane 1 2000 and 2001, plane 2 3001 and 3000, so each plane has
    // exactly one sample above its threshold.
    ASSERT_EQ(ThresholdBinaryGT(planar.buf, planarOut.buf, t, values, false), 0u);
    EXPECT_EQ(planarOut.samples<std::uint8_t>(), (Bytes{200, 0, 0, 150, 100, 0}));

    // BGRA source: colour only writes the three colour bytes into a 3-channel destination,
    // at its B, G, R offsets; without it all four channels go to a 4-channel destination.
    const QVariant small[4] = {10, 20, 30, 40};
    TestImage bgra(1, 1, 4, eUInt8);
    bgra.fill<std::uint8_t>({31, 21, 11, 41}); // B, G, R, A
    TestImage bgr(1, 1, 3, eUInt8);
    // Offset 0 is logical channel 2, so the blue 31 above 30 writes values[2] = 100; green 21
    // writes 150 and red 11 writes 200.
    ASSERT_EQ(ThresholdBinaryGT(bgra.buf, bgr.buf, small, values, true), 0u);
    EXPECT_EQ(bgr.samples<std::uint8_t>(), (Bytes{100, 150, 200}));
    TestImage four(1, 1, 4, eUInt8);
    std::memset(four.buf.data, 0xEE, four.buf.dataSize);
    // With colour set, the fourth destination byte keeps its 0xEE.
    ASSERT_EQ(ThresholdBinaryGT(bgra.buf, four.buf, small, values, true), 0u);
    EXPECT_EQ(four.samples<std::uint8_t>(), (Bytes{100, 150, 200, 0xEE}));
    // Without colour all four channels are thresholded, and alpha 41 above 40 writes values[3] =
    // 50.
    ASSERT_EQ(ThresholdBinaryGT(bgra.buf, four.buf, small, values, false), 0u);
    EXPECT_EQ(four.samples<std::uint8_t>(), (Bytes{100, 150, 200, 50}));
}

// A destination with fewer channels than the path writes is refused before a byte of it is
// written; rows exactly as long as the destination's pixels need, so that a write beyond
// them leaves the buffer.
TEST(ThresholdBinaryGT, RefusesDestinationsWithTooFewChannels)
{
    struct Case {
        const char* what;
        int channels;
        ExImageDataType type;
        ExPixelPacking packing;
        bool colourOnly;
        int dstChannels;
    };
    const std::vector<Case> cases = {
        {"2 x uint16 into one byte", 2, eUInt16, ePixel, false, 1},
        {"4 x uint8 into three bytes", 4, eUInt8, ePixel, false, 3},
        {"bgr into one byte", 3, eUInt8, ePixel, false, 1},
        {"bgr into two bytes", 3, eUInt8, ePixel, false, 2},
        {"bgra colour only into two bytes", 4, eUInt8, ePixel, true, 2},
        {"3 x uint16 (colour) into one byte", 3, eUInt16, ePixel, false, 1},
        {"3 planes into one", 3, eInt32, ePlanar, false, 1},
        {"3 planes into two", 3, eUInt8, ePlanar, false, 2},
    };
    const QVariant t[4] = {0, 0, 0, 0};
    uchar values[4] = {1, 2, 3, 4};
    const int w = 5, h = 3;
    for (const Case& c : cases) {
        TestImage src(w, h, c.channels, c.type, c.packing);
        // For planar images each plane row holds w bytes; interleaved rows hold w x dstChannels
        // bytes.
        const int rowBytes = c.packing == ePlanar ? w : w * c.dstChannels;
        TestImage dst(w, h, c.dstChannels, eUInt8, c.packing, rowBytes);
        // The painted destination must come through the refused call with every byte unchanged.
        Paint(dst);
        EXPECT_EQ(ThresholdBinaryGT(src.buf, dst.buf, t, values, c.colourOnly), 0xA0004314u)
            << c.what;
        EXPECT_TRUE(Untouched(dst)) << c.what;

        // The same source into a destination with the channels the path writes.
        const int fits = c.channels == 4 && c.colourOnly ? 3 : c.channels;
        TestImage enough(w, h, fits, eUInt8, c.packing);
        // The same call succeeds once the destination has enough channels, so the refusal above is
        // due to the channel count alone.
        EXPECT_EQ(ThresholdBinaryGT(src.buf, enough.buf, t, values, c.colourOnly), 0u) << c.what;
    }
}

// Samples above their channel's threshold stay; the others take the channel's value.
TEST(ThresholdGT, KeepsGreaterSamples)
{
    // Planar int32, thresholds (5, 6, 7), values 0.
    TestImage planar(3, 1, 3, eInt32, ePlanar);
    planar.fill<std::int32_t>({5, 6, 7, 5, 6, 7, 5, 6, 8});
    const QVariant t[4] = {5, 6, 7, 8}, zeros[4] = {0, 0, 0, 0};
    // Plane 0 keeps 6 and 7, plane 1 only 7 and plane 2 only 8; samples equal to their threshold
    // or below become 0.
    ASSERT_EQ(ThresholdGT(planar.buf, t, zeros, false), 0u);
    EXPECT_EQ(planar.samples<std::int32_t>(),
              (std::vector<std::int32_t>{0, 6, 7, 0, 0, 7, 0, 0, 8}));

    struct Case {
        const char* what;
        ExImageDataType type;
        bool colourOnly;
        Values samples, expected;
    };
    // Thresholds (5, 6, 7, 8), values (1, 2, 3, 4); 8-bit samples lie B, G, R, A in memory.
    const QVariant values[4] = {1, 2, 3, 4};
    // Worked for uint8: offset 0 is logical channel 2, so 7 not above 7 takes 3; offset 1 gives 2;
    // offset 2 is channel 0 and 6 above 5 stays; offset 3 has 8 not above 8 and takes 4, unless
    // colour only leaves it as 8.
    const std::vector<Case> cases = {
        {"uint8 all four", eUInt8, false, {7, 6, 6, 8}, {3, 2, 6, 4}},
        {"uint8 colour only", eUInt8, true, {7, 6, 6, 8}, {3, 2, 6, 8}},
        {"uint16 ignores colour only", eUInt16, true, {6, 6, 8, 8}, {6, 2, 8, 4}},
        {"int8 ignores colour only", eInt8, true, {-6, 7, 8, 9}, {3, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        TestImage img(1, 1, 4, c.type);
        Fill(img, c.samples);
        ASSERT_EQ(ThresholdGT(img.buf, t, values, c.colourOnly), 0u) << c.what;
        EXPECT_EQ(Read(img), c.expected) << c.what;
    }
}

// A gradient image made into a binary edge map, then cleared below the threshold.
TEST(ThresholdGT, GradientThresholdedIntoAnEdgeMap)
{
    TestImage gradient(4, 2, 1, eInt32);
    gradient.fill<std::int32_t>({0, 120, 121, 500, -3, 121, 122, 120});
    TestImage edges(4, 2, 1, eUInt8);
    const QVariant threshold = 120, zero = 0;
    uchar on = 255;
    // 120 is not above the threshold, so it gives 0 while 121, 122 and 500 give 255; the colour
    // flag changes nothing for a one-channel int32 image.
    ASSERT_EQ(ThresholdBinaryGT(gradient.buf, edges.buf, &threshold, &on, true), 0u);
    EXPECT_EQ(edges.samples<std::uint8_t>(), (Bytes{0, 0, 255, 255, 0, 255, 255, 0}));
    // The same threshold in place zeroes 0, 120 and -3 and keeps the rest.
    ASSERT_EQ(ThresholdGT(gradient.buf, &threshold, &zero, true), 0u);
    EXPECT_EQ(gradient.samples<std::int32_t>(),
              (std::vector<std::int32_t>{0, 0, 121, 500, 0, 121, 122, 0}));
}

// Every refusal in the order of the arguments, before a byte of any image is written.
TEST(Thresholds, RefusalsLeaveEveryImageUntouched)
{
    TestImage src(4, 3, 1, eUInt8);
    FillCounting<std::uint8_t>(src);
    TestImage dst(4, 3, 1, eUInt8);
    std::memset(dst.buf.data, 0xC3, dst.buf.dataSize);
    const Bytes srcBefore = src.samples<std::uint8_t>();
    const Bytes canary = dst.samples<std::uint8_t>();
    TestImage mask(4, 3, 1, eUInt8);
    FillMask(mask, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});

    TestImage rgb(4, 3, 3, eUInt8), mono16(4, 3, 1, eUInt16), narrow(3, 3, 1, eUInt8),
        short_(4, 2, 1, eUInt8), planar1(4, 3, 1, eUInt8, ePlanar), two(4, 3, 2, eUInt8),
        floats(4, 3, 1, eFloat), doubles(4, 3, 1, eDouble), mask16(4, 3, 1, eUInt16),
        mask2(4, 3, 2, eUInt8), complex(4, 3, 1, eComplex);
    // Each buffer below is a copy of a valid description with a field changed; the copies share
    // src's or dst's pixels, so a write through any of them would show in the final checks.
    SxImageBuf empty = src.buf;
    empty.data = nullptr;
    SxImageBuf bits = dst.buf, grid = dst.buf, layout = dst.buf, odd = src.buf, oddDst = dst.buf,
               unknown = src.buf, beyond = src.buf;
    // bits, grid and layout give a destination matching src except in colour bit depth, Bayer grid
    // or channel layout.
    bits.colorBitDepth = 7;
    grid.bayerGrid = eRGGB;
    layout.channelLayout = 2;
    // odd, oddDst and odd1 carry packing value 2, the first two with two channels and odd1 with
    // one.
    odd.packing = ExPixelPacking(2);
    odd.channels = 2;
    oddDst.packing = ExPixelPacking(2);
    oddDst.channels = 2;
    unknown.dataType = eUnknownDataType;
    // Type value 12 is refused with the same code as the unknown type.
    beyond.dataType = ExImageDataType(12);
    SxImageBuf unknownDst = dst.buf, beyondDst = dst.buf;
    unknownDst.dataType = eUnknownDataType;
    beyondDst.dataType = ExImageDataType(12);
    SxImageBuf odd1 = src.buf;
    odd1.packing = ExPixelPacking(2);

    const QVariant t[2] = {5, 5}, lo[2] = {0, 0}, hi[2] = {9, 9};
    uchar values[2] = {1, 1};
    // Short names for the valid source, destination and mask used by most cases.
    SxImageBuf& d = dst.buf;
    const SxImageBuf& s = src.buf;
    const SxImageBuf& m = mask.buf;
    // The in-place cases for float, double and complex show that the in-place binary form refuses
    // those types, while the to-destination form accepts floating samples.
    ExpectCodes({
        // In place.
        {"in place: no pixels", [&] { return ThresholdBinary(empty, t[0], lo[0], hi[0]); },
         0xA0004313u},
        {"in place: three channels", [&] { return ThresholdBinary(rgb.buf, t[0], lo[0], hi[0]); },
         0xA0004313u},
        {"in place: float", [&] { return ThresholdBinary(floats.buf, t[0], lo[0], hi[0]); },
         0xA000430Cu},
        {"in place: double", [&] { return ThresholdBinary(doubles.buf, t[0], lo[0], hi[0]); },
         0xA000430Cu},
        {"in place: complex", [&] { return ThresholdBinary(complex.buf, t[0], lo[0], hi[0]); },
         0xA000430Cu},
        {"in place: unknown type", [&] { return ThresholdBinary(unknown, t[0], lo[0], hi[0]); },
         0xA000430Cu},
        // To a destination.
        {"source without pixels", [&] { return ThresholdBinary(empty, d, t, lo, hi); },
         0xA0004313u},
        {"destination without pixels", [&] { return ThresholdBinary(s, empty, t, lo, hi); },
         0xA0004314u},
        {"destination narrower", [&] { return ThresholdBinary(s, narrow.buf, t, lo, hi); },
         0xA0004314u},
        {"destination shorter", [&] { return ThresholdBinary(s, short_.buf, t, lo, hi); },
         0xA0004314u},
        {"destination channels", [&] { return ThresholdBinary(s, two.buf, t, lo, hi); },
         0xA0004314u},
        {"destination type", [&] { return ThresholdBinary(s, mono16.buf, t, lo, hi); },
         0xA0004314u},
        {"destination bits", [&] { return ThresholdBinary(s, bits, t, lo, hi); }, 0xA0004314u},
        {"destination grid", [&] { return ThresholdBinary(s, grid, t, lo, hi); }, 0xA0004314u},
        {"destination packing", [&] { return ThresholdBinary(s, planar1.buf, t, lo, hi); },
         0xA0004314u},
        {"destination layout", [&] { return ThresholdBinary(s, layout, t, lo, hi); }, 0xA0004314u},
        {"no thresholds", [&] { return ThresholdBinary(s, d, nullptr, lo, hi); }, 0xA0004315u},
        {"no lows", [&] { return ThresholdBinary(s, d, t, nullptr, hi); }, 0xA0004316u},
        {"no highs", [&] { return ThresholdBinary(s, d, t, lo, nullptr); }, 0xA0004317u},
        {"unknown type", [&] { return ThresholdBinary(unknown, unknownDst, t, lo, hi); },
         0xA000430Cu},
        {"type 12", [&] { return ThresholdBinary(beyond, beyondDst, t, lo, hi); }, 0xA000430Cu},
        {"packing 2 with two channels", [&] { return ThresholdBinary(odd, oddDst, t, lo, hi); },
         0xA000430Cu},
        // Masked.
        {"masked: source", [&] { return ThresholdBinaryMasked(empty, m, d, t, lo, hi); },
         0xA0004313u},
        {"masked: mask without pixels",
         [&] { return ThresholdBinaryMasked(s, empty, d, t, lo, hi); }, 0xA0004314u},
        {"masked: mask type", [&] { return ThresholdBinaryMasked(s, mask16.buf, d, t, lo, hi); },
         0xA0004314u},
        {"masked: mask channels", [&] { return ThresholdBinaryMasked(s, mask2.buf, d, t, lo, hi); },
         0xA0004314u},
        {"masked: mask size", [&] { return ThresholdBinaryMasked(s, narrow.buf, d, t, lo, hi); },
         0xA0004314u},
        {"masked: destination", [&] { return ThresholdBinaryMasked(s, m, grid, t, lo, hi); },
         0xA0004315u},
        {"masked: thresholds", [&] { return ThresholdBinaryMasked(s, m, d, nullptr, lo, hi); },
         0xA0004316u},
        {"masked: lows", [&] { return ThresholdBinaryMasked(s, m, d, t, nullptr, hi); },
         0xA0004317u},
        {"masked: highs", [&] { return ThresholdBinaryMasked(s, m, d, t, lo, nullptr); },
         0xA0004318u},
        {"masked: packing", [&] { return ThresholdBinaryMasked(odd, m, oddDst, t, lo, hi); },
         0xA000430Cu},
        // Binary bytes.
        {"GT: source", [&] { return ThresholdBinaryGT(empty, d, t, values, false); }, 0xA0004313u},
        {"GT: destination pixels", [&] { return ThresholdBinaryGT(s, empty, t, values, false); },
         0xA0004314u},
        {"GT: destination type", [&] { return ThresholdBinaryGT(s, mono16.buf, t, values, false); },
         0xA0004314u},
        {"GT: destination size", [&] { return ThresholdBinaryGT(s, narrow.buf, t, values, false); },
         0xA0004314u},
        {"GT: destination packing",
         [&] { return ThresholdBinaryGT(s, planar1.buf, t, values, false); }, 0xA0004314u},
        {"GT: thresholds", [&] { return ThresholdBinaryGT(s, d, nullptr, values, false); },
         0xA0004315u},
        {"GT: values", [&] { return ThresholdBinaryGT(s, d, t, nullptr, false); }, 0xA0004316u},
        {"GT: packing 2", [&] { return ThresholdBinaryGT(odd1, oddDst, t, values, false); },
         0xA000430Cu},
        {"GT: complex", [&] { return ThresholdBinaryGT(complex.buf, d, t, values, false); },
         0xA000430Cu},
        // In place, keeping greater samples.
        {"GT in place: pixels", [&] { return ThresholdGT(empty, t, lo, false); }, 0xA0004313u},
        {"GT in place: thresholds", [&] { return ThresholdGT(d, nullptr, lo, false); },
         0xA0004314u},
        {"GT in place: values", [&] { return ThresholdGT(d, t, nullptr, false); }, 0xA0004315u},
        {"GT in place: packing 2", [&] { return ThresholdGT(oddDst, t, lo, false); }, 0xA000430Cu},
        {"GT in place: type 12", [&] { return ThresholdGT(beyondDst, t, lo, false); }, 0xA000430Cu},
    });
    // Only dst and src are checked afterwards; the other images exist only to be refused.
    EXPECT_EQ(dst.samples<std::uint8_t>(), canary);
    EXPECT_EQ(src.samples<std::uint8_t>(), srcBefore);
}

// The same bytes whatever the number of threads.
TEST(Thresholds, ResultsDoNotDependOnTheThreadCount)
{
    const int w = 67, h = 91;
    std::mt19937 random(5);
    std::vector<std::uint16_t> words(std::size_t(w) * h * 3);
    for (auto& v : words)
        v = std::uint16_t(random());
    TestImage src(w, h, 3, eUInt16);
    src.fill(words);
    TestImage mask(w, h, 1, eUInt8);
    // About half the pixels are selected, so the masked call both writes and skips.
    std::vector<std::uint8_t> selected(std::size_t(w) * h);
    for (auto& v : selected)
        v = std::uint8_t(random() % 2);
    mask.fill(selected);
    const QVariant t[3] = {20000, 30000, 40000}, lo[3] = {1, 2, 3}, hi[3] = {7, 8, 9};
    uchar values[3] = {10, 20, 30};

    // Runs the three operations at one thread count and joins their outputs, bytes widened to 16
    // bits, into one vector for a single comparison.
    const auto run = [&](int threads) {
        omp_set_num_threads(threads);
        TestImage out(w, h, 3, eUInt16), bytes(w, h, 3, eUInt8), kept(w, h, 3, eUInt16);
        EXPECT_EQ(ThresholdBinaryMasked(src.buf, mask.buf, out.buf, t, lo, hi), 0u);
        EXPECT_EQ(ThresholdBinaryGT(src.buf, bytes.buf, t, values, false), 0u);
        // kept is refilled from words because ThresholdGT rewrites it in place.
        kept.fill(words);
        EXPECT_EQ(ThresholdGT(kept.buf, t, lo, false), 0u);
        std::vector<std::uint16_t> all = out.samples<std::uint16_t>();
        for (std::uint8_t b : bytes.samples<std::uint8_t>())
            all.push_back(b);
        for (std::uint16_t v : kept.samples<std::uint16_t>())
            all.push_back(v);
        return all;
    };
    const int maxThreads = omp_get_max_threads();
    const auto one = run(1);
    // At least four threads even on a machine reporting fewer, so the second run is never
    // single-threaded.
    const auto many = run(std::max(4, maxThreads));
    // Restores the thread count for later tests.
    omp_set_num_threads(maxThreads);
    EXPECT_EQ(one, many);
}
