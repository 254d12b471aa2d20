/*
 * Tests the image histogram functions: Histogram in its whole-image, rectangle, window-mask and
 * offset-list forms, HistogramEx, and the colour-and-grey helpers. Each form has a variant that
 * counts one chosen channel into one chosen plane. Each test builds small TestImage buffers with
 * known samples, sets up a CxImageHistogram with init(planes, levels, extra) where needed, runs
 * the call, and compares each plane's counters with an Expected table or a total. The refusal
 * tests use ImageInfo to make copies of a good buffer with one field changed. ExpectCodes checks
 * each case's return code, and a total afterwards shows that no refused call added counts.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/histogram_image.h"

#include <cstring>

using namespace zv;
using namespace zvtest;
using quiltest::ImageInfo;

namespace {

// A 3 x 2 uint8 BGR image (memory order blue, green, red) and a histogram of three planes.
struct RgbFixture {
    // Width 3, height 2, three uint8 channels: the 18 bytes filled below are six pixels of three
    // bytes each, stored row by row.
    TestImage img{3, 2, 3, eUInt8};
    CxImageHistogram hist;
    RgbFixture()
    {
        // Pixel (1,0) holds bytes 4, 5, 6 and pixel (1,1) holds 13, 14, 15. The column rectangle
        // in the first test relies on this layout.
        img.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
        // Three planes of 256 levels with no extra, one plane per channel, so the whole-image form
        // accepts it.
        hist.init(3, 256, 0);
    }
};

// Sums total(p) over every plane of h. After a run of refusals, a zero result shows that no plane
// took a count.
std::uint32_t TotalOf(const CxImageHistogram& h)
{
    std::uint32_t sum = 0;
    for (int p = 0; p < h.planes; ++p)
        sum += h.total(p);
    return sum;
}

} // namespace

TEST(Histogram, WholeImageAndRectangleCountLogicalChannels)
{
    RgbFixture f;
    // A return of 0 is success; every refusal in these tests returns a nonzero code.
    ASSERT_EQ(Histogram(f.img.buf, f.hist), 0u);
    // Plane 0 (red) takes the third byte of each pixel.
    EXPECT_EQ(Counters(f.hist, 0),
              Expected(256, {{3, 1}, {6, 1}, {9, 1}, {12, 1}, {15, 1}, {18, 1}}));
    // Plane 2 (blue) takes the first byte of each pixel, so for this 8-bit BGR image logical
    // channel c is memory byte 2 - c.
    EXPECT_EQ(Counters(f.hist, 2),
              Expected(256, {{1, 1}, {4, 1}, {7, 1}, {10, 1}, {13, 1}, {16, 1}}));

    // Counts are added; a rectangle of the second column only.
    CxImageHistogram two;
    // Two planes, so the rectangle form counts only channels 0 and 1 here.
    two.init(2, 256, 0);
    ASSERT_EQ(Histogram(f.img.buf, QRect(1, 0, 1, 2), two), 0u);
    // The same rectangle is counted a second time. Counts add instead of resetting, so each of the
    // two pixels ends at 2.
    ASSERT_EQ(Histogram(f.img.buf, QRect(1, 0, 1, 2), two), 0u);
    // Red is the third byte, so the column holds 6 from pixel (1,0) and 15 from pixel (1,1).
    EXPECT_EQ(Counters(two, 0), Expected(256, {{6, 2}, {15, 2}}));
    EXPECT_EQ(Counters(two, 1), Expected(256, {{5, 2}, {14, 2}}));

    // A histogram of two planes counts channels 0 and 1; the window form refuses it.
    CxImageHistogram few;
    few.init(2, 256, 0);
    // The whole-image form accepts fewer planes than channels: the six pixels go to plane 0 and
    // plane 1, and the third channel is not counted.
    ASSERT_EQ(Histogram(f.img.buf, few), 0u);
    EXPECT_EQ(few.total(0), 6u);
    EXPECT_EQ(few.total(1), 6u);
    TestImage window(1, 1, 1, eUInt8);
    FillMask(window, {1});
    // The window form refuses a histogram whose plane count differs from the channel count, even
    // though the whole-image form accepted it.
    EXPECT_EQ(Histogram(f.img.buf, window.buf, QPoint(0, 0), few), 0xA0004316u);
    // The total is still 6, so the refused window call added nothing.
    EXPECT_EQ(few.total(0), 6u);
}

TEST(Histogram, OneChannelFormsCountIntoTheChosenPlane)
{
    // Planar, two 16-bit channels, 12 significant bits. The first six values are channel 0 and the
    // next six channel 1, and 4095 is the top of 4096 levels.
    TestImage img(3, 2, 2, eUInt16, ePlanar, 0, 12);
    img.fill<std::uint16_t>({1, 2, 3, 4, 5, 4095, 100, 200, 300, 400, 500, 600});
    CxImageHistogram h;
    h.init(3, 4096, 0);
    // Channel 1 goes into plane 2: its six samples 100 to 600 land there and planes 0 and 1 stay
    // empty.
    ASSERT_EQ(Histogram(img.buf, 1, h, 2), 0u);
    EXPECT_EQ(Counters(h, 2),
              Expected(4096, {{100, 1}, {200, 1}, {300, 1}, {400, 1}, {500, 1}, {600, 1}}));
    EXPECT_EQ(h.total(0) + h.total(1), 0u);
    // The rectangle at x 1, y 1 with width 2 and height 1 covers pixels (1,1) and (2,1). Channel 0
    // there holds 5 and 4095, and 4095 fills the last of the 4096 bins.
    ASSERT_EQ(Histogram(img.buf, QRect(1, 1, 2, 1), 0, h, 0), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(4096, {{5, 1}, {4095, 1}}));
    // An empty rectangle inside the image counts nothing.
    ASSERT_EQ(Histogram(img.buf, QRect(2, 0, 0, 2), 0, h, 1), 0u);
    // x 2 plus width 0 is still inside the 3-pixel width, so the call succeeds with no count.
    EXPECT_EQ(h.total(1), 0u);
}

TEST(Histogram, WindowFormsCountUnderTheWindowBytesPlanarAndInterleaved)
{
    const int w = 4, h = 3;
    // The same samples go into an interleaved and a planar image so the two layouts can be
    // compared bin for bin.
    TestImage inter(w, h, 3, eUInt16, ePixel, 0, 10);
    TestImage planar(w, h, 3, eUInt16, ePlanar, 0, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Each sample is 100 * c + 10 * y + x, so a counted value tells its channel, row
                // and column; channel 1 at (3,2) is 123.
                const auto v = std::uint16_t(100 * c + 10 * y + x);
                inter.set<std::uint16_t>(x, y, c, v);
                planar.set<std::uint16_t>(x, y, c, v);
            }
    TestImage window(2, 2, 1, eUInt8);
    // Any nonzero byte selects a cell: 9 counts like 1. Only the bottom-left cell, which holds 0,
    // is excluded.
    FillMask(window, {1, 1, 0, 9});

    CxImageHistogram a, b;
    a.init(3, 1024, 0);
    b.init(3, 1024, 0);
    // Placed at (2, 1): pixels (2,1), (3,1) and (3,2).
    ASSERT_EQ(Histogram(inter.buf, window.buf, QPoint(2, 1), a), 0u);
    ASSERT_EQ(Histogram(planar.buf, window.buf, QPoint(2, 1), b), 0u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Counters(a, c), Counters(b, c));
        // Pixels (2,1), (3,1) and (3,2) give 100c + 12, 100c + 13 and 100c + 23 in each channel c.
        EXPECT_EQ(Counters(a, c),
                  Expected(1024, {{100 * c + 12, 1}, {100 * c + 13, 1}, {100 * c + 23, 1}}));
    }

    CxImageHistogram one;
    one.init(3, 1024, 0);
    // The window at the origin counts channel 2 into plane 1. Cells (0,0), (1,0) and (1,1) give
    // 200, 201 and 211; the cell holding 0 at (0,1) is skipped.
    ASSERT_EQ(Histogram(planar.buf, window.buf, QPoint(0, 0), 2, one, 1), 0u);
    EXPECT_EQ(Counters(one, 1), Expected(1024, {{200, 1}, {201, 1}, {211, 1}}));
    EXPECT_EQ(one.total(0) + one.total(2), 0u);
}

TEST(Histogram, OffsetFormsCountInListOrderAndPassOverPointsOutside)
{
    TestImage img(3, 3, 2, eUInt8);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Channel 0 holds 1 to 9 row by row, and channel 1 holds the same plus 49, so the
            // centre (1,1) is 5 and 54.
            img.set<std::uint8_t>(x, y, 0, std::uint8_t(1 + x + 3 * y));
            img.set<std::uint8_t>(x, y, 1, std::uint8_t(50 + x + 3 * y));
        }
    // The offsets are added to the centre (1,1). (0,0) appears twice and counts twice. (5,0) lands
    // at x 6, outside the image. The extreme values would overflow an int when added to the
    // centre, so they check that such points are passed over and no wrapped position is counted.
    const QList<QPoint> offsets{
        {0, 0}, {1, 1}, {-1, -1}, {0, 0}, {5, 0}, {-2147483647, 0}, {2147483647, 2147483647}};
    CxImageHistogram h;
    h.init(2, 256, 0);
    ASSERT_EQ(Histogram(img.buf, QPoint(1, 1), offsets, h), 0u);
    // The offsets in list order give pixels (1,1), (2,2), (0,0) and (1,1) again, so values 5, 9, 1
    // and 5.
    EXPECT_EQ(Counters(h, 0), Expected(256, {{5, 2}, {9, 1}, {1, 1}}));
    EXPECT_EQ(Counters(h, 1), Expected(256, {{54, 2}, {58, 1}, {50, 1}}));

    CxImageHistogram one;
    one.init(2, 256, 0);
    // Channel 1 into plane 0 from the centre (0,2): (0,0) reaches 56, (2,-2) reaches (2,0) with
    // 52, and (-1,0) reaches x -1, which is outside and ignored.
    ASSERT_EQ(Histogram(img.buf, QPoint(0, 2), {{0, 0}, {2, -2}, {-1, 0}}, 1, one, 0), 0u);
    EXPECT_EQ(Counters(one, 0), Expected(256, {{56, 1}, {52, 1}}));
    // An empty offset list succeeds and adds nothing; plane 0 keeps its two counts.
    ASSERT_EQ(Histogram(img.buf, QPoint(0, 2), {}, 1, one, 0), 0u);
    EXPECT_EQ(one.total(0), 2u);
}

TEST(Histogram, BadArgumentsGetTheirCodesAndCountNothing)
{
    TestImage img(4, 4, 2, eUInt8);
    // Every sample is 7, inside any level range, so each refusal below comes from an argument and
    // not from the data.
    img.fill<std::uint8_t>(std::vector<std::uint8_t>(32, 7));
    TestImage window(2, 2, 1, eUInt8);
    FillMask(window, {1, 1, 1, 1});
    TestImage bigWindow(5, 1, 1, eUInt8);
    TestImage wordWindow(2, 2, 1, eUInt16);
    // Each ImageInfo copy differs from the good buffer in one field: no data, a wider or signed
    // type, 10 bits for a byte type, or packing 2.
    const SxImageBuf noData = ImageInfo(img.buf).data(nullptr);
    const SxImageBuf word = ImageInfo(img.buf).dataType(eInt32);
    const SxImageBuf signedBytes = ImageInfo(img.buf).dataType(eInt8);
    const SxImageBuf deep = ImageInfo(img.buf).colorBitDepth(10);
    const SxImageBuf packed = ImageInfo(img.buf).packing(ExPixelPacking(2));
    const SxImageBuf twoChannelWindow = ImageInfo(window.buf).channels(2);
    // empty is never initialised and so has no counters. few has 255 levels, one fewer than 8 bits
    // need. three has a plane too many for the two channels.
    CxImageHistogram hist, empty, few, three;
    hist.init(2, 256, 0);
    few.init(2, 255, 0);
    three.init(3, 256, 0);
    const QRect all(0, 0, 4, 4);
    const QList<QPoint> offs{{0, 0}};

    // Each factory returns a thunk that ExpectCodes can run under a label. Images and histograms
    // are captured by reference, so they must live until the table has run.
    const auto rect = [](const SxImageBuf& i, QRect r, CxImageHistogram& h) {
        return [&i, r, &h] { return Histogram(i, r, h); };
    };
    const auto rect1 = [](const SxImageBuf& i, QRect r, int c, CxImageHistogram& h, int p) {
        return [&i, r, c, &h, p] { return Histogram(i, r, c, h, p); };
    };
    const auto whole = [](const SxImageBuf& i, CxImageHistogram& h) {
        return [&i, &h] { return Histogram(i, h); };
    };
    const auto whole1 = [](const SxImageBuf& i, int c, CxImageHistogram& h, int p) {
        return [&i, c, &h, p] { return Histogram(i, c, h, p); };
    };
    const auto win = [](const SxImageBuf& i, const SxImageBuf& w, QPoint pt, CxImageHistogram& h) {
        return [&i, &w, pt, &h] { return Histogram(i, w, pt, h); };
    };
    const auto win1 = [](const SxImageBuf& i, const SxImageBuf& w, QPoint pt, int c,
                         CxImageHistogram& h, int p) {
        return [&i, &w, pt, c, &h, p] { return Histogram(i, w, pt, c, h, p); };
    };
    // offs is captured by reference and holds the single offset (0,0).
    const auto list = [&offs](const SxImageBuf& i, QPoint pt, CxImageHistogram& h) {
        return [&i, pt, &offs, &h] { return Histogram(i, pt, offs, h); };
    };
    const auto list1 = [&offs](const SxImageBuf& i, QPoint pt, int c, CxImageHistogram& h, int p) {
        return [&i, pt, &offs, c, &h, p] { return Histogram(i, pt, offs, c, h, p); };
    };
    const SxImageBuf& I = img.buf;
    const SxImageBuf& W = window.buf;

    // Codes belong to each form and rise with each argument it checks. The same fault can
    // therefore differ: too few levels is 0xA0004315 in the rectangle form but 0xA0004316 in the
    // one-channel rectangle form. Packing 2 gives 0xA000430C in every form. The bad window at
    // point (-1,0) gets the point code rather than the size code it gets at (0,0).
    ExpectCodes({
        {"rect: no pixels", rect(noData, all, hist), 0xA0004313u},
        {"rect: int32", rect(word, all, hist), 0xA0004313u},
        {"rect: int8", rect(signedBytes, all, hist), 0xA0004313u},
        {"rect: uint8 of 10 bits", rect(deep, all, hist), 0xA0004313u},
        {"rect: one pixel outside", rect(I, QRect(1, 0, 4, 4), hist), 0xA0004314u},
        {"rect: negative height", rect(I, QRect(1, 0, 2, -1), hist), 0xA0004314u},
        {"rect: no counters", rect(I, all, empty), 0xA0004315u},
        {"rect: too few levels", rect(I, all, few), 0xA0004315u},
        {"rect: packing 2", rect(packed, all, hist), 0xA000430Cu},
        {"whole: no pixels", whole(noData, hist), 0xA0004313u},
        {"whole: histogram", whole(I, few), 0xA0004315u},
        {"rect1: image", rect1(deep, all, 0, hist, 0), 0xA0004313u},
        {"rect1: outside", rect1(I, QRect(0, 1, 4, 4), 0, hist, 0), 0xA0004314u},
        {"rect1: channel = channels", rect1(I, all, 2, hist, 0), 0xA0004315u},
        {"rect1: channel -1", rect1(I, all, -1, hist, 0), 0xA0004315u},
        {"rect1: levels", rect1(I, all, 0, few, 0), 0xA0004316u},
        {"rect1: no counters", rect1(I, all, 0, empty, 0), 0xA0004316u},
        {"rect1: plane", rect1(I, all, 0, hist, 2), 0xA0004317u},
        {"rect1: packing", rect1(packed, all, 0, hist, 0), 0xA000430Cu},
        {"whole1: channel", whole1(I, 2, hist, 0), 0xA0004315u},
        {"whole1: histogram", whole1(I, 0, empty, 0), 0xA0004316u},
        {"whole1: plane", whole1(I, 0, hist, -1), 0xA0004317u},
        {"window: image", win(noData, W, {0, 0}, hist), 0xA0004313u},
        {"window: window of words", win(I, wordWindow.buf, {0, 0}, hist), 0xA0004314u},
        {"window: two-channel window", win(I, twoChannelWindow, {0, 0}, hist), 0xA0004314u},
        {"window: point outside", win(I, W, {4, 0}, hist), 0xA0004315u},
        {"window: point before bad size", win(I, bigWindow.buf, {-1, 0}, hist), 0xA0004315u},
        {"window: wider than the image", win(I, bigWindow.buf, {0, 0}, hist), 0xA0004314u},
        {"window: placed beyond the edge", win(I, W, {3, 3}, hist), 0xA0004315u},
        {"window: planes != channels", win(I, W, {0, 0}, three), 0xA0004316u},
        {"window: levels", win(I, W, {0, 0}, few), 0xA0004316u},
        {"window: packing", win(packed, W, {0, 0}, hist), 0xA000430Cu},
        {"window1: image", win1(word, W, {0, 0}, 0, hist, 0), 0xA0004313u},
        {"window1: too large", win1(I, bigWindow.buf, {0, 0}, 0, hist, 0), 0xA0004314u},
        {"window1: point outside", win1(I, W, {0, 4}, 0, hist, 0), 0xA0004315u},
        {"window1: channel", win1(I, W, {0, 0}, 2, hist, 0), 0xA0004316u},
        {"window1: histogram", win1(I, W, {0, 0}, 0, three, 0), 0xA0004317u},
        {"window1: plane", win1(I, W, {0, 0}, 0, hist, 2), 0xA0004318u},
        {"window1: packing", win1(packed, W, {0, 0}, 0, hist, 0), 0xA000430Cu},
        {"list: image", list(signedBytes, {0, 0}, hist), 0xA0004313u},
        {"list: centre outside", list(I, {0, -1}, hist), 0xA0004314u},
        {"list: histogram", list(I, {0, 0}, three), 0xA0004316u},
        {"list: packing", list(packed, {0, 0}, hist), 0xA000430Cu},
        {"list1: image", list1(deep, {0, 0}, 0, hist, 0), 0xA0004313u},
        {"list1: centre outside", list1(I, {4, 0}, 0, hist, 0), 0xA0004314u},
        {"list1: channel", list1(I, {0, 0}, 2, hist, 0), 0xA0004316u},
        {"list1: histogram", list1(I, {0, 0}, 0, few, 0), 0xA0004317u},
        {"list1: plane", list1(I, {0, 0}, 0, hist, 2), 0xA0004318u},
        {"list1: packing", list1(packed, {0, 0}, 0, hist, 0), 0xA000430Cu},
    });
    // hist and three, used by many of the cases, must still hold no counts after every refusal.
    EXPECT_EQ(TotalOf(hist) + TotalOf(three), 0u);
}

TEST(Histogram, SampleBeyondTheLevelsIsRefusedWithNothingCounted)
{
    // A 16-bit image declared as 8 bits holding 300, and a 256-level histogram.
    TestImage img(3, 1, 1, eUInt16, ePixel, 0, 8);
    // Only the middle sample, 300, is past the 256 levels; 7 and 9 fit.
    img.fill<std::uint16_t>({7, 300, 9});
    TestImage window(3, 1, 1, eUInt8);
    FillMask(window, {1, 1, 1});
    CxImageHistogram h;
    h.init(1, 256, 0);

    // Every form that reaches the 300 refuses with one code. Even the 7 before it is left
    // uncounted, as the zero total below shows.
    EXPECT_EQ(Histogram(img.buf, h), 0xA0004313u);
    EXPECT_EQ(Histogram(img.buf, 0, h, 0), 0xA0004313u);
    EXPECT_EQ(Histogram(img.buf, window.buf, QPoint(0, 0), h), 0xA0004313u);
    EXPECT_EQ(Histogram(img.buf, window.buf, QPoint(0, 0), 0, h, 0), 0xA0004313u);
    EXPECT_EQ(Histogram(img.buf, QPoint(0, 0), {{0, 0}, {1, 0}}, h), 0xA0004313u);
    EXPECT_EQ(Histogram(img.buf, QPoint(0, 0), {{0, 0}, {1, 0}}, 0, h, 0), 0xA0004313u);
    EXPECT_EQ(h.total(0), 0u);

    // Only the samples to count matter.
    ASSERT_EQ(Histogram(img.buf, QRect(2, 0, 1, 1), h), 0u);
    // Offsets (0,0) and (2,0) reach 7 and 9 and skip the 300 at (1,0), giving 9 a second count.
    ASSERT_EQ(Histogram(img.buf, QPoint(0, 0), {{0, 0}, {2, 0}}, 0, h, 0), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{7, 1}, {9, 2}}));
}

TEST(HistogramEx, BayerGridsSendEachCellPositionToItsPlane)
{
    // One 2 x 2 cell 10, 20 / 30, 40; planes are red, green of the first row, green of the
    // second row, blue.
    struct Case {
        ExBayerGrid grid;
        int red, green1, green2, blue;
    };
    // The numbers are the samples at each grid's positions in the cell 10, 20 / 30, 40. For
    // example, GBRG has green and blue in the first row and red and green in the second, so red is
    // 30, first green 10, second green 40 and blue 20.
    const Case cases[] = {
        {eRGGB, 10, 20, 30, 40},
        {eBGGR, 40, 20, 30, 10},
        {eGBRG, 30, 10, 40, 20},
        {eGRBG, 20, 10, 40, 30},
    };
    for (const Case& c : cases) {
        TestImage img(2, 2, 1, eUInt8);
        img.fill<std::uint8_t>({10, 20, 30, 40});
        img.buf.bayerGrid = c.grid;
        CxImageHistogram h;
        // The deliberately wrong shape shows that HistogramEx re-initialises: a Bayer image gets 4
        // planes of 256 levels and extra 0.
        h.init(2, 16, 3);
        ASSERT_EQ(HistogramEx(img.buf, h), 0u) << c.grid;
        ASSERT_EQ(h.planes, 4);
        ASSERT_EQ(h.levels, 256);
        EXPECT_EQ(h.extra, 0);
        EXPECT_EQ(Counters(h, 0), Expected(256, {{c.red, 1}})) << c.grid;
        EXPECT_EQ(Counters(h, 1), Expected(256, {{c.green1, 1}})) << c.grid;
        EXPECT_EQ(Counters(h, 2), Expected(256, {{c.green2, 1}})) << c.grid;
        EXPECT_EQ(Counters(h, 3), Expected(256, {{c.blue, 1}})) << c.grid;
    }

    // An odd-sized 12-bit mosaic: cells cut at the right and bottom edges count what they
    // hold. RGGB 3 x 3: red at (0,0) (2,0) (0,2) (2,2), greens at (1,0) (1,2) and (0,1)
    // (2,1), blue at (1,1).
    TestImage odd(3, 3, 1, eUInt16, ePixel, 0, 12);
    odd.fill<std::uint16_t>({1, 2, 3, 4, 4095, 6, 7, 8, 9});
    odd.buf.bayerGrid = eRGGB;
    // h is left uninitialised; HistogramEx sizes it from the image, and 12 bits give 4096 levels.
    CxImageHistogram h;
    ASSERT_EQ(HistogramEx(odd.buf, h), 0u);
    ASSERT_EQ(h.levels, 4096);
    EXPECT_EQ(Counters(h, 0), Expected(4096, {{1, 1}, {3, 1}, {7, 1}, {9, 1}}));
    // Plane 1 holds the greens in the red rows, (1,0) = 2 and (1,2) = 8. Plane 2 holds the greens
    // in the blue row, (0,1) = 4 and (2,1) = 6.
    EXPECT_EQ(Counters(h, 1), Expected(4096, {{2, 1}, {8, 1}}));
    EXPECT_EQ(Counters(h, 2), Expected(4096, {{4, 1}, {6, 1}}));
    EXPECT_EQ(Counters(h, 3), Expected(4096, {{4095, 1}}));
}

TEST(HistogramEx, LayoutsTypesAndRefusals)
{
    TestImage grey(2, 2, 1, eUInt8);
    grey.fill<std::uint8_t>({10, 20, 30, 40});
    CxImageHistogram h;
    // A one-channel image with no grid gets a single plane.
    ASSERT_EQ(HistogramEx(grey.buf, h), 0u);
    ASSERT_EQ(h.planes, 1);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{10, 1}, {20, 1}, {30, 1}, {40, 1}}));
    // It re-initialises: a second call gives the same counts, not twice them.
    ASSERT_EQ(HistogramEx(grey.buf, h), 0u);
    EXPECT_EQ(h.total(0), 4u);

    // Grid 5 or two channels: refused, the histogram untouched.
    const SxImageBuf grid5 = ImageInfo(grey.buf).bayerGrid(ExBayerGrid(5));
    EXPECT_EQ(HistogramEx(grid5, h), 0xA000430Cu);
    TestImage two(2, 1, 2, eUInt8);
    EXPECT_EQ(HistogramEx(two.buf, h), 0xA000430Cu);
    // Missing data gets a different code from the layout refusals around it.
    EXPECT_EQ(HistogramEx(ImageInfo(grey.buf).data(nullptr), h), 0xA0004313u);
    // Even a one-channel image is refused when declared planar.
    EXPECT_EQ(HistogramEx(ImageInfo(grey.buf).packing(ePlanar), h), 0xA000430Cu);
    ASSERT_EQ(h.planes, 1);
    // The four counts from before survive all four refusals, so these refusals happen before
    // re-initialising.
    EXPECT_EQ(h.total(0), 4u);

    // A float image: the histogram is re-sized and left empty.
    TestImage real(2, 1, 1, eFloat, ePixel, 0, 8);
    CxImageHistogram r;
    r.init(3, 16, 0);
    // A count is planted so that the zero total below proves the counters were cleared.
    r.data[0][1] = 5;
    // Unlike the refusals above, the float refusal comes after re-initialising: 1 plane, 256
    // levels from the 8 bits, and the planted count is gone.
    EXPECT_EQ(HistogramEx(real.buf, r), 0xA000430Cu);
    ASSERT_EQ(r.planes, 1);
    ASSERT_EQ(r.levels, 256);
    EXPECT_EQ(r.total(0), 0u);

    // A BGRA image: red, green, blue into planes 0 to 2, alpha ignored.
    TestImage bgra(2, 1, 4, eUInt8);
    bgra.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8});
    // Memory bytes are blue, green, red, alpha, so the alpha values 4 and 8 appear in no plane.
    ASSERT_EQ(HistogramEx(bgra.buf, h), 0u);
    ASSERT_EQ(h.planes, 3);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{3, 1}, {7, 1}}));
    EXPECT_EQ(Counters(h, 1), Expected(256, {{2, 1}, {6, 1}}));
    EXPECT_EQ(Counters(h, 2), Expected(256, {{1, 1}, {5, 1}}));

    // Wide and signed integer types count by value.
    TestImage wide(3, 1, 1, eInt64, ePixel, 0, 10);
    // 10 bits give 1024 levels, and 1023 is the last bin.
    wide.fill<std::int64_t>({0, 1023, 1023});
    ASSERT_EQ(HistogramEx(wide.buf, h), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(1024, {{0, 1}, {1023, 2}}));
    TestImage words(2, 1, 3, eUInt32, ePixel, 0, 4);
    words.fill<std::uint32_t>({1, 2, 3, 15, 14, 13});
    // 4 bits give 16 levels. Unlike the 8-bit BGRA case, plane 0 here takes the first value of
    // each pixel (1 and 15) and plane 2 the third (3 and 13).
    ASSERT_EQ(HistogramEx(words.buf, h), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(16, {{1, 1}, {15, 1}}));
    EXPECT_EQ(Counters(h, 2), Expected(16, {{3, 1}, {13, 1}}));
}

TEST(HistogramEx, ValuesOutsideTheLevelsRefuseTheImageWithTheHistogramUntouched)
{
    TestImage over(2, 1, 1, eUInt16, ePixel, 0, 8);
    // 256 is one past the 256 levels that 8 bits give.
    over.fill<std::uint16_t>({3, 256});
    TestImage negative(2, 1, 1, eInt8, ePixel, 0, 7);
    // -1 is below every level of the signed 7-bit image.
    negative.fill<std::int8_t>({3, -1});
    TestImage huge(2, 1, 1, eUInt64, ePixel, 0, 16);
    // This value would read as 3 if cut to 32 bits, so refusing it shows the whole 64-bit value is
    // compared with the 65536 levels.
    huge.fill<std::uint64_t>({3, (std::uint64_t(1) << 32) + 3});
    TestImage mosaic(2, 2, 1, eInt16, ePixel, 0, 8);
    // The -4 sits at the blue position of the GRBG mosaic.
    mosaic.fill<std::int16_t>({1, 2, 3, -4});
    mosaic.buf.bayerGrid = eGRBG;
    TestImage deep(2, 1, 1, eInt32, ePixel, 0, 31);

    for (const SxImageBuf* img : {&over.buf, &negative.buf, &huge.buf, &mosaic.buf, &deep.buf}) {
        CxImageHistogram h;
        // Each histogram starts as 2 planes of 8 levels. Unlike the float case, these refusals
        // leave that shape and no counts.
        h.init(2, 8, 0);
        EXPECT_EQ(HistogramEx(*img, h), 0xA0004313u) << img->dataType;
        EXPECT_EQ(h.planes, 2);
        EXPECT_EQ(h.levels, 8);
        EXPECT_EQ(TotalOf(h), 0u);
    }
}

TEST(HistogramColourGrey, WorkedExamples)
{
    // BGR-ordered bytes 10, 20, 30: red 30, green 20, blue 10, grey 20.
    TestImage bgr(1, 1, 3, eUInt8);
    bgr.fill<std::uint8_t>({10, 20, 30});
    // The layout value is set as is; the test takes this buffer as BGR-ordered.
    bgr.buf.channelLayout = 1;
    CxImageHistogram h;
    h.init(4, 256, 0);
    // The planes are grey, red, green, blue in that order; grey is (10 + 20 + 30) / 3 = 20.
    ASSERT_EQ(HistogramRGBGrayFromRGB(bgr.buf, h), 0u);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{20, 1}}));
    EXPECT_EQ(Counters(h, 1), Expected(256, {{30, 1}}));
    EXPECT_EQ(Counters(h, 2), Expected(256, {{20, 1}}));
    EXPECT_EQ(Counters(h, 3), Expected(256, {{10, 1}}));

    // Three-plane mask selecting red and blue of red 9, green 4, blue 2: grey 11 / 2 = 5.
    TestImage rgb(1, 1, 3, eUInt16, ePixel, 0, 8);
    rgb.fill<std::uint16_t>({9, 4, 2});
    TestImage colours(1, 1, 3, eUInt8, ePlanar);
    // One planar byte per colour: red and blue selected (255 counts like 1), green not, so plane 2
    // takes nothing.
    colours.fill<std::uint8_t>({1, 0, 255});
    CxImageHistogram m;
    m.init(4, 256, 0);
    // With the mask before the histogram, the mask is per colour plane. The form with the
    // histogram before the mask takes a one-channel per-pixel mask.
    ASSERT_EQ(HistogramRGBGrayFromRGBMasked(rgb.buf, colours.buf, m), 0u);
    EXPECT_EQ(Counters(m, 0), Expected(256, {{5, 1}}));
    EXPECT_EQ(Counters(m, 1), Expected(256, {{9, 1}}));
    EXPECT_EQ(m.total(2), 0u);
    EXPECT_EQ(Counters(m, 3), Expected(256, {{2, 1}}));
    // No colour selected: no count at all.
    colours.fill<std::uint8_t>({0, 0, 0});
    ASSERT_EQ(HistogramRGBGrayFromRGBMasked(rgb.buf, colours.buf, m), 0u);
    // Only the first call's three counts (grey, red and blue) remain.
    EXPECT_EQ(TotalOf(m), 3u);

    // Raw planes 1, 2, 3, 6: grey 12 >> 2 = 3, red 1, greens 2 and 6, blue 3.
    TestImage raw(1, 1, 4, eUInt8, ePlanar);
    // Raw planes 0 to 3 are red, green, blue and a second green. Both greens go to histogram plane
    // 2, and grey is the sum of all four shifted right by 2.
    raw.fill<std::uint8_t>({1, 2, 3, 6});
    CxImageHistogram r;
    r.init(4, 256, 0);
    ASSERT_EQ(HistogramRGBGrayFromRawPlanar(raw.buf, r), 0u);
    EXPECT_EQ(Counters(r, 0), Expected(256, {{3, 1}}));
    EXPECT_EQ(Counters(r, 1), Expected(256, {{1, 1}}));
    EXPECT_EQ(Counters(r, 2), Expected(256, {{2, 1}, {6, 1}}));
    EXPECT_EQ(Counters(r, 3), Expected(256, {{3, 1}}));

    // Planar four-channel uint16: the grey of planes 0, 1 and 2, the fourth ignored.
    TestImage planar(2, 1, 4, eUInt16, ePlanar, 0, 16);
    // Each plane holds two values. Pixel 0 is 60000, 60000, 60001, whose sum 180001 is too large
    // for 16 bits, and its grey is 180001 / 3 = 60000. Pixel 1 gives (1 + 2 + 3) / 3 = 2, and the
    // 9s of the fourth plane are ignored.
    planar.fill<std::uint16_t>({60000, 1, 60000, 2, 60001, 3, 9, 9});
    CxImageHistogram g;
    g.init(2, 65536, 0);
    // The grey goes into the plane named by the last argument, 1; plane 0 stays empty.
    ASSERT_EQ(HistogramGrayFromRGB(planar.buf, g, 1), 0u);
    EXPECT_EQ(Counters(g, 1), Expected(65536, {{60000, 1}, {2, 1}}));
    EXPECT_EQ(g.total(0), 0u);
}

TEST(HistogramColourGrey, OneChannelMaskSelectsPixels)
{
    TestImage img(3, 1, 4, eUInt8);
    img.fill<std::uint8_t>({3, 6, 9, 0, 30, 60, 90, 0, 1, 1, 2, 0});
    TestImage mask(3, 1, 1, eUInt8);
    // Pixel 1 is excluded; 200 selects like 1.
    FillMask(mask, {1, 0, 200});
    CxImageHistogram a, b;
    a.init(4, 256, 0);
    b.init(4, 256, 0);
    ASSERT_EQ(HistogramRGBGrayFromRGBMasked(img.buf, a, mask.buf), 0u);
    // With the histogram before the mask, the mask is one channel per pixel.
    ASSERT_EQ(HistogramGrayFromRGBMasked(img.buf, b, mask.buf), 0u);
    // Memory order B, G, R: pixel 0 is red 9, green 6, blue 3; pixel 2 red 2, green 1, blue 1.
    EXPECT_EQ(Counters(a, 0), Expected(256, {{6, 1}, {1, 1}}));
    EXPECT_EQ(Counters(a, 1), Expected(256, {{9, 1}, {2, 1}}));
    EXPECT_EQ(Counters(a, 2), Expected(256, {{6, 1}, {1, 1}}));
    EXPECT_EQ(Counters(a, 3), Expected(256, {{3, 1}, {1, 1}}));
    // The grey-only masked form fills all four planes here exactly as the RGB form does.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(Counters(a, p), Counters(b, p));

    TestImage raw(2, 1, 4, eUInt16, ePlanar, 0, 10);
    raw.fill<std::uint16_t>({1, 1000, 2, 1001, 3, 1002, 6, 1003});
    TestImage rawMask(2, 1, 1, eUInt8);
    // Only pixel 1 is counted: red 1000, greens 1001 and 1003, blue 1002.
    FillMask(rawMask, {0, 1});
    CxImageHistogram r;
    r.init(4, 1024, 0);
    ASSERT_EQ(HistogramRGBGrayFromRawPlanarMasked(raw.buf, rawMask.buf, r), 0u);
    EXPECT_EQ(Counters(r, 0), Expected(1024, {{1001, 1}})); // 4006 >> 2
    EXPECT_EQ(Counters(r, 1), Expected(1024, {{1000, 1}}));
    EXPECT_EQ(Counters(r, 2), Expected(1024, {{1001, 1}, {1003, 1}}));
    EXPECT_EQ(Counters(r, 3), Expected(1024, {{1002, 1}}));
}

TEST(HistogramColourGrey, BadArgumentsGetTheirCodesAndCountNothing)
{
    TestImage rgb(2, 2, 3, eUInt8);
    TestImage rgba(2, 2, 4, eUInt16, ePixel, 0, 10);
    TestImage raw(2, 2, 4, eUInt8, ePlanar);
    TestImage mask(2, 2, 1, eUInt8);
    TestImage colours(2, 2, 3, eUInt8, ePlanar);
    TestImage smallMask(2, 1, 1, eUInt8);
    for (TestImage* t : {&rgb, &rgba, &raw, &mask, &colours})
        std::memset(t->buf.data, 1, t->buf.dataSize);
    const SxImageBuf& R = rgb.buf;
    const SxImageBuf& P = raw.buf;
    const SxImageBuf& M = mask.buf;
    const SxImageBuf& C = colours.buf;
    const SxImageBuf noData = ImageInfo(R).data(nullptr);
    const SxImageBuf two = ImageInfo(R).channels(2);
    const SxImageBuf floats = ImageInfo(R).dataType(eFloat);
    const SxImageBuf unknown = ImageInfo(R).dataType(eUnknownDataType);
    const SxImageBuf packed = ImageInfo(R).packing(ExPixelPacking(2));
    const SxImageBuf rgbaWords = ImageInfo(rgba.buf).dataType(eInt32);
    const SxImageBuf rawInterleaved = ImageInfo(P).packing(ePixel);
    const SxImageBuf rawThree = ImageInfo(P).channels(3);
    const SxImageBuf rawWords = ImageInfo(P).dataType(eUInt32);
    const SxImageBuf maskOfWords = ImageInfo(M).dataType(eUInt16);
    const SxImageBuf maskTwoChannels = ImageInfo(M).channels(2);
    const SxImageBuf maskNoData = ImageInfo(M).data(nullptr);
    const SxImageBuf coloursInterleaved = ImageInfo(C).packing(ePixel);
    const SxImageBuf coloursTwo = ImageInfo(C).channels(2);
    const SxImageBuf coloursNarrow = ImageInfo(C).width(1);
    // empty has no planes; any is one plane of two levels; wrongLevels has 512 levels, more than
    // the 256 that 8 bits allow.
    CxImageHistogram four, three, wrongLevels, empty, any;
    four.init(4, 256, 0);
    three.init(3, 256, 0);
    wrongLevels.init(4, 512, 0);
    any.init(1, 2, 0);

    const auto grey = [](const SxImageBuf& i, CxImageHistogram& h, int p) {
        return [&i, &h, p] { return HistogramGrayFromRGB(i, h, p); };
    };
    const auto all = [](const SxImageBuf& i, CxImageHistogram& h) {
        return [&i, &h] { return HistogramRGBGrayFromRGB(i, h); };
    };
    const auto masked = [](const SxImageBuf& i, CxImageHistogram& h, const SxImageBuf& m) {
        return [&i, &h, &m] { return HistogramRGBGrayFromRGBMasked(i, h, m); };
    };
    const auto greyMasked = [](const SxImageBuf& i, CxImageHistogram& h, const SxImageBuf& m) {
        return [&i, &h, &m] { return HistogramGrayFromRGBMasked(i, h, m); };
    };
    const auto perColour = [](const SxImageBuf& i, const SxImageBuf& m, CxImageHistogram& h) {
        return [&i, &m, &h] { return HistogramRGBGrayFromRGBMasked(i, m, h); };
    };
    const auto rawAll = [](const SxImageBuf& i, CxImageHistogram& h) {
        return [&i, &h] { return HistogramRGBGrayFromRawPlanar(i, h); };
    };
    const auto rawMasked = [](const SxImageBuf& i, const SxImageBuf& m, CxImageHistogram& h) {
        return [&i, &m, &h] { return HistogramRGBGrayFromRawPlanarMasked(i, m, h); };
    };

    // The code depends on which argument is at fault and on the function. A wrong histogram is
    // 0xA0004314 in the plain RGB and both raw forms but 0xA0004315 in the two RGB masked forms.
    // Float, unknown type and packing 2 give 0xA000430C, while int32 counts as an image fault. Raw
    // uint32 gives 0xA000430C.
    ExpectCodes({
        {"grey: three channels", grey(R, any, 0), 0xA0004313u},
        {"grey: no pixels", grey(noData, any, 0), 0xA0004313u},
        {"grey: int32", grey(rgbaWords, any, 0), 0xA0004313u},
        {"grey: no planes", grey(rgba.buf, empty, 0), 0xA0004314u},
        {"grey: plane = planes", grey(rgba.buf, any, 1), 0xA0004315u},
        {"grey: plane -1", grey(rgba.buf, any, -1), 0xA0004315u},
        {"grey: unknown type", grey(ImageInfo(rgba.buf).dataType(eUnknownDataType), any, 0),
         0xA000430Cu},
        {"grey: packing 2", grey(ImageInfo(rgba.buf).packing(ExPixelPacking(2)), any, 0),
         0xA000430Cu},
        {"all: two channels", all(two, four), 0xA0004313u},
        {"all: no pixels", all(noData, four), 0xA0004313u},
        {"all: three planes", all(R, three), 0xA0004314u},
        {"all: levels beyond 2^bits", all(R, wrongLevels), 0xA0004314u},
        {"all: float", all(floats, four), 0xA000430Cu},
        {"all: unknown", all(unknown, four), 0xA000430Cu},
        {"all: packing", all(packed, four), 0xA000430Cu},
        {"masked: image", masked(two, four, M), 0xA0004313u},
        {"masked: mask of words", masked(R, four, maskOfWords), 0xA0004314u},
        {"masked: mask too small", masked(R, four, smallMask.buf), 0xA0004314u},
        {"masked: mask of two channels", masked(R, four, maskTwoChannels), 0xA0004314u},
        {"masked: no mask", masked(R, four, maskNoData), 0xA0004314u},
        {"masked: histogram", masked(R, three, M), 0xA0004315u},
        {"masked: float", masked(floats, four, M), 0xA000430Cu},
        {"grey masked: mask", greyMasked(R, four, smallMask.buf), 0xA0004314u},
        {"grey masked: histogram", greyMasked(R, wrongLevels, M), 0xA0004315u},
        {"per colour: image", perColour(noData, C, four), 0xA0004313u},
        {"per colour: interleaved mask", perColour(R, coloursInterleaved, four), 0xA0004314u},
        {"per colour: two planes", perColour(R, coloursTwo, four), 0xA0004314u},
        {"per colour: narrow mask", perColour(R, coloursNarrow, four), 0xA0004314u},
        {"per colour: one-channel mask", perColour(R, M, four), 0xA0004314u},
        {"per colour: histogram", perColour(R, C, wrongLevels), 0xA0004315u},
        {"per colour: packing", perColour(packed, C, four), 0xA000430Cu},
        {"raw: interleaved", rawAll(rawInterleaved, four), 0xA0004313u},
        {"raw: three channels", rawAll(rawThree, four), 0xA0004313u},
        {"raw: histogram", rawAll(P, three), 0xA0004314u},
        {"raw: uint32", rawAll(rawWords, four), 0xA000430Cu},
        {"raw masked: image", rawMasked(rawInterleaved, M, four), 0xA0004313u},
        {"raw masked: mask too small", rawMasked(P, smallMask.buf, four), 0xA0004314u},
        {"raw masked: mask of words", rawMasked(P, maskOfWords, four), 0xA0004314u},
        {"raw masked: mask of two channels", rawMasked(P, maskTwoChannels, four), 0xA0004314u},
        {"raw masked: no mask", rawMasked(P, maskNoData, four), 0xA0004314u},
        {"raw masked: histogram", rawMasked(P, M, wrongLevels), 0xA0004314u},
        {"raw masked: uint32", rawMasked(rawWords, M, four), 0xA000430Cu},
    });
    // None of the histograms that the cases could write took a count.
    EXPECT_EQ(TotalOf(four) + TotalOf(three) + TotalOf(wrongLevels) + TotalOf(any), 0u);
}

TEST(HistogramColourGrey, BinsBeyondTheLevelsRefuseTheImage)
{
    // 16-bit samples declared as 8 bits; a 300 anywhere in a counted pixel refuses it.
    TestImage rgb(2, 1, 3, eUInt16, ePixel, 0, 8);
    // The second pixel is 4, 300, 5, and its green is the 300.
    rgb.fill<std::uint16_t>({1, 2, 3, 4, 300, 5});
    TestImage raw(2, 1, 4, eInt16, ePlanar, 0, 8);
    // Planar: the fourth plane (the second green) holds 7 and 300, so pixel 1 carries the 300.
    raw.fill<std::int16_t>({1, 2, 3, 4, 5, 6, 7, 300});
    TestImage mask(2, 1, 1, eUInt8);
    FillMask(mask, {1, 1});
    TestImage colours(2, 1, 3, eUInt8, ePlanar);
    // Red selected only in pixel 0; green and blue in both pixels, so the 300 green is selected.
    colours.fill<std::uint8_t>({1, 0, 1, 1, 1, 1});
    CxImageHistogram h;
    h.init(4, 256, 0);

    EXPECT_EQ(HistogramRGBGrayFromRGB(rgb.buf, h), 0xA0004313u);
    EXPECT_EQ(HistogramRGBGrayFromRGBMasked(rgb.buf, h, mask.buf), 0xA0004313u);
    EXPECT_EQ(HistogramRGBGrayFromRGBMasked(rgb.buf, colours.buf, h), 0xA0004313u);
    EXPECT_EQ(HistogramRGBGrayFromRawPlanar(raw.buf, h), 0xA0004313u);
    EXPECT_EQ(HistogramRGBGrayFromRawPlanarMasked(raw.buf, mask.buf, h), 0xA0004313u);
    // Each of the five calls was refused before adding any count.
    EXPECT_EQ(TotalOf(h), 0u);

    // The same pixels left out by the masks count.
    FillMask(mask, {1, 0});
    ASSERT_EQ(HistogramRGBGrayFromRGBMasked(rgb.buf, h, mask.buf), 0u);
    ASSERT_EQ(HistogramRGBGrayFromRawPlanarMasked(raw.buf, mask.buf, h), 0u);
    colours.fill<std::uint8_t>({1, 1, 0, 0, 1, 1}); // green of pixel 1 (300) not selected
    ASSERT_EQ(HistogramRGBGrayFromRGBMasked(rgb.buf, colours.buf, h), 0u);
    // The per-pixel RGB mask gives pixel 0 four counts: grey, red, green and blue. The raw mask
    // gives pixel 0 five, with two greens. The per-colour mask gives grey, red and blue for each
    // of two pixels, six in all.
    EXPECT_EQ(TotalOf(h), 4u + 5u + 6u);

    // The grey of one plane: bytes averaging 200 overflow a 128-level histogram; the samples
    // themselves are never compared with the levels.
    TestImage bytes(1, 1, 4, eUInt8);
    bytes.fill<std::uint8_t>({200, 200, 200, 0});
    CxImageHistogram g;
    g.init(1, 128, 0);
    // Grey is (200 + 200 + 200) / 3 = 200, past the 128 levels, so the call is refused.
    EXPECT_EQ(HistogramGrayFromRGB(bytes.buf, g, 0), 0xA0004313u);
    EXPECT_EQ(g.total(0), 0u);
    bytes.fill<std::uint8_t>({200, 100, 0, 255});
    // (200 + 100 + 0) / 3 = 100 fits under 128, although the samples 200 and 255 would not.
    ASSERT_EQ(HistogramGrayFromRGB(bytes.buf, g, 0), 0u);
    EXPECT_EQ(Counters(g, 0), Expected(128, {{100, 1}}));
}
