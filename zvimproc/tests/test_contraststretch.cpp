/*
 * Tests the contrast stretch, which maps samples inside a window [low, high] onto the sample range
 * and sets those outside it to 0. It covers the in-place, to-destination, masked, grey, raw-planar
 * grey and green forms. FillRow and RowOf write and read one row as bytes or words according to
 * the image's sample size. Destinations are first painted by Paint, which leaves 0xA5 in every
 * byte (0xA5A5 in 16-bit samples), so Untouched or a comparison with that pattern shows which
 * samples a call left alone. In every argument refusal checked here, the code's last byte counts
 * the offending argument's position, starting at 0x13 for the first.
 */
#include "histtest.h"

#include "zvimproc/operations/contraststretch.h"

#include <cstring>
#include <string>

using namespace zv;
using namespace zvtest;

using Words = std::vector<std::uint16_t>;

namespace {

// A one-row image of the samples, of the given type and depth.
void FillRow(TestImage& img, const Words& samples)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The sample size picks the write width: one-byte types, signed or not, take bytes, and
        // two-byte types take words.
        if (DataTypeSampleSize(img.buf.dataType) == 1)
            img.set<std::uint8_t>(int(i), 0, 0, std::uint8_t(samples[i]));
        else
            img.set<std::uint16_t>(int(i), 0, 0, samples[i]);
    }
}

// Reads row 0 of one channel, widened to 16 bits with the same byte-or-word choice as FillRow, so
// rows read back compare directly with Words.
Words RowOf(const TestImage& img, int channel = 0)
{
    Words out;
    for (int x = 0; x < img.buf.width; ++x)
        out.push_back(DataTypeSampleSize(img.buf.dataType) == 1
                          ? img.at<std::uint8_t>(x, 0, channel)
                          : img.at<std::uint16_t>(x, 0, channel));
    return out;
}

void FillMaskBytes(TestImage& mask, std::uint8_t value)
{
    for (int y = 0; y < mask.buf.height; ++y)
        for (int x = 0; x < mask.buf.width; ++x)
            mask.set<std::uint8_t>(x, y, 0, value);
}

// bits is the depth handed to TestImage separately from the type, for example 12 bits held in
// uint16 words. A case's low may exceed its high.
struct WindowCase {
    std::string what;
    ExImageDataType type;
    int bits;
    int low;
    int high;
    Words samples;
    Words expected;
};

} // namespace

// The four one-channel forms give the same stretch: in place, to a destination, and both
// masked with a mask that selects every pixel.
TEST(ContrastStretch, OneChannelWindowsInEveryForm)
{
    // In the 8-bit rows, outputs run from 0 at low to 254 at high, so 75, halfway in [50, 100],
    // gives 127. The 12-bit row tops out at 4094, and the 16-bit row at 65535, where 2000, halfway
    // in [1000, 3000], gives 32767. A reversed window flips the ramp, and a one-value window turns
    // every sample to 0. int8 and int16 samples such as 200 are compared as unsigned.
    const std::vector<WindowCase> cases = {
        {"8-bit [50, 100]", eUInt8, 8, 50, 100, {50, 75, 100, 49, 101}, {0, 127, 254, 0, 0}},
        {"12-bit [0, 4000]", eUInt16, 12, 0, 4000, {4000, 5000, 2000, 0}, {4094, 0, 2047, 0}},
        {"reversed [100, 50]", eUInt8, 8, 100, 50, {50, 75, 100, 101, 49}, {254, 127, 0, 0, 0}},
        {"empty window", eUInt8, 8, 80, 80, {79, 80, 81}, {0, 0, 0}},
        {"int8 read unsigned", eInt8, 8, 100, 200, {200, 150, 100, 201}, {254, 127, 0, 0}},
        {"int16 read unsigned",
         eInt16,
         16,
         1000,
         3000,
         {1000, 2000, 3000, 999, 3001},
         {0, 32767, 65535, 0, 0}},
    };
    for (const WindowCase& c : cases) {
        const int w = int(c.samples.size());
        TestImage img(w, 1, 1, c.type, ePixel, 0, c.bits);
        TestImage mask(w, 1, 1, eUInt8);
        // A mask of all 1s selects every pixel, so both masked forms must match the unmasked ones.
        FillMaskBytes(mask, 1);

        FillRow(img, c.samples);
        ASSERT_EQ(ThresholdAndStretchHistogram(img.buf, 0, c.low, c.high), 0u) << c.what;
        EXPECT_EQ(RowOf(img), c.expected) << c.what << " in place";

        // The row is refilled because the in-place forms have already stretched it.
        FillRow(img, c.samples);
        ASSERT_EQ(ThresholdAndStretchHistogramMasked(img.buf, mask.buf, 0, c.low, c.high), 0u);
        EXPECT_EQ(RowOf(img), c.expected) << c.what << " masked in place";

        FillRow(img, c.samples);
        TestImage dst(w, 1, 1, c.type, ePixel, 0, c.bits);
        ASSERT_EQ(ThresholdAndStretchHistogram(img.buf, 0, dst.buf, 0, c.low, c.high), 0u);
        EXPECT_EQ(RowOf(dst), c.expected) << c.what << " to destination";
        // Repainting makes the masked call write each sample itself rather than inherit what the
        // unmasked call left behind.
        Paint(dst);
        ASSERT_EQ(
            ThresholdAndStretchHistogramMasked(img.buf, 0, dst.buf, 0, mask.buf, c.low, c.high),
            0u);
        EXPECT_EQ(RowOf(dst), c.expected) << c.what << " masked to destination";
        // Neither destination form may change the source row.
        EXPECT_EQ(RowOf(img), c.samples) << c.what << " source kept";
    }
}

// Window ends beyond the depth are refused before anything else happens: they used to wrap
// (high 256 on an 8-bit image turned it black).
TEST(ContrastStretch, InPlaceWindowOutsideTheDepthIsRefused)
{
    struct Case {
        ExImageDataType type;
        int bits;
        int low;
        int high;
        unsigned int code;
    };
    // Low is checked before high: 256 with 300 gives the low code, while 10 with -1 gives the high
    // code. On eInt32 the window is refused before the type is looked at.
    const std::vector<Case> cases = {
        {eUInt8, 8, 0, 256, 0xA0004316},    {eUInt8, 8, 256, 300, 0xA0004315},
        {eUInt8, 8, -1, 100, 0xA0004315},   {eUInt8, 8, 10, -1, 0xA0004316},
        {eUInt16, 12, 0, 4096, 0xA0004316}, {eUInt16, 16, 65536, 65535, 0xA0004315},
        {eInt32, 8, 0, 256, 0xA0004316},
    };
    for (const Case& c : cases) {
        TestImage img(3, 2, 1, c.type, ePixel, 0, c.bits);
        Paint(img);
        EXPECT_EQ(ThresholdAndStretchHistogram(img.buf, 0, c.low, c.high), c.code)
            << c.low << " " << c.high << " at " << c.bits << " bits";
        // A refused call must leave every painted byte in place.
        EXPECT_TRUE(Untouched(img));
    }

    // The whole range leaves the image as it is, even samples above the depth.
    TestImage img(3, 1, 1, eUInt16, ePixel, 0, 12);
    // 5000 lies above the 12-bit depth yet survives, because the whole range [0, 4095] changes no
    // sample.
    FillRow(img, {5000, 4095, 7});
    EXPECT_EQ(ThresholdAndStretchHistogram(img.buf, 0, 0, 4095), 0u);
    EXPECT_EQ(RowOf(img), (Words{5000, 4095, 7}));
    // An unsupported type with the whole range has nothing to do.
    TestImage ints(3, 1, 1, eInt32, ePixel, 0, 8);
    // With the whole 8-bit range, eInt32 returns 0 without work, while one value less makes a real
    // window and so the unsupported status.
    EXPECT_EQ(ThresholdAndStretchHistogram(ints.buf, 0, 0, 255), 0u);
    EXPECT_EQ(ThresholdAndStretchHistogram(ints.buf, 0, 0, 254), eStatusUnsupported);
}

TEST(ContrastStretch, ChannelsAreLogicalAndOthersKept)
{
    // 8-bit colour lies B, G, R: logical channel 0 is the third byte of a pixel.
    TestImage img(2, 1, 3, eUInt8);
    // The first pixel's logical channel 0, byte 2, is 75, halfway in [50, 100], so it becomes 127.
    // The second pixel's is 100, which becomes 254. Bytes 0 and 1 of each pixel keep their values.
    img.fill<std::uint8_t>({75, 75, 75, 100, 100, 100});
    ASSERT_EQ(ThresholdAndStretchHistogram(img.buf, 0, 50, 100), 0u);
    EXPECT_EQ(img.samples<std::uint8_t>(), (std::vector<std::uint8_t>{75, 75, 127, 100, 100, 254}));

    // A planar source into plane 1 of a destination of its own stride.
    TestImage src(2, 2, 3, eUInt16, ePlanar, 0, 12);
    // Plane 1 of the source holds 4000, 2000, 5000, 0. Over [0, 4000] these give 4094 and 2047,
    // then 0 for 5000, which is above the window, and 0 for 0, which is its low end.
    src.fill<std::uint16_t>({0, 0, 0, 0, 4000, 2000, 5000, 0, 9, 9, 9, 9});
    // The destination has its own stride of 64, so the call must address each image by its own
    // layout.
    TestImage dst(2, 2, 3, eUInt16, ePlanar, 64, 12);
    Paint(dst);
    ASSERT_EQ(ThresholdAndStretchHistogram(src.buf, 1, dst.buf, 2, 0, 4000), 0u);
    EXPECT_EQ(dst.at<std::uint16_t>(0, 0, 2), 4094);
    EXPECT_EQ(dst.at<std::uint16_t>(1, 0, 2), 2047);
    EXPECT_EQ(dst.at<std::uint16_t>(0, 1, 2), 0);
    EXPECT_EQ(dst.at<std::uint16_t>(1, 1, 2), 0);
    // Planes 0 and 1 of the last pixel must keep Paint's pattern.
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(dst.at<std::uint16_t>(1, 1, p), 0xA5A5) << "plane " << p;
}

TEST(ContrastStretch, MaskedFormsWriteSelectedPixelsOnly)
{
    TestImage src(4, 1, 1, eUInt8);
    src.fill<std::uint8_t>({75, 100, 75, 100});
    TestImage mask(4, 1, 1, eUInt8);
    mask.fill<std::uint8_t>({1, 0, 255, 0});
    // With low 50 and high 100, 75 stretches to 127. With low 0 and high 255 the window is the
    // whole range, so selected pixels take 75 unchanged. In both cases mask values 1 and 255
    // select, and 0 leaves 0xA5.
    for (const int high : {100, 255}) { // a window, and the whole range (a masked copy)
        TestImage dst(4, 1, 1, eUInt8);
        Paint(dst);
        ASSERT_EQ(ThresholdAndStretchHistogramMasked(src.buf, 0, dst.buf, 0, mask.buf,
                                                     high == 100 ? 50 : 0, high),
                  0u);
        const std::uint8_t v = high == 100 ? 127 : 75;
        EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{v, 0xA5, v, 0xA5}))
            << high;
    }
    TestImage img(4, 1, 1, eUInt8);
    img.fill<std::uint8_t>({75, 100, 75, 100});
    // In place, an unselected pixel keeps its own 100 rather than a painted value.
    ASSERT_EQ(ThresholdAndStretchHistogramMasked(img.buf, mask.buf, 0, 50, 100), 0u);
    EXPECT_EQ(img.samples<std::uint8_t>(), (std::vector<std::uint8_t>{127, 100, 127, 100}));
}

// A mono source may go to a channel of a destination of the other packing: the destination
// is addressed by its own packing and layout, never past its memory.
TEST(ContrastStretch, MaskedMonoSourceIntoDestinationOfOtherPacking)
{
    TestImage mask(3, 2, 1, eUInt8);
    FillMaskBytes(mask, 1);
    // Deselecting pixel (1, 1), the fifth sample, makes it keep 0xA5 in both packings and both
    // windows.
    mask.set<std::uint8_t>(1, 1, 0, 0);
    for (const ExPixelPacking srcPacking : {ePixel, ePlanar}) {
        const ExPixelPacking dstPacking = srcPacking == ePixel ? ePlanar : ePixel;
        TestImage src(3, 2, 1, eUInt8, srcPacking);
        src.fill<std::uint8_t>({50, 75, 100, 75, 75, 75});
        TestImage dst(3, 2, 3, eUInt8, dstPacking);
        for (const int high : {100, 255}) {
            Paint(dst);
            ASSERT_EQ(ThresholdAndStretchHistogramMasked(src.buf, 0, dst.buf, 0, mask.buf,
                                                         high == 100 ? 50 : 0, high),
                      0u);
            // Logical channel 0: the third byte of an interleaved pixel, plane 0 when planar.
            const int at = dstPacking == ePixel ? 2 : 0;
            const std::vector<std::uint8_t> expected =
                high == 100 ? std::vector<std::uint8_t>{0, 127, 254, 127, 0xA5, 127}
                            : std::vector<std::uint8_t>{50, 75, 100, 75, 0xA5, 75};
            // The destination is split into the written channel and the other two, whose 12 bytes
            // (6 pixels × 2) must all keep the paint.
            std::vector<std::uint8_t> got, others;
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    for (int c = 0; c < 3; ++c)
                        (c == at ? got : others).push_back(dst.at<std::uint8_t>(x, y, c));
            EXPECT_EQ(got, expected) << "destination packing " << dstPacking << " high " << high;
            EXPECT_EQ(others, std::vector<std::uint8_t>(12, 0xA5));
        }
    }
}

TEST(ContrastStretch, WholeRangeToDestinationCopiesTheChannel)
{
    TestImage src(3, 1, 2, eUInt16, ePixel, 0, 12);
    src.fill<std::uint16_t>({1, 4095, 2, 5000, 3, 17});
    TestImage dst(3, 1, 2, eUInt16, ePixel, 0, 12);
    Paint(dst);
    // Source channel 1 holds 4095, 5000 and 17. The whole 12-bit range copies them unchanged to
    // destination channel 0, even 5000 above the depth, while channel 1 keeps 0xA5A5.
    ASSERT_EQ(ThresholdAndStretchHistogram(src.buf, 1, dst.buf, 0, 0, 4095), 0u);
    EXPECT_EQ(RowOf(dst, 0), (Words{4095, 5000, 17}));
    EXPECT_EQ(RowOf(dst, 1), (Words{0xA5A5, 0xA5A5, 0xA5A5}));

    // A raw mosaic's copy wants a half-size destination: the refused copy is a failed step.
    TestImage raw(4, 2, 1, eUInt8);
    raw.buf.bayerGrid = eRGGB;
    TestImage same(4, 2, 1, eUInt8);
    same.buf.bayerGrid = eRGGB;
    // The destination has the source's full 4 × 2 size, and the answer is eStatusFailed rather
    // than a destination code.
    EXPECT_EQ(ThresholdAndStretchHistogram(raw.buf, 0, same.buf, 0, 0, 255), eStatusFailed);
}

TEST(ContrastStretch, GreyTestsThePixelsThreeValuesTogether)
{
    struct Case {
        std::string what;
        ExImageDataType type;
        int channels;
        ExPixelPacking packing;
    };
    const std::vector<Case> cases = {
        {"8-bit BGR", eUInt8, 3, ePixel},       {"8-bit BGRA", eUInt8, 4, ePixel},
        {"16-bit RGB", eUInt16, 3, ePixel},     {"8-bit planes", eUInt8, 3, ePlanar},
        {"16-bit planes", eUInt16, 3, ePlanar},
    };
    // Window [50, 180]: (60, 170, 90) -> (19, 235, 78); 200 is outside, so is 49.
    const std::vector<Words> pixels = {{60, 170, 90}, {60, 200, 90}, {49, 100, 100}};
    // The outputs match (v - 50) * 255 / 130 truncated: 60 gives 19, 170 gives 235 and 90 gives
    // 78. A single value outside the window blacks out all three of a pixel's values.
    const std::vector<Words> expected = {{19, 235, 78}, {0, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        // Every case has an 8-bit depth, including uint16, so one window and one set of results
        // serve both types.
        TestImage src(3, 1, c.channels, c.type, c.packing, 0, 8);
        TestImage dst(3, 1, c.channels, c.type, c.packing, 0, 8);
        Paint(dst);
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k) {
                // Interleaved images are addressed by the physical index of logical channel k,
                // planar ones by plane k directly.
                const int at = c.packing == ePlanar ? k : ChannelIndexLogicalToPhysical(k, src.buf);
                if (c.type == eUInt8)
                    src.set<std::uint8_t>(x, 0, at, std::uint8_t(pixels[std::size_t(x)][k]));
                else
                    src.set<std::uint16_t>(x, 0, at, pixels[std::size_t(x)][k]);
            }
        ASSERT_EQ(ThresholdAndStretchHistogramGray(src.buf, dst.buf, 50, 180), 0u) << c.what;
        for (int x = 0; x < 3; ++x) {
            for (int k = 0; k < 3; ++k) {
                const int at = c.packing == ePlanar ? k : ChannelIndexLogicalToPhysical(k, src.buf);
                const unsigned got = c.type == eUInt8 ? dst.at<std::uint8_t>(x, 0, at)
                                                      : dst.at<std::uint16_t>(x, 0, at);
                EXPECT_EQ(got, expected[std::size_t(x)][k]) << c.what << " pixel " << x;
            }
            // The grey rule does not write the fourth, alpha channel, so it keeps kByteCanary.
            if (c.channels == 4) {
                EXPECT_EQ(dst.at<std::uint8_t>(x, 0, 3), kByteCanary) << "alpha kept";
            }
        }
    }

    // Mono: each sample alone; an empty window gives 0 wherever it is applied.
    TestImage mono(4, 1, 1, eUInt8);
    mono.fill<std::uint8_t>({50, 75, 100, 101});
    TestImage out(4, 1, 1, eUInt8);
    // Mono values alone run from 0 at 50 to 254 at 100, so 75 gives 127, and 101, outside the
    // window, gives 0.
    ASSERT_EQ(ThresholdAndStretchHistogramGray(mono.buf, out.buf, 50, 100), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0, 127, 254, 0}));
    // With the one-value window [75, 75], even 75 itself becomes 0.
    ASSERT_EQ(ThresholdAndStretchHistogramGray(mono.buf, out.buf, 75, 75), 0u);
    EXPECT_EQ(out.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0, 0, 0, 0}));

    // Two interleaved channels, or two planes: nothing written.
    for (const ExPixelPacking packing : {ePixel, ePlanar}) {
        // Two channels fit neither the mono rule nor the three-value rule. The call still returns
        // 0 but must leave the painted destination as it was.
        TestImage two(2, 1, 2, eUInt8, packing);
        TestImage untouched(2, 1, 2, eUInt8, packing);
        Paint(untouched);
        EXPECT_EQ(ThresholdAndStretchHistogramGray(two.buf, untouched.buf, 0, 10), 0u);
        EXPECT_TRUE(Untouched(untouched));
    }
}

TEST(ContrastStretch, GreyMaskedLeavesUnselectedPixels)
{
    TestImage src(2, 1, 3, eUInt16, ePixel, 0, 8);
    src.fill<std::uint16_t>({60, 170, 90, 60, 170, 90});
    TestImage mask(2, 1, 1, eUInt8);
    // Mask 0 keeps the first pixel's paint. 9, a nonzero byte, selects the second pixel, which
    // stretches to 19, 235, 78 as in the unmasked test.
    mask.fill<std::uint8_t>({0, 9});
    TestImage dst(2, 1, 3, eUInt16, ePixel, 0, 8);
    Paint(dst);
    ASSERT_EQ(ThresholdAndStretchHistogramGrayMasked(src.buf, mask.buf, dst.buf, 50, 180), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), (Words{0xA5A5, 0xA5A5, 0xA5A5, 19, 235, 78}));
}

TEST(ContrastStretch, RawPlanarGreyAndGreen)
{
    // Planes red, green of the first row, blue, green of the second row.
    TestImage raw(2, 1, 4, eUInt8, ePlanar);
    raw.fill<std::uint8_t>({105, 105, 101, 101, 110, 120, 102, 102});
    TestImage mask(2, 1, 1, eUInt8);
    mask.fill<std::uint8_t>({1, 0});

    // Grey: the greens average to 101 in integers; blue 120 leaves the second pixel black.
    TestImage grey(2, 1, 3, eUInt8, ePlanar);
    // Over [100, 110] the first pixel gives red 105 → 127, green 101 → 25 and blue 110 → 255,
    // matching (v - 100) * 255 / 10 truncated. The second pixel's blue 120 is outside, so all
    // three of its planes get 0.
    ASSERT_EQ(ThresholdAndStretchHistogramGrayRawPlanar(raw.buf, grey.buf, 100, 110), 0u);
    EXPECT_EQ(grey.samples<std::uint8_t>(), (std::vector<std::uint8_t>{127, 0, 25, 0, 255, 0}));
    Paint(grey);
    // Mask {1, 0} writes only the first pixel; the second keeps 0xA5 in each of the three planes.
    ASSERT_EQ(
        ThresholdAndStretchHistogramGrayRawPlanarMasked(raw.buf, mask.buf, grey.buf, 100, 110), 0u);
    EXPECT_EQ(grey.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{127, 0xA5, 25, 0xA5, 255, 0xA5}));

    // Green: 101.5 before the stretch; the whole range writes the integer mean.
    TestImage green(2, 1, 2, eUInt8, ePlanar);
    Paint(green);
    // Destination channel 1, which is plane 1, gets 38 for both pixels: (101.5 - 100) * 255 / 10 =
    // 38.25, truncated. Plane 0 keeps the paint.
    ASSERT_EQ(ThresholdAndStretchHistogramGreenRawPlanar(raw.buf, green.buf, 1, 100, 110), 0u);
    EXPECT_EQ(green.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0xA5, 0xA5, 38, 38}));
    // Channel 0 with the whole range takes the integer mean 101, while plane 1 keeps the 38s from
    // the call before.
    ASSERT_EQ(ThresholdAndStretchHistogramGreenRawPlanar(raw.buf, green.buf, 0, 0, 255), 0u);
    EXPECT_EQ(green.samples<std::uint8_t>(), (std::vector<std::uint8_t>{101, 101, 38, 38}));
    Paint(green);
    // Only the first pixel of plane 0 is stretched to 38. Plane 1 was repainted and stays 0xA5.
    ASSERT_EQ(
        ThresholdAndStretchHistogramGreenRawPlanarMasked(raw.buf, green.buf, 0, mask.buf, 100, 110),
        0u);
    EXPECT_EQ(green.samples<std::uint8_t>(), (std::vector<std::uint8_t>{38, 0xA5, 0xA5, 0xA5}));
}

// Every refusal answers its code and leaves the destination as it was.
TEST(ContrastStretch, RefusalsLeaveTheDestinationUntouched)
{
    TestImage src(4, 2, 1, eUInt8);
    TestImage colour(4, 2, 3, eUInt8);
    TestImage planes(4, 2, 3, eUInt8, ePlanar);
    TestImage raw(4, 2, 4, eUInt8, ePlanar);
    TestImage ints(4, 2, 1, eInt32, ePixel, 0, 8);
    TestImage rawInts(4, 2, 4, eInt32, ePlanar);
    TestImage mask(4, 2, 1, eUInt8);
    TestImage smallMask(3, 2, 1, eUInt8);
    TestImage wordMask(4, 2, 1, eUInt16);
    SxImageBuf none = src.buf;
    none.data = nullptr;
    TestImage dst(4, 2, 1, eUInt8);
    TestImage dst3(4, 2, 3, eUInt8);
    TestImage dst3Planes(4, 2, 3, eUInt8, ePlanar);
    TestImage dst2Planes(4, 2, 2, eUInt8, ePlanar);
    TestImage dstWide(5, 2, 1, eUInt8);
    TestImage dstDeep(4, 2, 1, eUInt8, ePixel, 0, 7);
    TestImage dstWords(4, 2, 1, eUInt16);
    TestImage dstPlanar(4, 2, 1, eUInt8, ePlanar);
    TestImage dstInts(4, 2, 1, eInt32, ePixel, 0, 8);
    // Every destination is repainted before each case and checked after it, so a refused call may
    // write to none of them, not just to the one it was given.
    std::vector<TestImage*> all = {&dst,     &dst3,     &dst3Planes, &dst2Planes, &dstWide,
                                   &dstDeep, &dstWords, &dstPlanar,  &dstInts};
    SxImageBuf noDst = dst.buf;
    noDst.data = nullptr;
    SxImageBuf& d = dst.buf;

    // Within each form, the codes follow argument order. For the to-destination form: no source
    // 0x13, source channel 0x14, destination 0x15, destination channel 0x16, low 0x17, high 0x18.
    // Size, depth, packing and type faults of one argument share that argument's code.
    const std::vector<CodeCase> cases = {
        // to a destination
        {"no source", [&] { return ThresholdAndStretchHistogram(none, 0, d, 0, 1, 2); },
         0xA0004313},
        {"source channel = count",
         [&] { return ThresholdAndStretchHistogram(src.buf, 1, d, 0, 1, 2); }, 0xA0004314},
        {"no destination", [&] { return ThresholdAndStretchHistogram(src.buf, 0, noDst, 0, 1, 2); },
         0xA0004315},
        {"destination size",
         [&] { return ThresholdAndStretchHistogram(src.buf, 0, dstWide.buf, 0, 1, 2); },
         0xA0004315},
        {"destination depth",
         [&] { return ThresholdAndStretchHistogram(src.buf, 0, dstDeep.buf, 0, 1, 2); },
         0xA0004315},
        {"destination packing",
         [&] { return ThresholdAndStretchHistogram(src.buf, 0, dstPlanar.buf, 0, 1, 2); },
         0xA0004315},
        {"destination channel = count",
         [&] { return ThresholdAndStretchHistogram(src.buf, 0, d, 1, 1, 2); }, 0xA0004316},
        {"low 256", [&] { return ThresholdAndStretchHistogram(src.buf, 0, d, 0, 256, 2); },
         0xA0004317},
        {"high -1", [&] { return ThresholdAndStretchHistogram(src.buf, 0, d, 0, 1, -1); },
         0xA0004318},
        {"int32", [&] { return ThresholdAndStretchHistogram(ints.buf, 0, dstInts.buf, 0, 1, 2); },
         eStatusUnsupported},
        // masked to a destination
        {"masked: source channel -1",
         [&] { return ThresholdAndStretchHistogramMasked(src.buf, -1, d, 0, mask.buf, 1, 2); },
         0xA0004314},
        {"masked: destination type",
         [&] {
             return ThresholdAndStretchHistogramMasked(src.buf, 0, dstWords.buf, 0, mask.buf, 1, 2);
         },
         0xA0004315},
        {"masked: colour destination of the other packing",
         [&] {
             // A mono source may go into either packing, but this colour source with a planar
             // destination is refused with the destination code.
             return ThresholdAndStretchHistogramMasked(colour.buf, 0, dst3Planes.buf, 0, mask.buf,
                                                       1, 2);
         },
         0xA0004315},
        {"masked: destination channel = count",
         [&] { return ThresholdAndStretchHistogramMasked(src.buf, 0, d, 1, mask.buf, 1, 2); },
         0xA0004316},
        {"masked: mask size",
         [&] { return ThresholdAndStretchHistogramMasked(src.buf, 0, d, 0, smallMask.buf, 1, 2); },
         0xA0004317},
        {"masked: mask type",
         [&] { return ThresholdAndStretchHistogramMasked(src.buf, 0, d, 0, wordMask.buf, 1, 2); },
         0xA0004317},
        {"masked: low -1",
         [&] { return ThresholdAndStretchHistogramMasked(src.buf, 0, d, 0, mask.buf, -1, 2); },
         0xA0004318},
        {"masked: high 256",
         [&] { return ThresholdAndStretchHistogramMasked(src.buf, 0, d, 0, mask.buf, 1, 256); },
         0xA0004319},
        {"masked: int32 copy",
         [&] {
             // Whole-range copies of eInt32 are unsupported in this masked to-destination form,
             // while the in-place unmasked form above returns 0 for them.
             return ThresholdAndStretchHistogramMasked(ints.buf, 0, dstInts.buf, 0, mask.buf, 0,
                                                       255);
         },
         eStatusUnsupported},
        // grey
        {"grey: no source", [&] { return ThresholdAndStretchHistogramGray(none, d, 1, 2); },
         0xA0004313},
        {"grey: colour into one channel",
         [&] { return ThresholdAndStretchHistogramGray(colour.buf, d, 1, 2); }, 0xA0004314},
        {"grey: three planes into two",
         [&] { return ThresholdAndStretchHistogramGray(planes.buf, dst2Planes.buf, 1, 2); },
         0xA0004314},
        {"grey: packing differs",
         [&] { return ThresholdAndStretchHistogramGray(colour.buf, dst3Planes.buf, 1, 2); },
         0xA0004314},
        {"grey: low above high",
         [&] { return ThresholdAndStretchHistogramGray(colour.buf, dst3.buf, 3, 2); }, 0xA0004315},
        {"grey: low negative",
         [&] { return ThresholdAndStretchHistogramGray(colour.buf, dst3.buf, -1, 2); }, 0xA0004315},
        {"grey: high 256",
         [&] { return ThresholdAndStretchHistogramGray(colour.buf, dst3.buf, 1, 256); },
         0xA0004316},
        {"grey: int32",
         [&] { return ThresholdAndStretchHistogramGray(ints.buf, dstInts.buf, 1, 2); },
         eStatusUnsupported},
        {"grey masked: mask",
         [&] {
             return ThresholdAndStretchHistogramGrayMasked(colour.buf, smallMask.buf, dst3.buf, 1,
                                                           2);
         },
         0xA0004314},
        {"grey masked: colour into one channel",
         [&] { return ThresholdAndStretchHistogramGrayMasked(colour.buf, mask.buf, d, 1, 2); },
         0xA0004315},
        {"grey masked: high 256",
         [&] {
             return ThresholdAndStretchHistogramGrayMasked(colour.buf, mask.buf, dst3.buf, 1, 256);
         },
         0xA0004317},
        // raw planar
        {"raw grey: three planes",
         [&] {
             // A raw-planar source with three planes is refused as a bad source, while the
             // four-plane raw image is the accepted one.
             return ThresholdAndStretchHistogramGrayRawPlanar(planes.buf, dst3Planes.buf, 1, 2);
         },
         0xA0004313},
        {"raw grey: two destination planes",
         [&] { return ThresholdAndStretchHistogramGrayRawPlanar(raw.buf, dst2Planes.buf, 1, 2); },
         0xA0004314},
        {"raw grey: interleaved destination",
         [&] { return ThresholdAndStretchHistogramGrayRawPlanar(raw.buf, dst3.buf, 1, 2); },
         0xA0004314},
        {"raw grey: low above high",
         [&] { return ThresholdAndStretchHistogramGrayRawPlanar(raw.buf, dst3Planes.buf, 5, 2); },
         0xA0004315},
        {"raw grey masked: two destination planes",
         [&] {
             return ThresholdAndStretchHistogramGrayRawPlanarMasked(raw.buf, mask.buf,
                                                                    dst2Planes.buf, 1, 2);
         },
         0xA0004315},
        {"raw grey masked: high 256",
         [&] {
             return ThresholdAndStretchHistogramGrayRawPlanarMasked(raw.buf, mask.buf,
                                                                    dst3Planes.buf, 1, 256);
         },
         0xA0004317},
        {"green: interleaved source",
         [&] {
             return ThresholdAndStretchHistogramGreenRawPlanar(colour.buf, dstPlanar.buf, 0, 1, 2);
         },
         0xA0004313},
        {"green: interleaved destination",
         [&] { return ThresholdAndStretchHistogramGreenRawPlanar(raw.buf, d, 0, 1, 2); },
         0xA0004314},
        {"green: destination channel = count",
         [&] {
             return ThresholdAndStretchHistogramGreenRawPlanar(raw.buf, dstPlanar.buf, 1, 1, 2);
         },
         0xA0004315},
        {"green masked: mask",
         [&] {
             return ThresholdAndStretchHistogramGreenRawPlanarMasked(raw.buf, dstPlanar.buf, 0,
                                                                     smallMask.buf, 1, 2);
         },
         0xA0004316},
        {"green masked: int32 source",
         [&] {
             return ThresholdAndStretchHistogramGreenRawPlanarMasked(rawInts.buf, dstPlanar.buf, 0,
                                                                     mask.buf, 1, 2);
         },
         0xA0004313},
        {"green masked: destination type",
         [&] {
             return ThresholdAndStretchHistogramGreenRawPlanarMasked(raw.buf, dstWords.buf, 0,
                                                                     mask.buf, 1, 2);
         },
         0xA0004314},
        {"green masked: destination channel = count",
         [&] {
             return ThresholdAndStretchHistogramGreenRawPlanarMasked(raw.buf, dstPlanar.buf, 1,
                                                                     mask.buf, 1, 2);
         },
         0xA0004315},
        {"grey masked: no source",
         [&] { return ThresholdAndStretchHistogramGrayMasked(none, mask.buf, dst3.buf, 1, 2); },
         0xA0004313},
        {"raw grey masked: mask size",
         [&] {
             return ThresholdAndStretchHistogramGrayRawPlanarMasked(raw.buf, smallMask.buf,
                                                                    dst3Planes.buf, 1, 2);
         },
         0xA0004314},
    };
    // Each CodeCase pairs a call with its code and a fault text that labels any failure.
    for (const CodeCase& c : cases) {
        for (TestImage* img : all)
            Paint(*img);
        EXPECT_EQ(c.call(), c.code) << c.fault;
        for (TestImage* img : all)
            EXPECT_TRUE(Untouched(*img)) << c.fault;
    }

    // In place: the image is the destination.
    const std::vector<std::pair<std::string, std::function<unsigned int(SxImageBuf&)>>> inPlace = {
        {"channel = count",
         [](SxImageBuf& img) { return ThresholdAndStretchHistogram(img, 3, 1, 2); }},
        {"masked: channel = count",
         [&](SxImageBuf& img) {
             return ThresholdAndStretchHistogramMasked(img, mask.buf, 3, 1, 2);
         }},
        {"masked: mask size",
         [&](SxImageBuf& img) {
             return ThresholdAndStretchHistogramMasked(img, smallMask.buf, 0, 1, 2);
         }},
    };
    // These codes run parallel to inPlace. Channel 3 equals dst3's channel count and gets the
    // channel code: 0x14 unmasked, and 0x15 masked, where the mask takes the second place. The
    // small mask gets 0x14.
    const unsigned int codes[] = {0xA0004314, 0xA0004315, 0xA0004314};
    for (std::size_t i = 0; i < inPlace.size(); ++i) {
        Paint(dst3);
        EXPECT_EQ(inPlace[i].second(dst3.buf), codes[i]) << inPlace[i].first;
        EXPECT_TRUE(Untouched(dst3)) << inPlace[i].first;
    }
    SxImageBuf packed = dst3.buf;
    // An image whose packing is cast from 2 is refused with the image code by both in-place forms.
    packed.packing = ExPixelPacking(2);
    EXPECT_EQ(ThresholdAndStretchHistogram(packed, 0, 1, 2), 0xA0004313);
    EXPECT_EQ(ThresholdAndStretchHistogramMasked(packed, mask.buf, 0, 1, 2), 0xA0004313);
    SxImageBuf empty = dst3.buf;
    empty.data = nullptr;
    EXPECT_EQ(ThresholdAndStretchHistogram(empty, 0, 1, 2), 0xA0004313);
    EXPECT_EQ(ThresholdAndStretchHistogramMasked(empty, mask.buf, 0, 1, 2), 0xA0004313);
    Paint(dst3);
    // A 16-bit mask gets the mask code, and dst3 must come out untouched.
    EXPECT_EQ(ThresholdAndStretchHistogramMasked(dst3.buf, wordMask.buf, 0, 1, 2), 0xA0004314);
    EXPECT_TRUE(Untouched(dst3));
}

// A destination with room for more channels than the grey rule writes keeps the rest.
TEST(ContrastStretch, GreyIntoWiderDestination)
{
    TestImage src(2, 1, 3, eUInt16, ePixel, 0, 8);
    src.fill<std::uint16_t>({60, 170, 90, 60, 200, 90});
    TestImage dst(2, 1, 4, eUInt16, ePixel, 0, 8);
    Paint(dst);
    // The grey rule writes three values per pixel into the four-channel destination and leaves the
    // fourth at 0xA5A5. The second pixel's 200 lies outside [50, 180], so its three values are 0.
    ASSERT_EQ(ThresholdAndStretchHistogramGray(src.buf, dst.buf, 50, 180), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), (Words{19, 235, 78, 0xA5A5, 0, 0, 0, 0xA5A5}));
}
