/*
 * Checks the masked histogram forms, which count a sample only where the mask byte is nonzero. The
 * count can run over the whole image, over a rectangle, through a window image placed at a point,
 * or at a list of offsets from a centre. The multi-plane forms count each logical channel into its
 * own plane. The one-channel forms take a channel and a plane and also report how many pixels they
 * counted. Each test traces small images by hand. In the cases tested, every refusal returns its
 * code and leaves both the histogram and the count as they were.
 */
#include "histtest.h"
#include "imageinfo.h"

#include "zvimproc/histograms/histogram_masked.h"

using namespace zv;
using namespace zvtest;

namespace {

// A 3 x 2 uint8 BGR image, its mask and a histogram of three planes.
struct MaskedRgbFixture {
    // Bytes in each pixel lie blue, green, red: pixel (0,0) is 1, 2, 3 and pixel (1,1) is 13, 14,
    // 15.
    TestImage img{3, 2, 3, eUInt8};
    TestImage mask{3, 2, 1, eUInt8};
    CxImageHistogram hist;
    MaskedRgbFixture()
    {
        img.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
        // Mask rows 1 0 1 and 0 7 0 select (0,0), (2,0) and (1,1); the 7 shows that any nonzero
        // byte selects a pixel.
        FillMask(mask, {1, 0, 1, 0, 7, 0});
        hist.init(3, 256, 0);
    }
};

} // namespace

TEST(HistogramMasked, WholeImageCountsLogicalChannelsOfSelectedPixels)
{
    MaskedRgbFixture f;
    ASSERT_EQ(HistogramMasked(f.img.buf, f.mask.buf, f.hist), 0u);
    // Memory order is blue, green, red: plane 0 (red) gets the third byte of each pixel.
    EXPECT_EQ(Counters(f.hist, 0), Expected(256, {{3, 1}, {9, 1}, {15, 1}}));
    // Plane 1 takes the middle byte and plane 2 the first: 2, 8, 14 and 1, 7, 13.
    EXPECT_EQ(Counters(f.hist, 1), Expected(256, {{2, 1}, {8, 1}, {14, 1}}));
    EXPECT_EQ(Counters(f.hist, 2), Expected(256, {{1, 1}, {7, 1}, {13, 1}}));

    // Counts are added, never cleared.
    ASSERT_EQ(HistogramMasked(f.img.buf, f.mask.buf, f.hist), 0u);
    // Each selected value now has a count of 2.
    EXPECT_EQ(Counters(f.hist, 0), Expected(256, {{3, 2}, {9, 2}, {15, 2}}));
}

TEST(HistogramMasked, FewerPlanesThanChannelsCountsTheFirstChannelsOnly)
{
    MaskedRgbFixture f;
    CxImageHistogram two;
    two.init(2, 256, 0);
    // The rectangle covers x 1..2 and y 0..1, which keeps the selected pixels (2,0) and (1,1);
    // with two planes only the third and middle bytes are counted.
    ASSERT_EQ(HistogramMasked(f.img.buf, f.mask.buf, QRect(1, 0, 2, 2), two), 0u);
    EXPECT_EQ(Counters(two, 0), Expected(256, {{9, 1}, {15, 1}}));
    EXPECT_EQ(Counters(two, 1), Expected(256, {{8, 1}, {14, 1}}));

    int count = -1;
    // The window form needs as many planes as channels, so two planes for three channels are
    // refused, and count keeps its -1.
    EXPECT_EQ(HistogramMasked(f.img.buf, f.mask.buf, f.mask.buf, QPoint(0, 0), two, count),
              0xA0004317u);
    EXPECT_EQ(count, -1);
}

TEST(HistogramMasked, OneChannelFormsCountIntoTheChosenPlane)
{
    // The rows are 0 1 2 3, 4095 5 6 7 and 8 9 10 4095 at 12 bits; 4095 is the top of 4096 levels.
    TestImage img(4, 3, 1, eUInt16, ePixel, 0, 12);
    img.fill<std::uint16_t>({0, 1, 2, 3, 4095, 5, 6, 7, 8, 9, 10, 4095});
    TestImage mask(4, 3, 1, eUInt8);
    // The mask rows are 1 1 0 0, 1 1 1 1 and 0 0 0 1.
    FillMask(mask, {1, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1});
    CxImageHistogram h;
    h.init(2, 4096, 0);

    int count = -1;
    // The arguments are image, mask, rectangle, channel, histogram, plane and count. The rectangle
    // covers x 0..2 of rows 1 and 2. Row 1 gives 4095, 5 and 6, and row 2 is masked out there, so
    // count is 3, all in plane 1.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, QRect(0, 1, 3, 2), 0, h, 1, count), 0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Counters(h, 1), Expected(4096, {{4095, 1}, {5, 1}, {6, 1}}));
    // A call that names plane 1 leaves plane 0 alone.
    EXPECT_EQ(h.total(0), 0u);

    // The whole-image form; a second call's count covers that call alone.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, 0, h, 0), 0u);
    // Over the whole image, row 0 gives 0 and 1, row 1 gives 4095, 5, 6 and 7, and row 2 gives
    // 4095 at x = 3, so 4095 is counted twice.
    EXPECT_EQ(Counters(h, 0), Expected(4096, {{0, 1}, {1, 1}, {4095, 2}, {5, 1}, {6, 1}, {7, 1}}));
    // Row 0 selects only x = 0 and 1.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, QRect(0, 0, 4, 1), 0, h, 1, count), 0u);
    EXPECT_EQ(count, 2);

    // An empty rectangle inside the image passes and counts nothing.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, QRect(3, 0, 0, 3), 0, h, 1, count), 0u);
    EXPECT_EQ(count, 0);
    // Its corner must still be a pixel of the image.
    EXPECT_EQ(HistogramMasked(img.buf, mask.buf, QRect(4, 0, 0, 3), 0, h, 1, count), 0xA0004315u);
}

TEST(HistogramMasked, WindowFormGivesTheSameCountsPlanarAndInterleaved)
{
    const int w = 4, h = 3;
    // Each sample holds 100 c + 10 y + x, so channel 2 at (2,1) is 212; 10 bits allow up to 1023.
    TestImage inter(w, h, 3, eUInt16, ePixel, 0, 10);
    TestImage planar(w, h, 3, eUInt16, ePlanar, 0, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const auto v = std::uint16_t(100 * c + 10 * y + x);
                inter.set<std::uint16_t>(x, y, c, v);
                planar.set<std::uint16_t>(x, y, c, v);
            }
    TestImage mask(w, h, 1, eUInt8);
    // The mask rows are 1 1 1 1, 1 0 1 1 and 1 1 1 1, hiding only (1,1).
    FillMask(mask, {1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1});
    TestImage window(2, 2, 1, eUInt8);
    // The window rows are 1 1 and 0 1, so its lower-left byte is zero.
    FillMask(window, {1, 1, 0, 1});

    CxImageHistogram a, b;
    a.init(3, 1024, 0);
    b.init(3, 1024, 0);
    int countA = 0, countB = 0;
    // Window at (1, 0) covers (1,0), (2,0), (2,1); (1,1) is outside the window's bytes.
    ASSERT_EQ(HistogramMasked(inter.buf, mask.buf, window.buf, QPoint(1, 0), a, countA), 0u);
    ASSERT_EQ(HistogramMasked(planar.buf, mask.buf, window.buf, QPoint(1, 0), b, countB), 0u);
    // Interleaved and planar storage give the same pixel count and, below, the same counters.
    EXPECT_EQ(countA, 3);
    EXPECT_EQ(countB, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(Counters(a, c), Counters(b, c));
        // For channel c the three pixels give 100 c + 1, 100 c + 2 and 100 c + 12.
        EXPECT_EQ(Counters(a, c),
                  Expected(1024, {{100 * c + 1, 1}, {100 * c + 2, 1}, {100 * c + 12, 1}}));
    }

    // The one-channel window form, with the mask hiding (1, 1).
    CxImageHistogram one;
    one.init(3, 1024, 0);
    FillMask(window, {1, 1, 0, 0});
    // The arguments are image, mask, window, point, channel, histogram, plane and count. Window
    // row 1 1 at (0,1) covers (0,1) and (1,1), and the mask hides (1,1). Channel 2 at (0,1) is 200
    // + 10 + 0 = 210, counted into plane 0.
    ASSERT_EQ(HistogramMasked(planar.buf, mask.buf, window.buf, QPoint(0, 1), 2, one, 0, countB),
              0u);
    EXPECT_EQ(countB, 1);
    EXPECT_EQ(Counters(one, 0), Expected(1024, {{210, 1}}));
}

TEST(HistogramMasked, OffsetListCountsInListOrderAndPassesOverPointsOutside)
{
    TestImage img(3, 3, 1, eUInt8);
    img.fill<std::uint8_t>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    TestImage mask(3, 3, 1, eUInt8);
    // Values 1 to 9 in row order; the mask hides (2,1).
    FillMask(mask, {1, 1, 1, 1, 1, 0, 1, 1, 1});
    CxImageHistogram h;
    h.init(1, 256, 0);
    const QList<QPoint> offsets{
        {0, 0}, {1, 0}, {-1, -1}, {0, 0}, {5, 0}, {-2147483647, 0}, {2147483647, 2147483647}};
    int count = 0;
    // The arguments are image, mask, centre, offsets, channel, histogram, plane and count; the
    // repeated (0,0) is counted each time it appears.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, QPoint(1, 1), offsets, 0, h, 0, count), 0u);
    EXPECT_EQ(count, 3); // (1,1) twice and (0,0); (2,1) is masked out
    EXPECT_EQ(Counters(h, 0), Expected(256, {{5, 2}, {1, 1}}));

    // An empty offset list succeeds and sets count to 0.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, QPoint(0, 0), {}, 0, h, 0, count), 0u);
    EXPECT_EQ(count, 0);
}

TEST(HistogramMasked, SampleBeyondTheLevelsIsRefusedWithNothingCounted)
{
    // A 16-bit image declared as 8 bits holding 300, and a 256-level histogram.
    TestImage img(3, 1, 1, eUInt16, ePixel, 0, 8);
    // 300 lies in the middle pixel, above the 256 levels.
    img.fill<std::uint16_t>({7, 300, 9});
    TestImage mask(3, 1, 1, eUInt8);
    FillMask(mask, {1, 1, 1});
    TestImage window(3, 1, 1, eUInt8);
    FillMask(window, {1, 1, 1});
    CxImageHistogram h;
    h.init(1, 256, 0);
    int count = -1;

    // All five forms refuse with the image's code, and none keeps the count for 7, the pixel
    // before the bad one.
    EXPECT_EQ(HistogramMasked(img.buf, mask.buf, h), 0xA0004313u);
    EXPECT_EQ(HistogramMasked(img.buf, mask.buf, 0, h, 0), 0xA0004313u);
    EXPECT_EQ(HistogramMasked(img.buf, mask.buf, window.buf, QPoint(0, 0), h, count), 0xA0004313u);
    EXPECT_EQ(HistogramMasked(img.buf, mask.buf, window.buf, QPoint(0, 0), 0, h, 0, count),
              0xA0004313u);
    EXPECT_EQ(HistogramMasked(img.buf, mask.buf, QPoint(0, 0), {{0, 0}, {1, 0}}, 0, h, 0, count),
              0xA0004313u);
    EXPECT_EQ(h.total(0), 0u);
    EXPECT_EQ(count, -1);

    // Only the samples to count matter: masked out, the value is harmless.
    FillMask(mask, {1, 0, 1});
    // With the middle pixel hidden, the rectangle passes and counts only 7 and 9.
    ASSERT_EQ(HistogramMasked(img.buf, mask.buf, QRect(0, 0, 3, 1), 0, h, 0, count), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Counters(h, 0), Expected(256, {{7, 1}, {9, 1}}));

    // An int8 image counts bit patterns: -1 is 255, beyond a 128-level histogram.
    TestImage bytes(2, 1, 1, eInt8, ePixel, 0, 7);
    bytes.fill<std::int8_t>({5, -1});
    TestImage mask2(2, 1, 1, eUInt8);
    FillMask(mask2, {1, 1});
    CxImageHistogram small;
    small.init(1, 128, 0);
    // 128 levels match the declared 7 bits, but -1 read as 255 is refused with the image's code.
    EXPECT_EQ(HistogramMasked(bytes.buf, mask2.buf, small), 0xA0004313u);
    EXPECT_EQ(small.total(0), 0u);
    CxImageHistogram full;
    full.init(1, 256, 0);
    // The same samples pass with 256 levels, so the refusal came from the sample's value, not from
    // the int8 type.
    ASSERT_EQ(HistogramMasked(bytes.buf, mask2.buf, full), 0u);
    EXPECT_EQ(Counters(full, 0), Expected(256, {{5, 1}, {255, 1}}));
}

TEST(HistogramMasked, ArgumentCodesFollowEachFormsOrder)
{
    // A valid 4 x 4 two-channel image, mask and 2 x 2 window; each derived buffer below changes
    // one field to break one check.
    TestImage img(4, 4, 2, eUInt8);
    TestImage mask(4, 4, 1, eUInt8);
    TestImage window(2, 2, 1, eUInt8);
    CxImageHistogram hist;
    hist.init(2, 256, 0);
    CxImageHistogram few;
    few.init(2, 128, 0);
    // empty is never initialised and so has no counters.
    CxImageHistogram empty;
    CxImageHistogram three;
    three.init(3, 256, 0);

    const SxImageBuf noData = quiltest::ImageInfo(img.buf).data(nullptr);
    // deep declares 10 bits on uint8 storage, which is refused as the image's fault.
    const SxImageBuf deep = quiltest::ImageInfo(img.buf).colorBitDepth(10);
    const SxImageBuf word = quiltest::ImageInfo(img.buf).dataType(eInt32);
    // signedBytes is int8. The one-channel rectangle and list forms refuse it with the image's
    // code, while the multi-plane rectangle form passes a zero-width rectangle over it.
    const SxImageBuf signedBytes = quiltest::ImageInfo(img.buf).dataType(eInt8);
    const SxImageBuf packed = quiltest::ImageInfo(img.buf).packing(ExPixelPacking(2));
    // narrowMask is one column short of the image; the mask must also be a single uint8 channel.
    const SxImageBuf narrowMask = quiltest::ImageInfo(mask.buf).width(3);
    const SxImageBuf wordMask = quiltest::ImageInfo(mask.buf).dataType(eUInt16);
    const SxImageBuf twoChannelMask = quiltest::ImageInfo(mask.buf).channels(2);
    // bigWindow is 5 wide, wider than the 4-wide image.
    const SxImageBuf bigWindow = quiltest::ImageInfo(window.buf).width(5);
    const SxImageBuf wordWindow = quiltest::ImageInfo(window.buf).dataType(eUInt16);
    int n = 0;
    const QRect all(0, 0, 4, 4);
    const QList<QPoint> offs{{0, 0}};

    // Each builder returns a call that holds its images and histogram by reference and copies its
    // rectangle, point, channel and plane, since those are parameters that end when the builder
    // returns; n is shared by every form with a count.
    const auto rect = [&](const SxImageBuf& i, const SxImageBuf& m, QRect r, CxImageHistogram& h) {
        return [&, r] { return HistogramMasked(i, m, r, h); };
    };
    const auto rect1 = [&](const SxImageBuf& i, const SxImageBuf& m, QRect r, int c,
                           CxImageHistogram& h, int p) {
        return [&, r, c, p] { return HistogramMasked(i, m, r, c, h, p, n); };
    };
    // whole1 has no rectangle, yet its channel, histogram and plane codes are those of the
    // one-channel rectangle form.
    const auto whole1 = [&](const SxImageBuf& i, int c, CxImageHistogram& h, int p) {
        return [&, c, p] { return HistogramMasked(i, mask.buf, c, h, p); };
    };
    // In the window form the point is checked before the window's size. A too-wide window at
    // (-1,0) and a 2 x 2 window overhanging at (3,3) both draw the point's code. A too-wide window
    // at (0,0) draws the window's code.
    const auto win = [&](const SxImageBuf& i, const SxImageBuf& m, const SxImageBuf& w, QPoint pt,
                         CxImageHistogram& h) {
        return [&, pt] { return HistogramMasked(i, m, w, pt, h, n); };
    };
    const auto win1 = [&](const SxImageBuf& i, const SxImageBuf& w, QPoint pt, int c,
                          CxImageHistogram& h, int p) {
        return [&, pt, c, p] { return HistogramMasked(i, mask.buf, w, pt, c, h, p, n); };
    };
    // In the list form the mask is checked before the image's depth: the 10-bit uint8 image draws
    // the mask's code with a narrow mask and the image's code with a good one.
    const auto list = [&](const SxImageBuf& i, const SxImageBuf& m, QPoint pt, int c,
                          CxImageHistogram& h, int p) {
        return [&, pt, c, p] { return HistogramMasked(i, m, pt, offs, c, h, p, n); };
    };
    const SxImageBuf& I = img.buf;
    const SxImageBuf& M = mask.buf;
    const SxImageBuf& W = window.buf;

    // The expected codes rise with the position of the argument at fault. The rectangle forms run
    // image, mask, rectangle, then channel, histogram and plane. The window forms run image, mask,
    // window, point, then the rest. A bad packing gives 0xA000430C in each form where it is tried.
    ExpectCodes({
        {"rect: no pixels", rect(noData, M, all, hist), 0xA0004313u},
        {"rect: int32", rect(word, M, all, hist), 0xA0004313u},
        {"rect: uint8 of 10 bits", rect(deep, M, all, hist), 0xA0004313u},
        {"rect: mask narrower", rect(I, narrowMask, all, hist), 0xA0004314u},
        {"rect: mask of words", rect(I, wordMask, all, hist), 0xA0004314u},
        {"rect: two-channel mask", rect(I, twoChannelMask, all, hist), 0xA0004314u},
        {"rect: one pixel outside", rect(I, M, QRect(1, 0, 4, 4), hist), 0xA0004315u},
        {"rect: negative width", rect(I, M, QRect(1, 0, -1, 4), hist), 0xA0004315u},
        {"rect: no counters", rect(I, M, all, empty), 0xA0004316u},
        {"rect: too few levels", rect(I, M, all, few), 0xA0004316u},
        {"rect: packing 2", rect(packed, M, all, hist), 0xA000430Cu},
        {"rect: zero width passes", rect(signedBytes, M, QRect(2, 2, 0, 2), hist), 0u},
        {"rect1: int8", rect1(signedBytes, M, all, 0, hist, 0), 0xA0004313u},
        {"rect1: mask", rect1(I, narrowMask, all, 0, hist, 0), 0xA0004314u},
        {"rect1: outside", rect1(I, M, QRect(0, 1, 4, 4), 0, hist, 0), 0xA0004315u},
        {"rect1: channel = channels", rect1(I, M, all, 2, hist, 0), 0xA0004316u},
        {"rect1: channel -1", rect1(I, M, all, -1, hist, 0), 0xA0004316u},
        {"rect1: levels", rect1(I, M, all, 0, few, 0), 0xA0004317u},
        {"rect1: plane", rect1(I, M, all, 0, hist, 2), 0xA0004318u},
        {"rect1: packing", rect1(packed, M, all, 0, hist, 0), 0xA000430Cu},
        {"whole1: channel", whole1(I, 2, hist, 0), 0xA0004316u},
        {"whole1: histogram", whole1(I, 0, empty, 0), 0xA0004317u},
        {"whole1: plane", whole1(I, 0, hist, -1), 0xA0004318u},
        {"window: image", win(deep, M, W, {0, 0}, hist), 0xA0004313u},
        {"window: mask", win(I, wordMask, W, {0, 0}, hist), 0xA0004314u},
        {"window: window of words", win(I, M, wordWindow, {0, 0}, hist), 0xA0004315u},
        {"window: point outside", win(I, M, W, {4, 0}, hist), 0xA0004316u},
        {"window: point before bad size", win(I, M, bigWindow, {-1, 0}, hist), 0xA0004316u},
        {"window: wider than the image", win(I, M, bigWindow, {0, 0}, hist), 0xA0004315u},
        {"window: placed beyond the edge", win(I, M, W, {3, 3}, hist), 0xA0004316u},
        {"window: planes != channels", win(I, M, W, {0, 0}, three), 0xA0004317u},
        {"window: levels", win(I, M, W, {0, 0}, few), 0xA0004317u},
        {"window: packing", win(packed, M, W, {0, 0}, hist), 0xA000430Cu},
        {"window1: point outside", win1(I, W, {0, 4}, 0, hist, 0), 0xA0004316u},
        {"window1: too large", win1(I, bigWindow, {0, 0}, 0, hist, 0), 0xA0004315u},
        {"window1: channel", win1(I, W, {0, 0}, 2, hist, 0), 0xA0004317u},
        {"window1: histogram", win1(I, W, {0, 0}, 0, three, 0), 0xA0004318u},
        {"window1: plane", win1(I, W, {0, 0}, 0, hist, 2), 0xA0004319u},
        {"window1: packing", win1(packed, W, {0, 0}, 0, hist, 0), 0xA000430Cu},
        {"list: int8", list(signedBytes, M, {0, 0}, 0, hist, 0), 0xA0004313u},
        {"list: mask before depth", list(deep, narrowMask, {0, 0}, 0, hist, 0), 0xA0004314u},
        {"list: uint8 of 10 bits", list(deep, M, {0, 0}, 0, hist, 0), 0xA0004313u},
        {"list: centre outside", list(I, M, {0, -1}, 0, hist, 0), 0xA0004315u},
        {"list: channel", list(I, M, {0, 0}, 2, hist, 0), 0xA0004317u},
        {"list: histogram", list(I, M, {0, 0}, 0, few, 0), 0xA0004318u},
        {"list: plane", list(I, M, {0, 0}, 0, hist, 2), 0xA0004319u},
        {"list: packing", list(packed, M, {0, 0}, 0, hist, 0), 0xA000430Cu},
    });
    EXPECT_EQ(hist.total(0) + hist.total(1), 0u); // only the empty rectangle succeeded
}
