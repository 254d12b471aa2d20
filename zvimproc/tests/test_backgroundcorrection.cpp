/*
 * Tests two background corrections of a fixed-point image against a background image.
 * CorrectBackground writes a new destination from an image, a background, two scale values a and
 * b, and an optional factor table. BackgroundCorrection divides an image in place by its
 * background, channel by channel, using caller factors. Each worked case gives the input samples
 * and the exact truncated, clamped result. The refusal tests paint the targets first and pin the
 * return code of each invalid argument, checking that a refused call wrote nothing.
 */
#include "histtest.h"

#include "zvimproc/operations/backgroundcorrection.h"

#include <cstring>
#include <string>

using namespace zv;
using namespace zvtest;

using Bytes = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

// Without a factor table the expected values equal image over background times 255, truncated and
// clamped to 255. So 100/200 gives 127, 200/100 gives 510 clamped to 255, 100/100 gives 255, and a
// zero background gives 0. A zero a or b leaves that scale at one, as the first three cases show.
TEST(CorrectBackground, WorkedExamples)
{
    struct Case {
        std::string what;
        double a;
        double b;
        Bytes expected;
    };
    // Image over background: 100/200, 200/100, 100/0, 100/100.
    const std::vector<Case> cases = {
        {"scale 1", 0, 0, {127, 255, 0, 255}},
        {"a 0", 0, 5, {127, 255, 0, 255}},
        {"b 0", 5, 0, {127, 255, 0, 255}},
        // 0.5 x 0.5 x 255 = 63.75; 2 x 0.5 x 255 = 255; 0.5 x 255 = 127.5.
        {"halved", 2, 1, {63, 255, 0, 127}},
    };
    // Fresh images for every case, so one case's output cannot carry into the next.
    for (const Case& c : cases) {
        TestImage img(4, 1, 1, eUInt8);
        img.fill<std::uint8_t>({100, 200, 100, 100});
        TestImage bg(4, 1, 1, eUInt8);
        bg.fill<std::uint8_t>({200, 100, 0, 100});
        TestImage dst(4, 1, 1, eUInt8, ePixel, 36);
        // The null factor table selects the full-range scaling traced above, unlike the factor
        // test below.
        ASSERT_EQ(CorrectBackground(img.buf, bg.buf, dst.buf, c.a, c.b, nullptr), 0u) << c.what;
        EXPECT_EQ(dst.samples<std::uint8_t>(), c.expected) << c.what;
    }

    // 12 bits: 0.5 x 4095 = 2047.5 and 4 x 4095 clamped to 4095.
    TestImage img(2, 1, 1, eUInt16, ePixel, 0, 12);
    img.fill<std::uint16_t>({100, 400});
    TestImage bg(2, 1, 1, eUInt16, ePixel, 0, 12);
    bg.fill<std::uint16_t>({200, 100});
    TestImage dst(2, 1, 1, eUInt16, ePixel, 0, 12);
    // The same ratios on 12-bit words clamp at 4095 rather than 65535, so the colour depth, not
    // the sample type, sets the top.
    ASSERT_EQ(CorrectBackground(img.buf, bg.buf, dst.buf, 0, 0, nullptr), 0u);
    EXPECT_EQ(dst.samples<std::uint16_t>(), (Words{2047, 4095}));
}

// With a factor table the result is image over background times the factor, without the 255 scale.
// Pixel 0 gives 10/5 times 1, 2 and 3, that is 2, 4 and 6. Pixel 1 gives 30/10 x 1 = 3, 20/10 x 2
// = 4 and 10/10 x 3 = 3.
TEST(CorrectBackground, FactorsByMemoryPositionAndAlphaKept)
{
    // Factor k belongs to the k-th sample of the pixel in memory, whatever its colour.
    const double factors[3] = {1.0, 2.0, 3.0};
    TestImage img(2, 1, 4, eUInt8);
    img.fill<std::uint8_t>({10, 10, 10, 10, 30, 20, 10, 10});
    TestImage bg(2, 1, 4, eUInt8);
    bg.fill<std::uint8_t>({5, 5, 5, 5, 10, 10, 10, 0});
    TestImage dst(2, 1, 4, eUInt8);
    // Painting the destination with the canary shows that the fourth sample of each pixel is never
    // written, even where its background is 0.
    Paint(dst);
    ASSERT_EQ(CorrectBackground(img.buf, bg.buf, dst.buf, 0, 0, factors), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (Bytes{2, 4, 6, kByteCanary, 3, 4, 3, kByteCanary}));

    // Negative factors give 0, never an undefined conversion.
    const double negative[3] = {-1.0, -1e300, 0.0};
    // The ratio times -1 or -1e300 is clamped up to 0, and a zero factor gives 0 as well.
    ASSERT_EQ(CorrectBackground(img.buf, bg.buf, dst.buf, 0, 0, negative), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (Bytes{0, 0, 0, kByteCanary, 0, 0, 0, kByteCanary}));
}

// BackgroundCorrection takes the background first and rewrites the image in place; n is the number
// of factors applied.
TEST(BackgroundCorrection, WorkedExamples)
{
    // uint8, factor 1.5: 100/50 gives 3, a zero background keeps the sample.
    const double one[1] = {1.5};
    TestImage bg(2, 1, 1, eUInt8);
    bg.fill<std::uint8_t>({50, 0});
    TestImage img(2, 1, 1, eUInt8);
    img.fill<std::uint8_t>({100, 100});
    // With n = 1 only the first factor, 1.5, is read: 100/50 x 1.5 = 3.
    ASSERT_EQ(BackgroundCorrection(bg.buf, img.buf, 1, one), 0u);
    EXPECT_EQ(img.samples<std::uint8_t>(), (Bytes{3, 100}));

    // uint16 clamps to the depth's top level; uint8 to 255 whatever its depth says.
    struct Case {
        ExImageDataType type;
        int bits;
        unsigned top;
    };
    // 25/100 x 400 = 100; 200/1 x 400 = 80000, above every top.
    const double factor[1] = {400.0};
    // The 8-bit case declares depth 4 yet still clamps at 255, while both 16-bit cases clamp at
    // the top of their declared depth.
    for (const Case& c :
         {Case{eUInt16, 12, 4095}, Case{eUInt16, 16, 65535}, Case{eUInt8, 4, 255}}) {
        TestImage b(2, 1, 1, c.type, ePixel, 0, c.bits);
        TestImage i(2, 1, 1, c.type, ePixel, 0, c.bits);
        if (c.type == eUInt8) {
            b.fill<std::uint8_t>({100, 1});
            i.fill<std::uint8_t>({25, 200});
        } else {
            b.fill<std::uint16_t>({100, 1});
            i.fill<std::uint16_t>({25, 200});
        }
        ASSERT_EQ(BackgroundCorrection(b.buf, i.buf, 1, factor), 0u) << c.bits;
        // Both types are read back as unsigned, so one pair of expectations serves every case.
        const unsigned first =
            c.type == eUInt8 ? i.at<std::uint8_t>(0, 0) : i.at<std::uint16_t>(0, 0);
        const unsigned second =
            c.type == eUInt8 ? i.at<std::uint8_t>(1, 0) : i.at<std::uint16_t>(1, 0);
        EXPECT_EQ(first, 100u) << c.bits;
        EXPECT_EQ(second, c.top) << c.bits;
    }
}

// Traced: channel 0 sits at byte 2 and channel 1 at byte 1. Pixel 0 gives 20/4 x 2 = 10 and 10/2 x
// 3 = 15. In pixel 1, channel 0 gives 50/5 x 2 = 20, and channel 1 keeps 10 because its background
// is 0. Byte 0 and the fourth byte lie outside the two channels and stay as they were.
TEST(BackgroundCorrection, LogicalChannelsOfTheBackground)
{
    // 8-bit colour lies B, G, R: channel 0 is the third byte. A three-channel background goes
    // with a four-channel image, each stepping by its own pixel size.
    const double factors[2] = {2.0, 3.0};
    TestImage bg(2, 1, 3, eUInt8);
    bg.fill<std::uint8_t>({1, 2, 4, 1, 0, 5});
    TestImage img(2, 1, 4, eUInt8);
    img.fill<std::uint8_t>({9, 10, 20, 7, 9, 10, 50, 7});
    ASSERT_EQ(BackgroundCorrection(bg.buf, img.buf, 2, factors), 0u);
    EXPECT_EQ(img.samples<std::uint8_t>(), (Bytes{9, 15, 10, 7, 9, 10, 20, 7}));

    // n = 0 changes nothing.
    TestImage kept(2, 1, 4, eUInt8);
    // Painted so that any write at all with n = 0 would show.
    Paint(kept);
    ASSERT_EQ(BackgroundCorrection(bg.buf, kept.buf, 0, factors), 0u);
    EXPECT_TRUE(Untouched(kept));

    // A one-channel planar pair is walked as it lies.
    TestImage monoBg(2, 1, 1, eUInt16, ePlanar);
    monoBg.fill<std::uint16_t>({4, 8});
    TestImage mono(2, 1, 1, eUInt16, ePlanar);
    mono.fill<std::uint16_t>({400, 400});
    // Only the first factor, 2, applies: 400/4 x 2 = 200 and 400/8 x 2 = 100.
    ASSERT_EQ(BackgroundCorrection(monoBg.buf, mono.buf, 1, factors), 0u);
    EXPECT_EQ(mono.samples<std::uint16_t>(), (Words{200, 100}));
}

// Several cases here mirror combinations the earlier tests accept, so the boundary is pinned from
// both sides. A three-channel background with a four-channel image passes, while a mono background
// with a colour image is refused. A planar mono pair passes, while planar colour is unsupported.
// Two channels are refused even when both images match.
TEST(BackgroundCorrection, RefusalsLeaveTheImageUntouched)
{
    const double factors[4] = {1, 1, 1, 1};
    TestImage bg(3, 2, 3, eUInt8);
    TestImage bg4(3, 2, 4, eUInt8);
    TestImage monoBg(3, 2, 1, eUInt8);
    TestImage wide(4, 2, 3, eUInt8);
    TestImage planarBg(3, 2, 3, eUInt8, ePlanar);
    TestImage wordBg(3, 2, 3, eUInt16);
    TestImage intBg(3, 2, 3, eInt16);
    TestImage twoBg(3, 2, 2, eUInt8);
    // Copies of valid descriptions with only the pixel pointer cleared, so the missing data is the
    // one fault in that case.
    SxImageBuf none = bg.buf;
    none.data = nullptr;

    TestImage img(3, 2, 3, eUInt8);
    TestImage planar(3, 2, 3, eUInt8, ePlanar);
    TestImage ints(3, 2, 3, eInt16);
    TestImage two(3, 2, 2, eUInt8);
    SxImageBuf noImage = img.buf;
    noImage.data = nullptr;

    const std::vector<CodeCase> cases = {
        {"no background", [&] { return BackgroundCorrection(none, img.buf, 1, factors); },
         0xA0004313},
        {"no image", [&] { return BackgroundCorrection(bg.buf, noImage, 1, factors); }, 0xA0004314},
        {"size", [&] { return BackgroundCorrection(wide.buf, img.buf, 1, factors); }, 0xA0004314},
        {"packing", [&] { return BackgroundCorrection(planarBg.buf, img.buf, 1, factors); },
         0xA0004314},
        {"type", [&] { return BackgroundCorrection(wordBg.buf, img.buf, 1, factors); }, 0xA0004314},
        {"mono background, colour image",
         [&] { return BackgroundCorrection(monoBg.buf, img.buf, 1, factors); }, 0xA0004314},
        {"two channels", [&] { return BackgroundCorrection(twoBg.buf, two.buf, 1, factors); },
         0xA0004314},
        {"n above the channels", [&] { return BackgroundCorrection(bg4.buf, img.buf, 4, factors); },
         0xA0004315},
        {"n negative", [&] { return BackgroundCorrection(bg.buf, img.buf, -1, factors); },
         0xA0004315},
        {"no factors", [&] { return BackgroundCorrection(bg.buf, img.buf, 1, nullptr); },
         0xA0004315},
        {"int16", [&] { return BackgroundCorrection(intBg.buf, ints.buf, 1, factors); },
         eStatusUnsupported},
        {"planar colour",
         [&] { return BackgroundCorrection(planarBg.buf, planar.buf, 1, factors); },
         eStatusUnsupported},
    };
    // Every target is repainted before each call, so a write by an earlier case cannot mask a
    // write by this one.
    for (const CodeCase& c : cases) {
        for (TestImage* i : {&img, &planar, &ints, &two})
            Paint(*i);
        EXPECT_EQ(c.call(), c.code) << c.fault;
        for (TestImage* i : {&img, &planar, &ints, &two})
            EXPECT_TRUE(Untouched(*i)) << c.fault;
    }
}

// Cases are grouped by the argument at fault: the image first, then background mismatches in size,
// channels, depth, grid, layout or packing, then destination mismatches, then a negative a, then a
// negative b.
TEST(CorrectBackground, RefusalsLeaveTheDestinationUntouched)
{
    TestImage img(3, 2, 3, eUInt8);
    TestImage bg(3, 2, 3, eUInt8);
    TestImage dst(3, 2, 3, eUInt8);
    SxImageBuf none = img.buf;
    none.data = nullptr;
    TestImage two(3, 2, 2, eUInt8);
    TestImage planar(3, 2, 3, eUInt8, ePlanar);
    TestImage ints(3, 2, 3, eInt16);
    TestImage wide(4, 2, 3, eUInt8);
    TestImage mono(3, 2, 1, eUInt8);
    // Same shape as the image but depth 7, so it differs in that field alone.
    TestImage deep(3, 2, 3, eUInt8, ePixel, 0, 7);
    // Copies of the background that each differ in one field: grid, layout or packing.
    SxImageBuf otherGrid = bg.buf;
    otherGrid.bayerGrid = eBGGR;
    SxImageBuf otherLayout = bg.buf;
    otherLayout.channelLayout = 0;
    SxImageBuf planarBg = bg.buf;
    planarBg.packing = ePlanar;
    SxImageBuf& d = dst.buf;

    const std::vector<CodeCase> cases = {
        {"no image", [&] { return CorrectBackground(none, bg.buf, d, 0, 0, nullptr); }, 0xA0004313},
        {"two channels", [&] { return CorrectBackground(two.buf, two.buf, d, 0, 0, nullptr); },
         0xA0004313},
        {"planar", [&] { return CorrectBackground(planar.buf, planar.buf, d, 0, 0, nullptr); },
         0xA0004313},
        {"int16", [&] { return CorrectBackground(ints.buf, ints.buf, d, 0, 0, nullptr); },
         0xA0004313},
        {"background size", [&] { return CorrectBackground(img.buf, wide.buf, d, 0, 0, nullptr); },
         0xA0004314},
        {"background channels",
         [&] { return CorrectBackground(img.buf, mono.buf, d, 0, 0, nullptr); }, 0xA0004314},
        {"background depth", [&] { return CorrectBackground(img.buf, deep.buf, d, 0, 0, nullptr); },
         0xA0004314},
        {"background grid", [&] { return CorrectBackground(img.buf, otherGrid, d, 0, 0, nullptr); },
         0xA0004314},
        {"background layout",
         [&] { return CorrectBackground(img.buf, otherLayout, d, 0, 0, nullptr); }, 0xA0004314},
        {"background planar",
         [&] { return CorrectBackground(img.buf, planarBg, d, 0, 0, nullptr); }, 0xA0004314},
        {"destination size",
         [&] { return CorrectBackground(img.buf, bg.buf, wide.buf, 0, 0, nullptr); }, 0xA0004315},
        {"destination depth",
         [&] { return CorrectBackground(img.buf, bg.buf, deep.buf, 0, 0, nullptr); }, 0xA0004315},
        {"a negative", [&] { return CorrectBackground(img.buf, bg.buf, d, -1, 0, nullptr); },
         0xA0004316},
        {"b negative", [&] { return CorrectBackground(img.buf, bg.buf, d, 1, -0.5, nullptr); },
         0xA0004317},
    };
    // wide and deep are painted and checked too, because they also serve as destinations in the
    // destination-size and destination-depth cases.
    for (const CodeCase& c : cases) {
        for (TestImage* i : {&dst, &wide, &deep})
            Paint(*i);
        EXPECT_EQ(c.call(), c.code) << c.fault;
        for (TestImage* i : {&dst, &wide, &deep})
            EXPECT_TRUE(Untouched(*i)) << c.fault;
    }
}
