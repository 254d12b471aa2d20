/*
 * Tests the extreme-value functions MinMax, MinMaxMasked and MinMaxMosaic on small TestImage
 * buffers whose samples are filled in memory order. Each case builds an image, expects a return of
 * 0, and compares the QVariant minima and maxima entry by entry. For three-channel colour, MinMax
 * reports channels in reverse of memory order while MinMaxMasked keeps memory order. A mosaic grid
 * gives one entry per cell position only in the unmasked form, and planar images give one entry
 * per plane. Pixels left unselected leave each type's starting extremes, NaN is skipped while
 * infinity counts, and malformed arguments map to fixed return codes.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/extremes/minmax.h"

#include <cmath>
#include <limits>

using namespace zv;
using namespace zvtest;

namespace {

// Equal to the largest finite float, which the float minimum starts from, so it shows up wherever
// no sample replaced the start.
constexpr float kFloatMax = 3.4028235e38f;

} // namespace

// MinMax reverses the memory order of a three-channel image, while MinMaxMasked over the same
// image with every pixel selected reports memory order.
TEST(MinMax, LogicalChannelOrderForMinMaxMemoryOrderForMasked)
{
    TestImage bgr(2, 2, 3, eUInt8);
    // Blue 1..4, green 10..40, red 100..250 in memory order B, G, R.
    bgr.fill<std::uint8_t>({1, 10, 100, 4, 40, 250, 2, 30, 150, 3, 20, 200});
    QVariant mins[3], maxs[3];
    // Entry 0 collects the third memory sample of each pixel: 100, 250, 150 and 200 give a minimum
    // of 100 and a maximum of 250.
    ASSERT_EQ(MinMax(bgr.buf, mins, maxs), 0u);
    EXPECT_EQ(mins[0], QVariant(100));
    EXPECT_EQ(maxs[0], QVariant(250));
    EXPECT_EQ(mins[2], QVariant(1));
    EXPECT_EQ(maxs[2], QVariant(4));
    // Extremes of uint8 samples come back as Int QVariants, so comparing against QVariant(int)
    // also checks the variant type.
    EXPECT_EQ(mins[0].userType(), QMetaType::Int);

    TestImage all(2, 2, 1, eUInt8);
    FillMask(all, {1, 1, 1, 1});
    // With every mask value 1, entry 0 now holds the first memory samples, the blue values 1 to 4.
    ASSERT_EQ(MinMaxMasked(bgr.buf, all.buf, mins, maxs), 0u);
    EXPECT_EQ(mins[0], QVariant(1));
    EXPECT_EQ(maxs[0], QVariant(4));
    EXPECT_EQ(mins[2], QVariant(100));

    // A single selected pixel gives its own samples as both extremes.
    TestImage one(2, 2, 1, eUInt8);
    // The mask value 5 is not 1 and still selects its pixel. Slot 2 of a row-major 2 by 2 mask is
    // x 0, y 1, whose samples are 2, 30 and 150.
    FillMask(one, {0, 0, 5, 0});
    ASSERT_EQ(MinMaxMasked(bgr.buf, one.buf, mins, maxs), 0u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(mins[c], maxs[c]) << c;
        // Index c of the masked result is compared with memory channel c, which confirms memory
        // order for the masked form.
        EXPECT_EQ(mins[c], QVariant(int(bgr.at<std::uint8_t>(0, 1, c)))) << c;
    }
}

// An RGGB grid splits a 4 by 2 image into 2 by 2 cells. Top-left positions hold 10 and 11,
// top-right 20 and 21, bottom-left 30 and 31, and bottom-right 40 and 41. Entry k therefore runs
// from lo[k] to lo[k] + 1.
TEST(MinMax, MosaicImagesGiveOneEntryPerCellPosition)
{
    TestImage raw(4, 2, 1, eUInt16);
    raw.fill<std::uint16_t>({10, 20, 11, 21, 30, 40, 31, 41});
    raw.buf.bayerGrid = eRGGB;
    QVariant mins[4], maxs[4];
    ASSERT_EQ(MinMax(raw.buf, mins, maxs), 0u);
    const int lo[4] = {10, 20, 30, 40};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mins[k], QVariant(lo[k])) << k;
        EXPECT_EQ(maxs[k], QVariant(lo[k] + 1)) << k;
    }

    // Without a grid the single-channel image is one range, 10 to 41. Seeding m2[1] with -1 shows
    // that entry 1 is never written.
    raw.buf.bayerGrid = eBayerNone;
    QVariant m2[4] = {QVariant(), QVariant(-1)}, x2[4];
    ASSERT_EQ(MinMax(raw.buf, m2, x2), 0u);
    EXPECT_EQ(m2[0], QVariant(10));
    EXPECT_EQ(x2[0], QVariant(41));
    EXPECT_EQ(m2[1], QVariant(-1)); // one entry only

    // The masked form knows no mosaic.
    raw.buf.bayerGrid = eMultispectral;
    TestImage mask(4, 2, 1, eUInt8);
    FillMask(mask, {1, 1, 1, 1, 1, 1, 1, 1});
    QVariant m3[2] = {QVariant(), QVariant(-1)}, x3[2];
    ASSERT_EQ(MinMaxMasked(raw.buf, mask.buf, m3, x3), 0u);
    EXPECT_EQ(m3[0], QVariant(10));
    EXPECT_EQ(m3[1], QVariant(-1));
}

// The planes hold {-5, 5}, {7, 7} and {-32768, 32767}. Entry k matches plane k, so planar results
// are not reversed, and the int16 limits pass through unchanged.
TEST(MinMax, PlanarImagesGiveOneEntryPerPlane)
{
    TestImage planar(2, 1, 3, eInt16, ePlanar);
    planar.fill<std::int16_t>({-5, 5, 7, 7, -32768, 32767});
    QVariant mins[3], maxs[3];
    ASSERT_EQ(MinMax(planar.buf, mins, maxs), 0u);
    EXPECT_EQ(mins[0], QVariant(-5));
    EXPECT_EQ(maxs[1], QVariant(7));
    EXPECT_EQ(mins[2], QVariant(-32768));
    EXPECT_EQ(maxs[2], QVariant(32767));
}

// Each type's minimum starts at that type's largest value and its maximum at its lowest. For float
// and double these are the negated largest finite values, not infinities. Written as -2147483647 -
// 1 because 2147483648 is not an int literal.
TEST(MinMax, NoSelectedPixelKeepsEachTypesInitialValues)
{
    struct Case {
        ExImageDataType type;
        QVariant lo, hi;
    } cases[] = {
        {eInt8, QVariant(127), QVariant(-128)},
        {eUInt8, QVariant(255), QVariant(0)},
        {eInt16, QVariant(32767), QVariant(-32768)},
        {eUInt16, QVariant(65535), QVariant(0)},
        {eInt32, QVariant(2147483647), QVariant(int(-2147483647 - 1))},
        {eUInt32, QVariant(4294967295u), QVariant(0u)},
        {eFloat, QVariant(kFloatMax), QVariant(-kFloatMax)},
        {eDouble, QVariant(1.7976931348623157e308), QVariant(-1.7976931348623157e308)},
        {eInt64, QVariant(qlonglong(9223372036854775807ll)),
         QVariant(qlonglong(std::numeric_limits<qlonglong>::min()))},
        {eUInt64, QVariant(qulonglong(18446744073709551615ull)), QVariant(qulonglong(0))},
    };
    // The mask is never filled, so the test depends on a fresh TestImage holding zeros, meaning no
    // pixel is selected.
    TestImage none(2, 2, 1, eUInt8);
    for (const Case& c : cases) {
        TestImage img(2, 2, 2, c.type);
        QVariant mins[2], maxs[2];
        ASSERT_EQ(MinMaxMasked(img.buf, none.buf, mins, maxs), 0u) << c.type;
        for (int k = 0; k < 2; ++k) {
            // The variant type is checked as well, for example unsigned for uint32 and qlonglong
            // for int64.
            EXPECT_EQ(mins[k].userType(), c.lo.userType()) << c.type;
            EXPECT_EQ(mins[k], c.lo) << c.type;
            EXPECT_EQ(maxs[k], c.hi) << c.type;
        }
    }
}

// An all-NaN image leaves both starting values. In the second image, +infinity becomes the
// maximum, but the minimum stays at kFloatMax because infinity is not below it and the NaN is
// skipped.
TEST(MinMax, NanNeverCountsInfinityDoes)
{
    TestImage nan(2, 1, 1, eFloat);
    nan.fill<float>({std::nanf(""), std::nanf("")});
    QVariant lo, hi;
    ASSERT_EQ(MinMax(nan.buf, &lo, &hi), 0u);
    EXPECT_EQ(lo.toFloat(), kFloatMax);
    EXPECT_EQ(hi.toFloat(), -kFloatMax);

    TestImage inf(2, 1, 1, eFloat);
    inf.fill<float>({INFINITY, std::nanf("")});
    ASSERT_EQ(MinMax(inf.buf, &lo, &hi), 0u);
    EXPECT_EQ(lo.toFloat(), kFloatMax);
    EXPECT_EQ(hi.toFloat(), INFINITY);

    TestImage mixed(3, 1, 1, eDouble);
    mixed.fill<double>({std::nan(""), -2.5, 7.0});
    ASSERT_EQ(MinMax(mixed.buf, &lo, &hi), 0u);
    EXPECT_EQ(lo, QVariant(-2.5));
    EXPECT_EQ(hi, QVariant(7.0));
}

// Position entry k is the first pixel of cell position k in scan order. The maximum starts below
// 255, so the first 255 at each position replaces it and later equal samples do not.
TEST(MinMaxMosaic, PositionsAreTheFirstPixelsHoldingTheExtremes)
{
    TestImage img(4, 4, 1, eUInt8);
    img.fill<std::uint8_t>(std::vector<std::uint8_t>(16, 255));
    QVariant mins[4], maxs[4];
    QPoint minAt[4], maxAt[4];
    ASSERT_EQ(MinMaxMosaic(img.buf, 2, 2, mins, maxs, minAt, maxAt), 0u);
    const QPoint first[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(mins[k], QVariant(255));
        EXPECT_EQ(minAt[k], QPoint(0, 0)) << k; // 255 never replaced the initial minimum
        EXPECT_EQ(maxAt[k], first[k]) << k;
    }

    // With a 4 by 1 cell, position k covers columns x where x mod 4 equals k. The 7 at column 1
    // lands in entry 1 and the 7 at column 3 in entry 3. The reported points are image
    // coordinates, not cell coordinates.
    img.set<std::uint8_t>(3, 2, 0, 7);
    img.set<std::uint8_t>(1, 2, 0, 7);
    QVariant m1[4 * 1], x1[4];
    // Passing nullptr for the maximum positions is accepted, and entry 0 sees only the value 255.
    ASSERT_EQ(MinMaxMosaic(img.buf, 4, 1, m1, x1, minAt, nullptr), 0u);
    EXPECT_EQ(m1[1], QVariant(7));
    EXPECT_EQ(minAt[1], QPoint(1, 2));
    EXPECT_EQ(minAt[3], QPoint(3, 2));
    EXPECT_EQ(m1[0], QVariant(255));
}

TEST(MinMax, ArgumentCodes)
{
    TestImage img(4, 2, 1, eUInt8);
    TestImage rgb(4, 2, 3, eUInt8);
    TestImage mask(4, 2, 1, eUInt8);
    QVariant m[16], x[16];
    // The quiltest::ImageInfo modifiers derive buffers from valid images with one property
    // changed, so each case varies a single argument.
    const SxImageBuf complex = quiltest::ImageInfo(img.buf).dataType(eComplex);
    const SxImageBuf gridRgb = quiltest::ImageInfo(rgb.buf).bayerGrid(eBGGR);
    const SxImageBuf packed = quiltest::ImageInfo(rgb.buf).packing(ExPixelPacking(2));
    const SxImageBuf unknown = quiltest::ImageInfo(img.buf).dataType(eUnknownDataType);
    // A width of 5 makes the mask disagree with the 4-pixel-wide image.
    const SxImageBuf bigMask = quiltest::ImageInfo(mask.buf).width(5);

    // A mosaic cell width of 3 does not divide the image width of 4, and a width of 8 exceeds it;
    // both are refused, as is a height of 0.
    ExpectCodes({
        {"complex", [&] { return MinMax(complex, m, x); }, 0xA0004313u},
        {"no minima", [&] { return MinMax(img.buf, nullptr, x); }, 0xA0004314u},
        {"no maxima", [&] { return MinMax(img.buf, m, nullptr); }, 0xA0004315u},
        {"colour with a grid", [&] { return MinMax(gridRgb, m, x); }, 0xA000430Cu},
        {"packing 2", [&] { return MinMax(packed, m, x); }, 0xA000430Cu},
        {"masked: complex", [&] { return MinMaxMasked(complex, mask.buf, m, x); }, 0xA0004313u},
        {"masked: mask size", [&] { return MinMaxMasked(img.buf, bigMask, m, x); }, 0xA0004314u},
        {"masked: minima", [&] { return MinMaxMasked(img.buf, mask.buf, nullptr, x); },
         0xA0004315u},
        {"masked: maxima", [&] { return MinMaxMasked(img.buf, mask.buf, m, nullptr); },
         0xA0004316u},
        {"masked: packing", [&] { return MinMaxMasked(packed, mask.buf, m, x); }, 0xA000430Cu},
        {"mosaic: complex", [&] { return MinMaxMosaic(complex, 2, 2, m, x, nullptr, nullptr); },
         0xA0004313u},
        {"mosaic: three channels",
         [&] { return MinMaxMosaic(rgb.buf, 2, 2, m, x, nullptr, nullptr); }, 0xA0004313u},
        {"mosaic: width 3", [&] { return MinMaxMosaic(img.buf, 3, 2, m, x, nullptr, nullptr); },
         0xA0004314u},
        {"mosaic: width 8", [&] { return MinMaxMosaic(img.buf, 8, 2, m, x, nullptr, nullptr); },
         0xA0004314u},
        {"mosaic: height 0", [&] { return MinMaxMosaic(img.buf, 2, 0, m, x, nullptr, nullptr); },
         0xA0004315u},
        {"mosaic: minima",
         [&] { return MinMaxMosaic(img.buf, 2, 2, nullptr, x, nullptr, nullptr); }, 0xA0004314u},
        {"mosaic: maxima",
         [&] { return MinMaxMosaic(img.buf, 2, 2, m, nullptr, nullptr, nullptr); }, 0xA0004315u},
    });

    // An unknown data type still returns 0 but leaves the output untouched, as the preset 42
    // shows.
    QVariant untouched(42);
    EXPECT_EQ(MinMax(unknown, &untouched, x), 0u);
    EXPECT_EQ(untouched, QVariant(42));
}
