/*
 * Tests the simple demosaic, its variant into 4-channel 8-bit display images, and greyscale
 * channel extraction. A 1-channel interleaved mosaic is read in 2 x 2 cells, each giving one
 * output pixel, so the output is half as wide and half as high. A 4-plane source holding R, G1, B,
 * G2 maps pixel for pixel and ignores the grid. Green is the mean of the two greens, rounded down,
 * and is computed without overflow for every integer and floating type tested. The refusal tables
 * scribble and snapshot the destination first, so each rejected call must leave its bytes
 * untouched.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/demosaic.h"

#include <cmath>
#include <memory>

using namespace zv;
using zvtest::Bytes;
using zvtest::Scribble;
using zvtest::TestImage;

namespace {

// 4 x 4 mosaic whose first cell has the greens 3 and 4.
//  1  3 3 4
//  4 12 13 14
// 21 22 23 24
// 31 32 33 34
const std::vector<std::uint8_t> kMosaic = {1,  3,  3,  4,  4,  12, 13, 14,
                                           21, 22, 23, 24, 31, 32, 33, 34};

// Memory positions 0, 1, 2 of every pixel of a colour image.
template <class T> std::vector<std::vector<T>> Pixels(const TestImage& img)
{
    // Returns memory positions, not logical colours. Expected triples therefore follow each type's
    // storage order: B, G, R for uint8, and R, G, B for the uint16 and int16 cases below.
    std::vector<std::vector<T>> out;
    for (int y = 0; y < img.buf.height; ++y)
        for (int x = 0; x < img.buf.width; ++x)
            out.push_back({img.at<T>(x, y, 0), img.at<T>(x, y, 1), img.at<T>(x, y, 2)});
    return out;
}

} // namespace

// In RGGB the first cell holds red 1, greens 3 and 4 and blue 12, giving {12, 3, 1}. The cell at x
// 2..3, y 0..1 gives red 3, green (4 + 13) / 2 = 8 and blue 14. In GRBG the diagonal greens give
// (1 + 12) / 2 = 6.
TEST(DemosaicSimple, CellsOfAMosaicBecomePixels)
{
    struct Case {
        const char* name;
        ExBayerGrid grid;
        std::vector<std::vector<std::uint8_t>> pixels; // memory order B, G, R
    };
    const Case cases[] = {
        // RGGB: red top-left, blue bottom-right, greens 3 and 4 give 3.
        {"RGGB", eRGGB, {{12, 3, 1}, {14, 8, 3}, {32, 26, 21}, {34, 28, 23}}},
        {"BGGR swaps red and blue", eBGGR, {{1, 3, 12}, {3, 8, 14}, {21, 26, 32}, {23, 28, 34}}},
        // GRBG: red top-right, blue bottom-left, greens top-left and bottom-right.
        {"GRBG", eGRBG, {{4, 6, 3}, {13, 8, 4}, {31, 26, 22}, {33, 28, 24}}},
    };
    TestImage src(4, 4, 1, eUInt8);
    src.fill(kMosaic);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage dst(2, 2, 3, eUInt8);
        // The destination is 2 x 2, one pixel for each cell of the 4 x 4 rect.
        ASSERT_EQ(DemosaicSimple(src.buf, QRect(0, 0, 4, 4), dst.buf, c.grid), 0u);
        EXPECT_EQ(Pixels<std::uint8_t>(dst), c.pixels);
    }
}

TEST(DemosaicSimple, OddRectangleStartsAtTheCellBefore)
{
    // 6 x 6 mosaic with sample (x, y) = 10 * y + x; rect (1, 1, 4, 4) uses the cells at
    // (0, 0), (2, 0), (0, 2), (2, 2).
    TestImage src(6, 6, 1, eUInt16);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            src.set<std::uint16_t>(x, y, 0, std::uint16_t(10 * y + x));
    // A fourth channel preset to 999 must survive, so only three channels may be written.
    TestImage dst(2, 2, 4, eUInt16);
    for (int i = 0; i < 4; ++i)
        dst.set<std::uint16_t>(i % 2, i / 2, 3, 999);
    // Cell (2, 2) gives red 22, green (23 + 32) / 2 = 27 and blue 33.
    ASSERT_EQ(DemosaicSimple(src.buf, QRect(1, 1, 4, 4), dst.buf, eRGGB), 0u);
    // Wider samples: red at position 0; green (x+1 + 10y + x + 10(y+1)) / 2 rounded down.
    EXPECT_EQ(Pixels<std::uint16_t>(dst), (std::vector<std::vector<std::uint16_t>>{
                                              {0, 5, 11}, {2, 7, 13}, {20, 25, 31}, {22, 27, 33}}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dst.at<std::uint16_t>(i % 2, i / 2, 3), 999);
}

TEST(DemosaicSimple, PlanarRawImageIgnoresTheGrid)
{
    TestImage planes(2, 2, 4, eUInt8, ePlanar);
    planes.fill<std::uint8_t>({1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8, 11, 21, 31, 41});
    // Every grid, including eBayerNone and the unnamed 42, gives the same pixels for planes. Pixel
    // 0 is blue 5, green (10 + 11) / 2 = 10 and red 1.
    for (ExBayerGrid grid : {eBGGR, eBayerNone, ExBayerGrid(42)}) {
        SCOPED_TRACE(grid);
        TestImage dst(2, 2, 3, eUInt8);
        ASSERT_EQ(DemosaicSimple(planes.buf, QRect(0, 0, 2, 2), dst.buf, grid), 0u);
        EXPECT_EQ(Pixels<std::uint8_t>(dst), (std::vector<std::vector<std::uint8_t>>{
                                                 {5, 10, 1}, {6, 20, 2}, {7, 30, 3}, {8, 40, 4}}));
    }
    TestImage part(1, 1, 3, eUInt8);
    // Planar sources are not halved: rect (1, 1, 1, 1) reads only the last pixel of each plane,
    // giving blue 8, green (40 + 41) / 2 = 40 and red 4.
    ASSERT_EQ(DemosaicSimple(planes.buf, QRect(1, 1, 1, 1), part.buf, eRGGB), 0u);
    EXPECT_EQ(Pixels<std::uint8_t>(part), (std::vector<std::vector<std::uint8_t>>{{8, 40, 4}}));
}

// The mean rounds toward negative infinity: -3 and -4 give -4, and -7 and 2 give -3. The uint64
// maximum plus 1 gives 2^63, although the plain sum would wrap.
TEST(DemosaicSimple, GreenIsTheMeanForSignedAndFloatingSamples)
{
    // Planar raw images of one pixel: planes R, G1, B, G2.
    const auto green = [](ExImageDataType type, auto g1, auto g2) {
        using T = decltype(g1);
        TestImage planes(1, 1, 4, type, ePlanar);
        planes.fill<T>({T(1), g1, T(2), g2});
        TestImage dst(1, 1, 3, type);
        EXPECT_EQ(DemosaicSimple(planes.buf, QRect(0, 0, 1, 1), dst.buf, eRGGB), 0u);
        return dst.at<T>(0, 0, 1);
    };
    // 2147483647 + 2147483645 exceeds int32, yet the mean 2147483646 comes back.
    EXPECT_EQ(green(eInt32, std::int32_t(2147483647), std::int32_t(2147483645)), 2147483646);
    EXPECT_EQ(green(eInt32, std::int32_t(-3), std::int32_t(-4)), -4);
    EXPECT_EQ(green(eUInt32, std::uint32_t(4294967295u), std::uint32_t(4294967293u)), 4294967294u);
    EXPECT_EQ(green(eInt64, std::int64_t(-7), std::int64_t(2)), -3);
    EXPECT_EQ(green(eUInt64, std::uint64_t(18446744073709551615u), std::uint64_t(1)),
              9223372036854775808u);
    EXPECT_EQ(green(eFloat, 1.5f, 2.0f), 1.75f);
    // The sum of these two overflows; their mean does not.
    EXPECT_EQ(green(eDouble, std::ldexp(1.0, 1023), std::ldexp(1.5, 1023)), std::ldexp(1.25, 1023));
    EXPECT_EQ(green(eDouble, -0.5, 0.25), -0.125);

    // Interleaved mosaics of signed samples: -1 and 2 give 0, not a wrapped value.
    TestImage mosaic(2, 2, 1, eInt16);
    mosaic.fill<std::int16_t>({5, -1, 2, -9});
    TestImage dst(1, 1, 3, eInt16);
    ASSERT_EQ(DemosaicSimple(mosaic.buf, QRect(0, 0, 2, 2), dst.buf, eRGGB), 0u);
    // Interleaved int16 is stored R, G, B, so {5, 0, -9} is red 5, green floor((-1 + 2) / 2) = 0
    // and blue -9.
    EXPECT_EQ(Pixels<std::int16_t>(dst), (std::vector<std::vector<std::int16_t>>{{5, 0, -9}}));
    TestImage bytes(2, 2, 1, eInt8);
    bytes.fill<std::int8_t>({1, -1, 1, 1});
    TestImage byteDst(1, 1, 3, eInt8);
    ASSERT_EQ(DemosaicSimple(bytes.buf, QRect(0, 0, 2, 2), byteDst.buf, eRGGB), 0u);
    // The int8 greens -1 and 1 must also give 0.
    EXPECT_EQ(byteDst.at<std::int8_t>(0, 0, 1), 0);
}

// Source, rect, destination and grid problems each get their own status, and complex planes get
// eStatusUnsupported. The destination must be half the rect, so the 4 x 4 destination is refused,
// and it must have the source's type. Empty and negative rects count as lying outside the source.
TEST(DemosaicSimple, RefusalsLeaveTheDestinationUnchanged)
{
    TestImage mosaic(4, 4, 1, eUInt8);
    TestImage mosaic6(6, 6, 1, eUInt8);
    TestImage floats(4, 4, 1, eFloat);
    TestImage floatDst(2, 2, 3, eFloat);
    TestImage fourChannels(4, 4, 4, eUInt8);
    TestImage threeWide(4, 4, 3, eUInt16);
    TestImage wideDst(2, 2, 3, eUInt16);
    TestImage threePlanes(2, 2, 3, eUInt8, ePlanar);
    TestImage monoPlane(4, 4, 1, eUInt8, ePlanar);
    TestImage complexPlanes(2, 2, 4, eComplex, ePlanar);
    TestImage complexDst(2, 2, 3, eComplex);
    TestImage dst(2, 2, 3, eUInt8);
    TestImage full(4, 4, 3, eUInt8);
    TestImage mono(2, 2, 1, eUInt8);
    TestImage signedDst(2, 2, 3, eInt8);
    SxImageBuf none;
    const QRect all(0, 0, 4, 4);
    struct Case {
        const char* name;
        const SxImageBuf& src;
        QRect rect;
        SxImageBuf& dst;
        ExBayerGrid grid;
        unsigned int status;
    };
    const Case cases[] = {
        {"no source", none, all, dst.buf, eRGGB, 0xA0004313u},
        {"interleaved float", floats.buf, all, floatDst.buf, eRGGB, 0xA0004313u},
        {"interleaved four channels", fourChannels.buf, all, dst.buf, eRGGB, 0xA0004313u},
        {"interleaved three channels", threeWide.buf, all, wideDst.buf, eRGGB, 0xA0004313u},
        {"three planes", threePlanes.buf, QRect(0, 0, 2, 2), dst.buf, eRGGB, 0xA0004313u},
        {"one plane", monoPlane.buf, QRect(0, 0, 2, 2), dst.buf, eRGGB, 0xA0004313u},
        {"rect past the source", mosaic6.buf, QRect(3, 2, 4, 4), dst.buf, eRGGB, 0xA0004314u},
        // Nothing of these lies inside the source, although both are empty.
        {"rect of no width", mosaic.buf, QRect(0, 0, 0, 4), dst.buf, eRGGB, 0xA0004314u},
        {"rect of negative size", mosaic.buf, QRect(4, 4, -4, -4), dst.buf, eRGGB, 0xA0004314u},
        {"no destination", mosaic.buf, all, none, eRGGB, 0xA0004315u},
        {"destination of the rect's size", mosaic.buf, all, full.buf, eRGGB, 0xA0004315u},
        {"mono destination", mosaic.buf, all, mono.buf, eRGGB, 0xA0004315u},
        {"other type", mosaic.buf, all, signedDst.buf, eRGGB, 0xA0004315u},
        {"grid none", mosaic.buf, all, dst.buf, eBayerNone, 0xA0004316u},
        {"multispectral", mosaic.buf, all, dst.buf, eMultispectral, 0xA0004316u},
        {"complex planes", complexPlanes.buf, QRect(0, 0, 2, 2), complexDst.buf, eRGGB,
         eStatusUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is scribbled and snapshotted before the call, so a refused call that
        // writes anything fails the byte comparison.
        Scribble(c.dst);
        const std::vector<unsigned char> before = Bytes(c.dst);
        EXPECT_EQ(DemosaicSimple(c.src, c.rect, c.dst, c.grid), c.status);
        EXPECT_EQ(Bytes(c.dst), before);
    }
}

// The shift is source depth minus display depth, 12 - 8 = 4 here. The third argument fills the
// fourth output channel.
TEST(DemosaicSimpleToRGB32, ShiftsToTheDisplayDepth)
{
    // 12-bit GRBG: G1 top-left, R top-right, B bottom-left, G2 bottom-right.
    TestImage raw(2, 2, 1, eUInt16, ePixel, 0, 12);
    raw.buf.bayerGrid = eGRBG;
    raw.fill<std::uint16_t>({1000, 4095, 160, 2001});
    TestImage display(1, 1, 4, eUInt8, ePixel, 0, 8);
    ASSERT_EQ(DemosaicSimpleToRGB32(raw.buf, display.buf, 200), 0u);
    // Green (1000 + 2001) >> 1 = 1500, >> 4 = 93; blue 160 >> 4 = 10.
    EXPECT_EQ(display.samples<std::uint8_t>(), (std::vector<std::uint8_t>{10, 93, 255, 200}));

    // 8-bit mosaics are copied unshifted, even into a shallower display.
    TestImage bytes(2, 2, 1, eUInt8, ePixel, 0, 8);
    bytes.buf.bayerGrid = eRGGB;
    bytes.fill<std::uint8_t>({200, 100, 51, 7});
    TestImage shallow(1, 1, 4, eUInt8, ePixel, 0, 6);
    // Red 200, green (100 + 51) / 2 = 75, blue 7 and alpha 1, none shifted although the display
    // depth is 6.
    ASSERT_EQ(DemosaicSimpleToRGB32(bytes.buf, shallow.buf, 1), 0u);
    EXPECT_EQ(shallow.samples<std::uint8_t>(), (std::vector<std::uint8_t>{7, 75, 200, 1}));

    // Planes are shifted also for 8-bit samples; layout 2 puts red first.
    TestImage planes(1, 1, 4, eUInt8, ePlanar, 0, 8);
    planes.buf.bayerGrid = eRGGB;
    planes.fill<std::uint8_t>({200, 100, 52, 7});
    TestImage rgba(1, 1, 4, eUInt8, ePixel, 0, 6);
    rgba.buf.channelLayout = 2;
    ASSERT_EQ(DemosaicSimpleToRGB32(planes.buf, rgba.buf, 9), 0u);
    // The shift is 8 - 6 = 2: red 200 >> 2 = 50, green (100 + 7) / 2 = 53, then 53 >> 2 = 13, and
    // blue 52 >> 2 = 13.
    EXPECT_EQ(rgba.samples<std::uint8_t>(), (std::vector<std::uint8_t>{50, 13, 13, 9}));

    // A depth far beyond the display's shifts everything out.
    TestImage deep(2, 2, 1, eUInt16, ePixel, 0, 16);
    deep.buf.bayerGrid = eRGGB;
    deep.buf.colorBitDepth = 60;
    deep.fill<std::uint16_t>({65535, 65535, 65535, 65535});
    // Depth 60 against 8 gives a shift of 52, which clears every colour sample and leaves only
    // alpha 3.
    ASSERT_EQ(DemosaicSimpleToRGB32(deep.buf, display.buf, 3), 0u);
    EXPECT_EQ(display.samples<std::uint8_t>(), (std::vector<std::uint8_t>{0, 0, 0, 3}));
}

// Unlike DemosaicSimple, a missing grid, a multispectral or out-of-range grid, or bit depth 0 gets
// the source status here. All destination problems share one status. The display must have 4
// channels of 8 bits, and a 4 x 4 display is refused both for the 4 x 4 mosaic and for 2 x 2
// planes.
TEST(DemosaicSimpleToRGB32, RefusalsLeaveTheDestinationUnchanged)
{
    const auto mosaic = [](int w, int h, int channels, ExImageDataType type, ExBayerGrid grid,
                           ExPixelPacking packing = ePixel) {
        auto img = std::make_unique<TestImage>(w, h, channels, type, packing);
        img->buf.bayerGrid = grid;
        return img;
    };
    const auto raw = mosaic(4, 4, 1, eUInt16, eRGGB);
    const auto colour = mosaic(4, 4, 3, eUInt8, eRGGB);
    const auto noGrid = mosaic(4, 4, 1, eUInt16, eBayerNone);
    const auto spectral = mosaic(4, 4, 1, eUInt16, eMultispectral);
    const auto badGrid = mosaic(4, 4, 1, eUInt16, ExBayerGrid(6));
    const auto floats = mosaic(4, 4, 1, eFloat, eRGGB);
    const auto threePlanes = mosaic(2, 2, 3, eUInt16, eRGGB, ePlanar);
    const auto monoPlane = mosaic(2, 2, 1, eUInt16, eRGGB, ePlanar);
    const auto planes = mosaic(2, 2, 4, eUInt16, eRGGB, ePlanar);
    TestImage display(2, 2, 4, eUInt8);
    TestImage full(4, 4, 4, eUInt8);
    TestImage three(2, 2, 3, eUInt8);
    TestImage wide(2, 2, 4, eUInt16);
    SxImageBuf none;
    TestImage invalid(4, 4, 1, eUInt16);
    invalid.buf.bayerGrid = eRGGB;
    // Bit depth 0 alone makes this otherwise usable mosaic an invalid source.
    invalid.buf.colorBitDepth = 0;
    struct Case {
        const char* name;
        const SxImageBuf& src;
        SxImageBuf& dst;
        unsigned int status;
    };
    const Case cases[] = {
        {"no source", none, display.buf, 0xA0004313u},
        {"invalid source", invalid.buf, display.buf, 0xA0004313u},
        {"interleaved three channels", colour->buf, display.buf, 0xA0004313u},
        {"grid none", noGrid->buf, display.buf, 0xA0004313u},
        {"multispectral", spectral->buf, display.buf, 0xA0004313u},
        {"float", floats->buf, display.buf, 0xA0004313u},
        {"three planes", threePlanes->buf, display.buf, 0xA0004313u},
        {"one plane", monoPlane->buf, display.buf, 0xA0004313u},
        {"no destination", raw->buf, none, 0xA0004314u},
        {"three channels", raw->buf, three.buf, 0xA0004314u},
        {"16-bit display", raw->buf, wide.buf, 0xA0004314u},
        {"full-size destination", raw->buf, full.buf, 0xA0004314u},
        {"planes into half size", planes->buf, full.buf, 0xA0004314u},
        {"grid out of range", badGrid->buf, display.buf, 0xA0004313u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scribble(c.dst);
        const std::vector<unsigned char> before = Bytes(c.dst);
        EXPECT_EQ(DemosaicSimpleToRGB32(c.src, c.dst, 255), c.status);
        EXPECT_EQ(Bytes(c.dst), before);
    }
}

// For a mosaic, the channel picks a position in each 2 x 2 cell regardless of the grid. Channel 3
// is bottom-right and gives 12, 14, 32 and 34 under all four grids. The grey value fills three
// bytes and the last argument fills the fourth.
TEST(ExtractChannelToRGB32, OneCellPositionOrColourChannelAsGrey)
{
    TestImage raw(4, 4, 1, eUInt8, ePixel, 0, 8);
    raw.fill(kMosaic);
    for (ExBayerGrid grid : {eBGGR, eRGGB, eGBRG, eGRBG}) {
        SCOPED_TRACE(grid);
        raw.buf.bayerGrid = grid;
        TestImage display(2, 2, 4, eUInt8, ePixel, 0, 8);
        ASSERT_EQ(ExtractChannelToRGB32(raw.buf, 3, display.buf, 77), 0u);
        EXPECT_EQ(display.samples<std::uint8_t>(),
                  (std::vector<std::uint8_t>{12, 12, 12, 77, 14, 14, 14, 77, 32, 32, 32, 77, 34, 34,
                                             34, 77}));
    }

    TestImage raw16(2, 2, 1, eUInt16, ePixel, 0, 10);
    raw16.buf.bayerGrid = eRGGB;
    raw16.fill<std::uint16_t>({1, 2, 1023, 4});
    TestImage grey(1, 1, 4, eUInt8, ePixel, 0, 8);
    // Position 2 is the bottom-left sample, 1023, and the 10-bit to 8-bit shift of 2 gives 255.
    ASSERT_EQ(ExtractBayerChannelToRGB32(raw16.buf, 2, grey.buf, 0), 0u);
    EXPECT_EQ(grey.samples<std::uint8_t>(), (std::vector<std::uint8_t>{255, 255, 255, 0}));

    // Channel 0 of an 8-bit colour image of layout 1 lies at memory position 2.
    TestImage bgr(2, 1, 3, eUInt8, ePixel, 0, 8);
    bgr.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    TestImage display(2, 1, 4, eUInt8, ePixel, 0, 8);
    ASSERT_EQ(ExtractChannelToRGB32(bgr.buf, 0, display.buf, 9), 0u);
    EXPECT_EQ(display.samples<std::uint8_t>(), (std::vector<std::uint8_t>{3, 3, 3, 9, 6, 6, 6, 9}));

    TestImage rgba16(1, 1, 4, eUInt16, ePixel, 0, 12);
    rgba16.fill<std::uint16_t>({16, 32, 4095, 1});
    TestImage one(1, 1, 4, eUInt8, ePixel, 0, 8);
    // Channel 1 of this 16-bit image is memory position 1, and 32 >> (12 - 8) = 2.
    ASSERT_EQ(ExtractRGBChannelToRGB32(rgba16.buf, 1, one.buf, 5), 0u);
    EXPECT_EQ(one.samples<std::uint8_t>(), (std::vector<std::uint8_t>{2, 2, 2, 5}));
}

// ExtractChannelToRGB32 returns eStatusUnsupported for two channels or a single channel without a
// grid. ExtractBayerChannelToRGB32 gives the grid-less mosaic its source status, needs a half-size
// display and a channel in 0..3, and gets eStatusFailed for grid 9. ExtractRGBChannelToRGB32 needs
// a full-size display, refuses channel 3 and does not support float samples.
TEST(ExtractChannelToRGB32, ArgumentChecks)
{
    TestImage raw(4, 4, 1, eUInt8);
    raw.buf.bayerGrid = eRGGB;
    TestImage badGrid(4, 4, 1, eUInt8);
    badGrid.buf.bayerGrid = ExBayerGrid(9);
    TestImage noGrid(4, 4, 1, eUInt8);
    TestImage pair(4, 4, 2, eUInt8);
    TestImage colour(4, 4, 3, eUInt8);
    TestImage floats(4, 4, 3, eFloat);
    TestImage half(2, 2, 4, eUInt8);
    TestImage full(4, 4, 4, eUInt8);
    SxImageBuf none;
    EXPECT_EQ(ExtractChannelToRGB32(pair.buf, 0, full.buf, 0), eStatusUnsupported);
    EXPECT_EQ(ExtractChannelToRGB32(noGrid.buf, 0, full.buf, 0), eStatusUnsupported);

    EXPECT_EQ(ExtractBayerChannelToRGB32(none, 0, half.buf, 0), 0xA0004313u);
    EXPECT_EQ(ExtractBayerChannelToRGB32(noGrid.buf, 0, half.buf, 0), 0xA0004313u);
    EXPECT_EQ(ExtractBayerChannelToRGB32(colour.buf, 0, half.buf, 0), 0xA0004313u);
    EXPECT_EQ(ExtractBayerChannelToRGB32(raw.buf, 0, full.buf, 0), 0xA0004315u);
    EXPECT_EQ(ExtractBayerChannelToRGB32(raw.buf, 4, half.buf, 0), 0xA0004314u);
    EXPECT_EQ(ExtractBayerChannelToRGB32(raw.buf, -1, half.buf, 0), 0xA0004314u);
    EXPECT_EQ(ExtractBayerChannelToRGB32(badGrid.buf, 0, half.buf, 0), eStatusFailed);

    EXPECT_EQ(ExtractRGBChannelToRGB32(none, 0, full.buf, 0), 0xA0004313u);
    EXPECT_EQ(ExtractRGBChannelToRGB32(pair.buf, 0, full.buf, 0), 0xA0004313u);
    EXPECT_EQ(ExtractRGBChannelToRGB32(colour.buf, 0, half.buf, 0), 0xA0004315u);
    EXPECT_EQ(ExtractRGBChannelToRGB32(colour.buf, 3, full.buf, 0), 0xA0004314u);
    EXPECT_EQ(ExtractRGBChannelToRGB32(floats.buf, 0, full.buf, 0), eStatusUnsupported);
}
