/*
 * Checks DetectColorBitDepth, which reports a bit depth for an unsigned interleaved image from its
 * largest sample, including alpha. Also checks GuessBayerGrid, which ranks two Bayer grids for an
 * even-aligned rectangle of a one-channel raw image from the values in its 2 x 2 cells. The depth
 * tests set samples one by one; the grid tests use FillCells to give every cell the same four
 * values.
 */
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/colordepth.h"

using namespace zv;
using zvtest::TestImage;

// 4095 needs 12 bits and 4096 needs 13, and all zeros still give 1. In these cases, a largest
// sample from 2 up to 255 gives 8 for both types.
TEST(DetectColorBitDepth, SmallestDepthHoldingTheLargestSample)
{
    struct Case {
        ExImageDataType type;
        int channels;
        std::vector<std::uint16_t> samples;
        int bits;
    };
    const Case cases[] = {
        {eUInt16, 1, {0, 4095, 17, 3}, 12},
        {eUInt16, 1, {4096, 0, 0, 0}, 13},
        {eUInt16, 1, {0, 0, 255, 0}, 8},
        {eUInt16, 1, {0, 0, 0, 0}, 1},
        {eUInt16, 1, {65535, 0, 0, 0}, 16},
        {eUInt8, 1, {0, 1, 1, 0}, 1},
        {eUInt8, 1, {0, 2, 0, 0}, 8},
        // Alpha counts: colour samples below 2, alpha 255.
        {eUInt8, 4, {1, 1, 0, 255, 0, 1, 1, 255, 1, 0, 0, 255, 0, 0, 1, 255}, 8},
    };
    for (const Case& c : cases) {
        TestImage img(2, 2, c.channels, c.type);
        for (size_t i = 0; i < c.samples.size(); ++i) {
            // Samples are listed in memory order: sample i belongs to pixel i / channels of a 2 x
            // 2 image, at (pixel % 2, pixel / 2).
            const int pixel = int(i) / c.channels;
            if (c.type == eUInt8)
                img.set<std::uint8_t>(pixel % 2, pixel / 2, int(i) % c.channels,
                                      std::uint8_t(c.samples[i]));
            else
                img.set<std::uint16_t>(pixel % 2, pixel / 2, int(i) % c.channels, c.samples[i]);
        }
        // A value no result can take, so the check proves that bits was written.
        int bits = -5;
        ASSERT_EQ(DetectColorBitDepth(img.buf, bits), 0u);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST(DetectColorBitDepth, PaddingIsNotRead)
{
    TestImage img(3, 2, 1, eUInt16, ePixel, 16);
    img.fill<std::uint16_t>({1, 2, 3, 4, 5, 6});
    // Row 0 holds 6 bytes of samples in a 16-byte stride. If read, the 0xFF padding would give 16
    // bits, while samples 1..6 give 8.
    std::memset(img.buf.data + 6, 0xFF, 10); // padding of row 0
    int bits = 0;
    ASSERT_EQ(DetectColorBitDepth(img.buf, bits), 0u);
    EXPECT_EQ(bits, 8);
}

TEST(DetectColorBitDepth, RefusesOtherTypesAndPlanarImages)
{
    TestImage shorts(2, 2, 1, eInt16);
    TestImage floats(2, 2, 1, eFloat);
    TestImage planar(2, 2, 3, eUInt16, ePlanar);
    SxImageBuf none;
    // Int16, float, planar and missing images all give 0xA0004313u and leave bits at 42.
    for (const SxImageBuf* img : {&shorts.buf, &floats.buf, &planar.buf, &none}) {
        int bits = 42;
        EXPECT_EQ(DetectColorBitDepth(*img, bits), 0xA0004313u);
        EXPECT_EQ(bits, 42);
    }
}

namespace {

// Every 2 x 2 cell holds tl, tr, bl, br.
void FillCells(TestImage& img, int tl, int tr, int bl, int br)
{
    for (int y = 0; y < img.buf.height; ++y)
        for (int x = 0; x < img.buf.width; ++x) {
            // Even rows alternate tl and tr; odd rows alternate bl and br.
            const int v = y % 2 == 0 ? (x % 2 == 0 ? tl : tr) : (x % 2 == 0 ? bl : br);
            img.set<std::uint16_t>(x, y, 0, std::uint16_t(v));
        }
}

} // namespace

// GuessBayerGrid returns two grids: the guess, then the other grid with greens on the same
// diagonal. With greens on tr and bl, the darker of tl and br is taken as blue, so 1000 and 100
// give RGGB. Uniform values and tied diagonals give RGGB, then BGGR.
TEST(GuessBayerGrid, GreensOnOneDiagonalDarkerOfRedAndBlueIsBlue)
{
    struct Case {
        const char* name;
        int tl, tr, bl, br;
        QList<ExBayerGrid> expected;
    };
    const Case cases[] = {
        {"RGGB", 1000, 500, 500, 100, {eRGGB, eBGGR}},
        {"BGGR", 100, 500, 500, 1000, {eBGGR, eRGGB}},
        {"GBRG", 500, 100, 1000, 500, {eGBRG, eGRBG}},
        {"GRBG", 500, 1000, 100, 500, {eGRBG, eGBRG}},
        {"uniform", 300, 300, 300, 300, {eRGGB, eBGGR}},
        {"diagonals tie", 500, 700, 700, 500, {eRGGB, eBGGR}},
    };
    for (const Case& c : cases) {
        TestImage img(4, 4, 1, eUInt16);
        img.buf.bayerGrid = eRGGB;
        FillCells(img, c.tl, c.tr, c.bl, c.br);
        EXPECT_EQ(GuessBayerGrid(img.buf, QRect(0, 0, 4, 4)), c.expected) << c.name;
    }
}

TEST(GuessBayerGrid, SumsDoNotOverflowOnLarge16BitImages)
{
    // 200 x 200 cells of 65535 on the red position: 40,000 x 65535 wraps a signed 32-bit
    // sum to a negative value, which would make red the darker colour.
    TestImage img(400, 400, 1, eUInt16);
    // The grid set on the image does not decide the answer: the cell values give RGGB first.
    img.buf.bayerGrid = eBGGR;
    // Red 65535 at top left, greens 30000, blue 100 at bottom right.
    FillCells(img, 65535, 30000, 30000, 100);
    EXPECT_EQ(GuessBayerGrid(img.buf, QRect(0, 0, 400, 400)), (QList<ExBayerGrid>{eRGGB, eBGGR}));
}

TEST(GuessBayerGrid, EmptyUnlessARawImageAndAnEvenRectangle)
{
    TestImage img(4, 4, 1, eUInt16);
    FillCells(img, 1000, 500, 500, 100);
    EXPECT_TRUE(GuessBayerGrid(img.buf, QRect(0, 0, 4, 4)).isEmpty()); // grid none
    img.buf.bayerGrid = eRGGB;
    // The rectangle must start on even x and y, have even width and height, and lie inside the
    // image. (2, 2, 2, 2) is one whole cell and gives both grids.
    EXPECT_TRUE(GuessBayerGrid(img.buf, QRect(0, 0, 3, 4)).isEmpty());
    EXPECT_TRUE(GuessBayerGrid(img.buf, QRect(1, 0, 2, 4)).isEmpty());
    EXPECT_TRUE(GuessBayerGrid(img.buf, QRect(0, 1, 2, 2)).isEmpty());
    EXPECT_TRUE(GuessBayerGrid(img.buf, QRect(2, 2, 4, 4)).isEmpty());
    EXPECT_EQ(GuessBayerGrid(img.buf, QRect(2, 2, 2, 2)).size(), 2);

    TestImage colour(4, 4, 3, eUInt16);
    colour.buf.bayerGrid = eRGGB;
    // Colour images, an odd image width and float samples also give an empty list, even with a
    // grid set.
    EXPECT_TRUE(GuessBayerGrid(colour.buf, QRect(0, 0, 4, 4)).isEmpty());
    TestImage odd(5, 4, 1, eUInt16);
    odd.buf.bayerGrid = eRGGB;
    EXPECT_TRUE(GuessBayerGrid(odd.buf, QRect(0, 0, 4, 4)).isEmpty());
    TestImage floats(4, 4, 1, eFloat);
    floats.buf.bayerGrid = eRGGB;
    EXPECT_TRUE(GuessBayerGrid(floats.buf, QRect(0, 0, 4, 4)).isEmpty());

    TestImage bytes(4, 4, 1, eUInt8);
    bytes.buf.bayerGrid = eGBRG;
    // 8-bit GBRG: 120 on the main diagonal, 10 at top right as the darkest (blue), and 200 at
    // bottom left.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            bytes.set<std::uint8_t>(x, y, 0,
                                    std::uint8_t((x + y) % 2 == 0 ? 120 : (y % 2 ? 200 : 10)));
    EXPECT_EQ(GuessBayerGrid(bytes.buf, QRect(0, 0, 4, 4)), (QList<ExBayerGrid>{eGBRG, eGRBG}));
}
