/*
 * Tests the Otsu threshold through three entry points: ComputeOtsuThreshold over every pixel,
 * ComputeOtsuThresholdMasked over the pixels a uint8 mask of the same size selects, and
 * OtsuThresholdOfHistogram on a histogram counted beforehand. Each case builds small TestImage
 * buffers, fills them, and checks two things: the returned status, 0 on success, and the threshold
 * written through the reference argument. Refusals are checked for their status and for a
 * threshold of 0 afterwards. When the histogram cannot be made, the critical log lines are checked
 * too.
 */
#include "histtest.h"
#include "logcapture.h"

#include "zvimproc/operations/otsu.h"
#include "zvimproc/operations/otsu_p.h"

#include <algorithm>
#include <random>

using namespace zv;
using namespace zvtest;

// Worked examples; the unmasked form takes the lowest of equal levels, the masked form
// (every pixel selected) the highest, so it moves up over the empty levels behind the best
// split. Best splits from skimage.filters.threshold_otsu.
TEST(OtsuThreshold, WorkedExamples)
{
    // One worked row gives the samples of a one-pixel-high image, their type and bit depth, and
    // the threshold each form must return.
    struct Case {
        const char* what;
        ExImageDataType type;
        int bits;
        std::vector<std::uint16_t> samples;
        // The two expectations differ wherever several levels tie for the best split. In the first
        // row, 10 and 200 split equally well at any level from 10 to 199, so the unmasked form
        // gives 10 and the masked form 199.
        unsigned int unmasked, masked;
    };
    const std::vector<Case> cases = {
        {"half 10, half 200", eUInt8, 8, {10, 200, 10, 200, 200, 10}, 10, 199},
        {"constant", eUInt8, 8, {77, 77, 77, 77}, 0, 0},
        {"uint8 spread",
         eUInt8,
         8,
         {5, 6, 6, 7, 20, 21, 22, 22, 23, 90, 91, 120, 121, 122, 200},
         23,
         89},
        {"12-bit",
         eUInt16,
         12,
         {0, 0, 1, 3, 3, 3, 5, 9, 9, 12, 40, 41, 41, 41, 300, 310, 4000, 4095},
         310,
         3999},
        {"12-bit, two values", eUInt16, 12, {0, 4095, 0, 4095}, 0, 4094},
        {"16-bit, two values", eUInt16, 16, {1000, 65535}, 1000, 65534},
    };
    for (const Case& c : cases) {
        const int n = int(c.samples.size());
        // The image is n pixels in one row with one channel, and c.bits is passed as its bit
        // depth. That is why the 12-bit row of 0 and 4095 ends at 4094 masked, while the 16-bit
        // row reaches 65534.
        TestImage img(n, 1, 1, c.type, ePixel, 0, c.bits);
        // fill takes samples of the image's own type, so the 8-bit rows are narrowed to bytes
        // first; no 8-bit sample exceeds 200.
        if (c.type == eUInt8) {
            std::vector<std::uint8_t> bytes(c.samples.begin(), c.samples.end());
            img.fill(bytes);
        } else {
            img.fill(c.samples);
        }
        // The mask selects every pixel. Any nonzero byte counts (3 here, 1 in the larger test), so
        // the masked form sees the same samples as the unmasked one.
        TestImage all(n, 1, 1, eUInt8);
        std::memset(all.buf.data, 3, all.buf.dataSize);
        // The preset is a value no row expects, so a call that left t alone would fail the check.
        unsigned int t = 1234;
        EXPECT_EQ(ComputeOtsuThreshold(img.buf, t), 0u) << c.what;
        EXPECT_EQ(t, c.unmasked) << c.what;
        t = 1234;
        EXPECT_EQ(ComputeOtsuThresholdMasked(img.buf, all.buf, t), 0u) << c.what;
        EXPECT_EQ(t, c.masked) << c.what;
    }
}

// The mask chooses the pixels that count; none selected gives 0.
TEST(OtsuThreshold, MaskSelectsThePixels)
{
    TestImage img(6, 1, 1, eUInt8);
    img.fill<std::uint8_t>({10, 20, 200, 250, 30, 40});
    TestImage mask(6, 1, 1, eUInt8);
    FillMask(mask, {0, 0, 1, 1, 1, 1});
    unsigned int t = 5;
    // 30, 40 | 200, 250: every level 40 .. 199 splits them equally well.
    EXPECT_EQ(ComputeOtsuThresholdMasked(img.buf, mask.buf, t), 0u);
    EXPECT_EQ(t, 199u);
    // Now 10, 20, 200 and 250 are selected. Every level from 20 to 199 ties, and the masked form
    // again takes the top, 199.
    FillMask(mask, {1, 1, 1, 1, 0, 0});
    EXPECT_EQ(ComputeOtsuThresholdMasked(img.buf, mask.buf, t), 0u);
    EXPECT_EQ(t, 199u);
    // Only 10 and 30 are selected, so levels 10 to 29 tie, giving 29.
    FillMask(mask, {1, 0, 0, 0, 1, 0});
    EXPECT_EQ(ComputeOtsuThresholdMasked(img.buf, mask.buf, t), 0u);
    EXPECT_EQ(t, 29u);

    // With no pixel selected, the call still succeeds and writes 0 over the preset 5.
    FillMask(mask, {0, 0, 0, 0, 0, 0});
    t = 5;
    EXPECT_EQ(ComputeOtsuThresholdMasked(img.buf, mask.buf, t), 0u);
    EXPECT_EQ(t, 0u);
}

// With a unique best level both forms agree on a larger image.
TEST(OtsuThreshold, MaskedAndUnmaskedAgreeOnAUniqueMaximum)
{
    // Two thirds of the pixels are drawn dark around 60 (sd 15) and one third bright around 170
    // (sd 25). Seed 3 makes the image identical on every run.
    const int w = 640, h = 480;
    std::mt19937 random(3);
    std::normal_distribution<double> dark(60.0, 15.0), bright(170.0, 25.0);
    std::vector<std::uint8_t> samples;
    for (int i = 0; i < w * h; ++i) {
        const double v = (i % 3 == 0 ? bright : dark)(random);
        // Draws are clamped before narrowing, since a value outside 0 to 255 cannot be converted
        // to a byte.
        samples.push_back(std::uint8_t(std::clamp(v, 0.0, 255.0)));
    }
    TestImage img(w, h, 1, eUInt8);
    img.fill(samples);
    TestImage all(w, h, 1, eUInt8);
    std::memset(all.buf.data, 1, all.buf.dataSize);
    unsigned int plain = 0, masked = 0;
    ASSERT_EQ(ComputeOtsuThreshold(img.buf, plain), 0u);
    ASSERT_EQ(ComputeOtsuThresholdMasked(img.buf, all.buf, masked), 0u);
    // The two results agree only because this seeded histogram has a single best level; with ties
    // the two forms part, as in the worked rows.
    EXPECT_EQ(plain, masked);
    EXPECT_GT(plain, 60u);
    EXPECT_LT(plain, 170u);
}

// The criterion on a histogram that is already counted, on any of its planes.
TEST(OtsuThreshold, OfAHistogramPlane)
{
    CxImageHistogram hist;
    hist.init(2, 8, 0);
    hist.data[1][1] = 3;
    hist.data[1][6] = 3;
    // Plane 1 has three counts at level 1 and three at level 6. Levels 1 to 5 tie, and the
    // histogram form returns the lowest, 1, like the unmasked image form.
    EXPECT_EQ(OtsuThresholdOfHistogram(hist, 1), 1);
    EXPECT_EQ(OtsuThresholdOfHistogram(hist, 0), 0); // nothing counted
    hist.data[0][7] = 9;
    EXPECT_EQ(OtsuThresholdOfHistogram(hist, 0), 0); // one level only
    // Plane 2 is never filled here and also yields 0.
    EXPECT_EQ(OtsuThresholdOfHistogram(hist, 2), 0);
}

// Refusals: the threshold reads 0 afterwards; a histogram that cannot be made is logged.
TEST(OtsuThreshold, Refusals)
{
    TestImage img(4, 2, 1, eUInt8);
    TestImage mask(4, 2, 1, eUInt8);
    TestImage rgb(4, 2, 3, eUInt8), signed16(4, 2, 1, eInt16), other(4, 3, 1, eUInt8),
        mask16(4, 2, 1, eUInt16), mask2(4, 2, 2, eUInt8), wide(4, 2, 1, eUInt16);
    // These are header copies of valid buffers, each altered below in a single field, so every
    // case differs from an accepted input in one way only.
    SxImageBuf nine = img.buf, seventeen = wide.buf, empty = img.buf, planar = img.buf,
               noMask = mask.buf;
    nine.colorBitDepth = 9;
    seventeen.colorBitDepth = 17;
    empty.data = nullptr;
    planar.packing = ExPixelPacking(2);
    noMask.data = nullptr;

    struct Case {
        const char* what;
        const SxImageBuf& image;
        const SxImageBuf& mask;
        unsigned int unmasked, masked;
        bool logged;
    };
    // In the mask rows the image is valid, so the unmasked call, which takes no mask, succeeds
    // with 0 while the masked call refuses.
    const std::vector<Case> cases = {
        {"three channels", rgb.buf, mask.buf, 0xA0004313u, 0xA0004313u, false},
        {"int16", signed16.buf, mask.buf, 0xA0004313u, 0xA0004313u, false},
        {"mask of another height", img.buf, other.buf, 0u, 0xA0004314u, false},
        {"mask not uint8", img.buf, mask16.buf, 0u, 0xA0004314u, false},
        {"mask of two channels", img.buf, mask2.buf, 0u, 0xA0004314u, false},
        {"mask without pixels", img.buf, noMask, 0u, 0xA0004314u, false},
        {"uint8 of 9 bits", nine, mask.buf, 0xA0000000u, 0xA0000000u, true},
        {"uint16 of 17 bits", seventeen, mask.buf, 0xA0000000u, 0xA0000000u, true},
        {"no pixels", empty, mask.buf, 0xA0000000u, 0xA0000000u, true},
        {"packing 2", planar, mask.buf, 0xA0000000u, 0xA0000000u, true},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so each case counts only its own log lines.
        quiltest::LogCapture log;
        // Preset to 99 so the check shows that a refusal writes 0 instead of leaving the old
        // value.
        unsigned int t = 99;
        EXPECT_EQ(ComputeOtsuThreshold(c.image, t), c.unmasked) << c.what;
        EXPECT_EQ(t, 0u) << c.what;
        t = 99;
        EXPECT_EQ(ComputeOtsuThresholdMasked(c.image, c.mask, t), c.masked) << c.what;
        EXPECT_EQ(t, 0u) << c.what;
        if (!c.logged) {
            EXPECT_TRUE(log.lines().isEmpty()) << c.what;
            continue;
        }
        // The pair of calls must leave exactly two critical lines, both carrying the same message.
        ASSERT_EQ(log.lines().size(), 2) << c.what;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(log.types()[i], QtCriticalMsg) << c.what;
            EXPECT_EQ(log.lines()[i], "ERROR | \"Failed to calculate the image histogram\"")
                << c.what;
        }
    }
}
