/*
 * Checks the one-line histogram functions. RowHistogram and ColHistogram fill a CxImageHistogram
 * from one row or column of an image. Their Masked forms count only the pixels the mask selects.
 * RowHistogram2D and ColHistogram2D put value pairs from two images into a sparse 2D histogram.
 * The one-image forms clear the histogram before counting, while the 2D forms add to what it
 * holds. Each test fills small TestImage buffers with known samples and compares counters plane by
 * plane. Refusals are checked by their returned code and by a marker counter that must stay as it
 * was.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/histogram_line.h"

using namespace zv;
using namespace zvtest;

TEST(LineHistogram, RowAndColumnHoldExactlyTheirLine)
{
    // Three pixels wide, two high, three interleaved bytes per pixel: row 1 holds bytes 10 to 18,
    // and column 2 holds pixel (2,0) as 7, 8, 9 and pixel (2,1) as 16, 17, 18.
    TestImage img(3, 2, 3, eUInt8);
    img.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    CxImageHistogram h;
    h.init(3, 256, 0);

    // Row 0 is counted first, so the row 1 call starts with counts it must remove; the
    // expectations below hold only row 1's three pixels.
    ASSERT_EQ(RowHistogram(img.buf, 0, h), 0u);
    ASSERT_EQ(RowHistogram(img.buf, 1, h), 0u); // cleared before counting
    // Bytes lie blue, green, red: plane 0 holds the third byte of each pixel of the row.
    EXPECT_EQ(Counters(h, 0), Expected(256, {{12, 1}, {15, 1}, {18, 1}}));
    // Plane 2 takes the first byte of each pixel of row 1: 10, 13 and 16.
    EXPECT_EQ(Counters(h, 2), Expected(256, {{10, 1}, {13, 1}, {16, 1}}));

    // Column 2 has one pixel per row, so each plane gets two counts, with plane 0 taking each
    // pixel's third byte and plane 1 its middle byte.
    ASSERT_EQ(ColHistogram(img.buf, 2, h), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{9, 1}, {18, 1}}));
    EXPECT_EQ(Counters(h, 1), Expected(256, {{8, 1}, {17, 1}}));
}

TEST(LineHistogram, MaskedLinesCountSelectedPixelsAndPlanarEqualsInterleaved)
{
    // Both images hold channel c of pixel (x, y) as 1000 c + 10 y + x, so channel 1 of (1,1) is
    // 1011; 12 bits keep every value below 4096.
    TestImage inter(3, 3, 2, eUInt16, ePixel, 0, 12);
    TestImage planar(3, 3, 2, eUInt16, ePlanar, 0, 12);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 2; ++c) {
                inter.set<std::uint16_t>(x, y, c, std::uint16_t(1000 * c + 10 * y + x));
                planar.set<std::uint16_t>(x, y, c, std::uint16_t(1000 * c + 10 * y + x));
            }
    // A mask larger than the image is read by the image's coordinates.
    TestImage mask(4, 4, 1, eUInt8);
    // The mask rows are 1 0 1 0, 0 1 1 0, 0 0 0 0 and 1 1 1 1; only the first three columns of the
    // first three rows lie over the image.
    FillMask(mask, {1, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 1});

    CxImageHistogram a, b;
    a.init(2, 4096, 0);
    b.init(2, 4096, 0);
    ASSERT_EQ(RowHistogramMasked(inter.buf, mask.buf, 1, a), 0u);
    ASSERT_EQ(RowHistogramMasked(planar.buf, mask.buf, 1, b), 0u);
    // Mask row 1 selects x = 1 and 2, so plane 1 gets 1001 + 10 and 1002 + 10.
    EXPECT_EQ(Counters(a, 1), Expected(4096, {{1011, 1}, {1012, 1}}));
    EXPECT_EQ(Counters(b, 1), Counters(a, 1));

    ASSERT_EQ(ColHistogramMasked(inter.buf, mask.buf, 2, a), 0u);
    ASSERT_EQ(ColHistogramMasked(planar.buf, mask.buf, 2, b), 0u);
    // Column 2 is selected at y = 0 and 1 but not at y = 2, so plane 0 gets 2 and 12, and 22 is
    // left out.
    EXPECT_EQ(Counters(a, 0), Expected(4096, {{2, 1}, {12, 1}}));
    EXPECT_EQ(Counters(b, 0), Counters(a, 0));

    TestImage none(3, 3, 1, eUInt8);
    // A fresh mask selects nothing here, and a still held the column counts, so zero totals show
    // that the masked row form clears as well.
    ASSERT_EQ(RowHistogramMasked(inter.buf, none.buf, 0, a), 0u);
    EXPECT_EQ(a.total(0) + a.total(1), 0u);
}

TEST(LineHistogram, ChecksAndCodes)
{
    TestImage img(4, 3, 1, eUInt16, ePixel, 0, 12);
    TestImage mask(4, 3, 1, eUInt8);
    CxImageHistogram h;
    h.init(1, 4096, 0);
    // A marker count that shows whether a call cleared or wrote the histogram.
    h.data[0][5] = 3;
    CxImageHistogram few;
    few.init(1, 256, 0);
    CxImageHistogram two;
    two.init(2, 4096, 0);
    // Each buffer below takes img's or mask's description with one field changed, so each case
    // breaks a single check.
    const SxImageBuf packed = quiltest::ImageInfo(img.buf).packing(ExPixelPacking(3));
    // Two rows of mask against three rows of image.
    const SxImageBuf smallMask = quiltest::ImageInfo(mask.buf).height(2);
    const SxImageBuf noMask = quiltest::ImageInfo(mask.buf).data(nullptr);
    const SxImageBuf rgbMask = quiltest::ImageInfo(mask.buf).channels(3);
    const SxImageBuf deep = quiltest::ImageInfo(img.buf).colorBitDepth(17);

    // Codes follow the argument at fault: the image's depth, then the line index, then the
    // histogram. In the masked forms every mask fault shares the line index's code. 256 levels and
    // two planes are both refused for a 12-bit one-channel image.
    ExpectCodes({
        {"17 bits", [&] { return RowHistogram(deep, 0, h); }, 0xA0004313u},
        {"row = height", [&] { return RowHistogram(img.buf, 3, h); }, 0xA0004314u},
        {"column -1", [&] { return ColHistogram(img.buf, -1, h); }, 0xA0004314u},
        {"256 levels for 12 bits", [&] { return RowHistogram(img.buf, 0, few); }, 0xA0004315u},
        {"planes != channels", [&] { return ColHistogram(img.buf, 0, two); }, 0xA0004315u},
        {"masked: row", [&] { return RowHistogramMasked(img.buf, mask.buf, 3, h); }, 0xA0004314u},
        {"masked: histogram", [&] { return ColHistogramMasked(img.buf, mask.buf, 0, few); },
         0xA0004315u},
        {"masked: no mask", [&] { return RowHistogramMasked(img.buf, noMask, 0, h); }, 0xA0004314u},
        {"masked: mask too small", [&] { return ColHistogramMasked(img.buf, smallMask, 0, h); },
         0xA0004314u},
        {"masked: three-channel mask", [&] { return RowHistogramMasked(img.buf, rgbMask, 0, h); },
         0xA0004314u},
    });
    EXPECT_EQ(h.data[0][5], 3u); // untouched by every refusal so far

    // Packing 3 passes every argument check above; its refusal comes after the histogram has been
    // cleared, so the marker is lost.
    EXPECT_EQ(RowHistogram(packed, 0, h), 0xA000430Cu);
    EXPECT_EQ(h.data[0][5], 0u); // this one clears first
}

TEST(LineHistogram, SampleBeyondTheLevelsLeavesTheHistogramAsItWas)
{
    // An 8-bit depth in uint16 storage lets 999 sit at (1,1), on row 1 and in column 1, far above
    // the 256 levels.
    TestImage img(3, 2, 1, eUInt16, ePixel, 0, 8);
    img.fill<std::uint16_t>({1, 2, 3, 4, 999, 6});
    TestImage mask(3, 2, 1, eUInt8);
    FillMask(mask, {1, 1, 1, 1, 0, 1});
    CxImageHistogram h;
    h.init(1, 256, 0);
    h.data[0][200] = 7;

    // Both lines contain 999, so both refuse with the image's code, and the histogram stays
    // exactly as it was, marker at level 200 included.
    EXPECT_EQ(RowHistogram(img.buf, 1, h), 0xA0004313u);
    EXPECT_EQ(ColHistogram(img.buf, 1, h), 0xA0004313u);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{200, 7}}));
    // Mask row 1 is 1 0 1, which hides 999, so the row passes, the marker is cleared and only 4
    // and 6 are counted.
    ASSERT_EQ(RowHistogramMasked(img.buf, mask.buf, 1, h), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{4, 1}, {6, 1}}));
}

TEST(LineHistogram2D, PairsGoToSecondValueRowFirstValueColumn)
{
    // a holds BGR bytes 1 to 18; b is one channel holding 100 to 105 in row order.
    TestImage a(3, 2, 3, eUInt8);
    a.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    TestImage b(3, 2, 1, eUInt8);
    b.fill<std::uint8_t>({100, 101, 102, 103, 104, 105});
    CxImageHistogramSparse2D h(1, 256);

    // Logical channel 0 of a is its third byte.
    ASSERT_EQ(RowHistogram2D(a.buf, 0, b.buf, 0, 1, h), 0u);
    QList<CxImageHistogramSparse2D::Item> items;
    // items lists the filled cells of plane 0; three items means each pixel of row 1 gave its own
    // cell.
    h.items(0, items);
    ASSERT_EQ(items.size(), 3);
    // value(plane, row, column) takes b's sample as the row and a's as the column: pixel (0,1)
    // pairs b's 103 with a's 12.
    EXPECT_EQ(h.value(0, 103, 12), 1);
    EXPECT_EQ(h.value(0, 104, 15), 1);
    EXPECT_EQ(h.value(0, 105, 18), 1);

    // Column 0 with a's channel 2, its first byte, pairs 1 with 100 and 10 with 103. Two calls
    // give counts of 2, so the 2D forms add to the histogram, and the row's cell (103, 12)
    // remains.
    ASSERT_EQ(ColHistogram2D(a.buf, 2, b.buf, 0, 0, h), 0u);
    ASSERT_EQ(ColHistogram2D(a.buf, 2, b.buf, 0, 0, h), 0u);
    EXPECT_EQ(h.value(0, 100, 1), 2);
    EXPECT_EQ(h.value(0, 103, 10), 2);
    EXPECT_EQ(h.value(0, 103, 12), 1);
}

TEST(LineHistogram2D, ChecksAndCodes)
{
    // a has two channels and b has one, both 4 x 3 at 12 bits; wide differs from b only in width.
    TestImage a(4, 3, 2, eUInt16, ePixel, 0, 12);
    TestImage b(4, 3, 1, eUInt16, ePixel, 0, 12);
    TestImage wide(5, 3, 1, eUInt16, ePixel, 0, 12);
    CxImageHistogramSparse2D h(1, 4096);
    CxImageHistogramSparse2D big(1, 8192);
    CxImageHistogramSparse2D two(2, 4096);
    const SxImageBuf other = quiltest::ImageInfo(b.buf).colorBitDepth(10);
    const SxImageBuf packed = quiltest::ImageInfo(a.buf).packing(ExPixelPacking(2));
    const SxImageBuf packed2 = quiltest::ImageInfo(b.buf).packing(ExPixelPacking(2));

    // Codes follow the argument at fault: first channel, then the second image's size or depth,
    // then the second channel, then the line index and the histogram, which share one code. More
    // levels than 4096 are refused as well.
    ExpectCodes({
        {"first channel", [&] { return RowHistogram2D(a.buf, 2, b.buf, 0, 0, h); }, 0xA0004314u},
        {"second size", [&] { return RowHistogram2D(a.buf, 0, wide.buf, 0, 0, h); }, 0xA0004315u},
        {"second depth", [&] { return ColHistogram2D(a.buf, 0, other, 0, 0, h); }, 0xA0004315u},
        {"second channel", [&] { return RowHistogram2D(a.buf, 0, b.buf, 1, 0, h); }, 0xA0004316u},
        {"row = height", [&] { return RowHistogram2D(a.buf, 0, b.buf, 0, 3, h); }, 0xA0004317u},
        {"column = width", [&] { return ColHistogram2D(a.buf, 0, b.buf, 0, 4, h); }, 0xA0004317u},
        {"8192 levels for 12 bits", [&] { return RowHistogram2D(a.buf, 0, b.buf, 0, 0, big); },
         0xA0004317u},
        {"two planes", [&] { return RowHistogram2D(a.buf, 0, b.buf, 0, 0, two); }, 0xA0004317u},
        {"packing", [&] { return RowHistogram2D(packed, 0, packed2, 0, 0, h); }, 0xA000430Cu},
    });

    // 5000 in the second image is above 4095 and draws the second image's code, not a code of its
    // own.
    b.set<std::uint16_t>(1, 0, 0, 5000);
    EXPECT_EQ(RowHistogram2D(a.buf, 0, b.buf, 0, 0, h), 0xA0004315u);
    b.set<std::uint16_t>(1, 0, 0, 0);
    // 4096 at the last pixel of row 0, in a's channel 1, draws the first image's code.
    a.set<std::uint16_t>(3, 0, 1, 4096);
    EXPECT_EQ(RowHistogram2D(a.buf, 1, b.buf, 0, 0, h), 0xA0004313u);
    QList<int> rows;
    // h has no rows afterwards, so neither refusal counted anything, not even the pixels before
    // the bad sample.
    h.rows(0, rows);
    EXPECT_TRUE(rows.isEmpty());
}
