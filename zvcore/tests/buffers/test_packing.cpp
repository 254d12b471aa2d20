/*
 * Tests conversions between interleaved and planar layouts. These are ConvertPackPixelToPlanar for
 * colour, multi-channel and Bayer mosaic sources, ConvertRGBToPlanar over a rectangle or the whole
 * image, and ConvertPlanarToRGB with its 8-bit RGBA variant. The cases show plane order depending
 * on sample type, channel count and the channel layout field, so each one traces where every
 * memory position ends up. Refusal tests check the status codes, and for ConvertPackPixelToPlanar
 * they also check that the destination bytes are unchanged. The round trip goes back through
 * CopyChannelPlanarToPixel and ChannelIndexLogicalToPhysical, which ties the planar order to the
 * channel mapping.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/channels.h"
#include "zvcore/buffers/packing.h"

using namespace zv;
using zvtest::Bytes;
using zvtest::Scribble;
using zvtest::TestImage;

namespace {

using Planes = std::vector<std::vector<std::uint8_t>>;

// The samples of each plane of a planar uint8 image, in row order.
Planes PlanesOf(const TestImage& img)
{
    // One vector per channel, read through at(), so planes compare directly with the case tables.
    Planes out(size_t(img.buf.channels));
    for (int p = 0; p < img.buf.channels; ++p)
        for (int y = 0; y < img.buf.height; ++y)
            for (int x = 0; x < img.buf.width; ++x)
                out[size_t(p)].push_back(img.at<std::uint8_t>(x, y, p));
    return out;
}

} // namespace

TEST(ConvertPackPixelToPlanar, SplitsByGridAndChannelCount)
{
    // Two pixels of a 2 x 1 image, samples 1, 2, ... in memory order.
    struct Case {
        const char* name;
        int width, height, channels;
        int layout;
        ExBayerGrid grid;
        ExPixelPacking srcPacking;
        Planes planes;
    };
    // Samples are numbered 1, 2, ... in memory order. With 3 channels, layout 1 reverses the
    // order, so plane 0 takes position 2; layout 2 and the 2-, 4- and 5-channel cases keep memory
    // order. For the 4 × 2 RGGB mosaic, rows 1 2 3 4 and 5 6 7 8 give R = 1, 3, G1 = 2, 4, B = 6,
    // 8 and G2 = 5, 7.
    const Case cases[] = {
        {"4 channels keep their memory order",
         2,
         1,
         4,
         1,
         eBayerNone,
         ePixel,
         {{1, 5}, {2, 6}, {3, 7}, {4, 8}}},
        {"2 channels", 2, 1, 2, 1, eBayerNone, ePixel, {{1, 3}, {2, 4}}},
        {"5 channels", 1, 1, 5, 1, eBayerNone, ePixel, {{1}, {2}, {3}, {4}, {5}}},
        {"3 channels layout 1: red is at position 2",
         2,
         1,
         3,
         1,
         eBayerNone,
         ePixel,
         {{3, 6}, {2, 5}, {1, 4}}},
        {"3 channels layout 2: plane k is position k",
         2,
         1,
         3,
         2,
         eBayerNone,
         ePixel,
         {{1, 4}, {2, 5}, {3, 6}}},
        {"mono is copied", 2, 1, 1, 1, eBayerNone, ePixel, {{1, 2}}},
        {"mono of planar packing is copied", 2, 1, 1, 1, eBayerNone, ePlanar, {{1, 2}}},
        {"RGGB mosaic into R, G1, B, G2",
         4,
         2,
         1,
         1,
         eRGGB,
         ePixel,
         {{1, 3}, {2, 4}, {6, 8}, {5, 7}}},
        {"GBRG mosaic", 4, 2, 1, 1, eGBRG, ePixel, {{5, 7}, {1, 3}, {2, 4}, {6, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestImage src(c.width, c.height, c.channels, eUInt8, c.srcPacking);
        src.buf.channelLayout = c.layout;
        src.buf.bayerGrid = c.grid;
        std::vector<std::uint8_t> samples(size_t(c.width * c.height * c.channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::uint8_t(i + 1);
        src.fill(samples);
        const bool mosaic = c.grid != eBayerNone;
        // A mosaic source becomes four half-size planes, for example 4 × 2 into 2 × 1. Other
        // sources keep their size and channel count.
        TestImage dst(mosaic ? c.width / 2 : c.width, mosaic ? c.height / 2 : c.height,
                      mosaic ? 4 : c.channels, eUInt8, ePlanar);
        ASSERT_EQ(ConvertPackPixelToPlanar(src.buf, dst.buf), 0u);
        EXPECT_EQ(PlanesOf(dst), c.planes);
        // Only a mosaic split records its grid in the destination.
        EXPECT_EQ(dst.buf.bayerGrid, mosaic ? c.grid : eBayerNone);
    }
}

TEST(ConvertPackPixelToPlanar, RoundTripOfEverySampleWidth)
{
    // Interleaved to planar and back through the planar-to-pixel channel copy.
    for (ExImageDataType type : {eUInt8, eInt16, eFloat, eDouble, eUInt64}) {
        for (int channels : {2, 4}) {
            SCOPED_TRACE(testing::Message() << type << " x " << channels);
            // A stride of 200 is wider than any row here (at most 5 × 4 × 8 = 160 bytes), so the
            // source has padding the conversion must skip.
            TestImage src(5, 3, channels, type, ePixel, 200);
            Scribble(src.buf);
            TestImage planar(5, 3, channels, type, ePlanar);
            ASSERT_EQ(ConvertPackPixelToPlanar(src.buf, planar.buf), 0u);
            const std::int64_t e = DataTypeSampleSize(type);
            // Planes lie one after another, each 3 rows high, so row y of plane c starts (c × 3 +
            // y) strides in. The matching source sample is at y × 200 + (x × channels + c) × e.
            for (int c = 0; c < channels; ++c)
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 5; ++x)
                        ASSERT_EQ(
                            std::memcmp(planar.buf.data + (c * 3 + y) * planar.buf.stride + x * e,
                                        src.buf.data + y * 200 + (x * channels + c) * e, size_t(e)),
                            0);
            TestImage back(5, 3, channels, type);
            // Plane c holds memory position c, the logical channel that lies there.
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(CopyChannelPlanarToPixel(planar.buf, c, back.buf,
                                                   ChannelIndexLogicalToPhysical(c, back.buf)),
                          0u);
            // Only the 5 × channels × e bytes of each row are compared, because back has its own
            // stride.
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(std::memcmp(back.buf.data + y * back.buf.stride, src.buf.data + y * 200,
                                      size_t(5 * channels * e)),
                          0);
        }
    }
}

TEST(ConvertPackPixelToPlanar, RefusalsLeaveTheDestinationUnchanged)
{
    TestImage floatColour(2, 2, 3, eFloat);
    TestImage floatPlanes(2, 2, 3, eFloat, ePlanar);
    TestImage oddMosaic(5, 4, 1, eUInt16);
    oddMosaic.buf.bayerGrid = eRGGB;
    TestImage mosaicPlanes(2, 2, 4, eUInt16, ePlanar);
    TestImage spectralNoWidth(4, 4, 1, eUInt16);
    spectralNoWidth.buf.bayerGrid = eMultispectral;
    spectralNoWidth.buf.mosaicHeight = 2;
    TestImage spectral(4, 4, 1, eUInt16);
    spectral.buf.bayerGrid = eMultispectral;
    spectral.buf.mosaicWidth = 2;
    spectral.buf.mosaicHeight = 2;
    TestImage colourGrid(4, 4, 3, eUInt16);
    colourGrid.buf.bayerGrid = eBGGR;
    TestImage planarColour(2, 2, 3, eUInt16, ePlanar);
    TestImage interleavedDst(2, 2, 3, eUInt16);
    TestImage byteDst(2, 2, 3, eUInt8, ePlanar);
    TestImage fourPlanes(2, 2, 4, eUInt16, ePlanar);
    TestImage complexPair(2, 2, 2, eComplex);
    TestImage complexPlanes(2, 2, 2, eComplex, ePlanar);
    TestImage colour(2, 2, 3, eUInt16);
    SxImageBuf none;

    struct Case {
        const char* name;
        const SxImageBuf& src;
        SxImageBuf& dst;
        unsigned int status;
    };
    // A float source with 3 channels fails, although float with 2 or 4 channels converts in the
    // round trip above. A 5-wide mosaic cannot be cut into 2-wide cells. A multispectral source
    // needs mosaicWidth, and with it set the call is still unsupported.
    const Case cases[] = {
        {"no source", none, planarColour.buf, 0xA0004313u},
        {"planar colour source", planarColour.buf, fourPlanes.buf, 0xA0004313u},
        {"no destination", colour.buf, none, 0xA0004314u},
        {"interleaved destination", colour.buf, interleavedDst.buf, 0xA0004314u},
        {"other type", colour.buf, byteDst.buf, 0xA0004314u},
        {"other channel count", colour.buf, fourPlanes.buf, 0xA0004314u},
        {"colour with a Bayer grid", colourGrid.buf, mosaicPlanes.buf, 0xA0004314u},
        {"multispectral without width", spectralNoWidth.buf, mosaicPlanes.buf, 0xA0004313u},
        {"multispectral", spectral.buf, mosaicPlanes.buf, eStatusUnsupported},
        {"float colour", floatColour.buf, floatPlanes.buf, eStatusFailed},
        {"odd mosaic width", oddMosaic.buf, mosaicPlanes.buf, eStatusFailed},
        {"complex samples", complexPair.buf, complexPlanes.buf, eStatusUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination is scribbled first, so an unchanged result cannot pass merely because
        // the buffer was still zero.
        Scribble(c.dst);
        const std::vector<unsigned char> before = Bytes(c.dst);
        EXPECT_EQ(ConvertPackPixelToPlanar(c.src, c.dst), c.status);
        EXPECT_EQ(Bytes(c.dst), before);
    }
}

TEST(ConvertRGBToPlanar, RectangleOfColourIntoPlanesInRgbOrder)
{
    // 3 x 2 pixels; sample value = 10 * pixel index + memory position.
    TestImage bgr(3, 2, 3, eUInt16);
    // Sample value is 10 × pixel index + memory position, so the rectangle (1, 1, 2, 1) covers
    // pixels 4 and 5.
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k)
            bgr.set<std::uint16_t>(i % 3, i / 3, k, std::uint16_t(10 * i + k));
    TestImage planes(2, 1, 3, eUInt16, ePlanar);
    ASSERT_EQ(ConvertRGBToPlanar(bgr.buf, QRect(1, 1, 2, 1), planes.buf), 0u);
    EXPECT_EQ(planes.samples<std::uint16_t>(),
              (std::vector<std::uint16_t>{40, 50, 41, 51, 42, 52})); // uint16: plane k = position k

    TestImage bytes(2, 1, 3, eUInt8);
    bytes.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    TestImage bytePlanes(2, 1, 3, eUInt8, ePlanar);
    ASSERT_EQ(ConvertRGBToPlanar(bytes.buf, bytePlanes.buf), 0u);
    // For uint8 the order reverses: plane 0 takes memory position 2, giving 3, 6, then 2, 5, then
    // 1, 4.
    EXPECT_EQ(bytePlanes.samples<std::uint8_t>(), (std::vector<std::uint8_t>{3, 6, 2, 5, 1, 4}));
}

TEST(ConvertRGBToPlanar, ArgumentChecksOfBothForms)
{
    TestImage src(4, 3, 3, eUInt8);
    TestImage four(4, 3, 4, eUInt8);
    TestImage floats(4, 3, 3, eFloat);
    TestImage planes(4, 3, 3, eUInt8, ePlanar);
    TestImage small(3, 3, 3, eUInt8, ePlanar);
    TestImage interleaved(4, 3, 3, eUInt8);
    TestImage wide(4, 3, 3, eUInt16, ePlanar);
    SxImageBuf none;
    const QRect all(0, 0, 4, 3);
    struct Case {
        const char* name;
        const SxImageBuf& src;
        QRect rect;
        SxImageBuf& dst;
        unsigned int rectForm;
        unsigned int wholeForm;
    };
    // With no rectangle argument, the whole form reports a bad destination with the code the
    // rectangle form uses for a bad rectangle. A wholeForm of 0 marks a case only the rectangle
    // form can fail, such as a rectangle at x = 1, 4 wide, ending one column past the edge.
    const Case cases[] = {
        {"no source", none, all, planes.buf, 0xA0004313u, 0xA0004313u},
        {"four channels", four.buf, all, planes.buf, 0xA0004313u, 0xA0004313u},
        {"float", floats.buf, all, planes.buf, 0xA0004313u, 0xA0004313u},
        {"one pixel beyond the right edge", src.buf, QRect(1, 0, 4, 3), planes.buf, 0xA0004314u, 0},
        {"no destination", src.buf, all, none, 0xA0004315u, 0xA0004314u},
        {"interleaved destination", src.buf, all, interleaved.buf, 0xA0004315u, 0xA0004314u},
        {"destination of the wrong size", src.buf, all, small.buf, 0xA0004315u, 0xA0004314u},
        {"other type", src.buf, all, wide.buf, 0xA0004315u, 0xA0004314u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConvertRGBToPlanar(c.src, c.rect, c.dst), c.rectForm);
        if (c.wholeForm != 0) {
            EXPECT_EQ(ConvertRGBToPlanar(c.src, c.dst), c.wholeForm);
        }
    }
}

TEST(ConvertPlanarToRGB, PlanesIntoLogicalChannelsKeepingAlpha)
{
    TestImage planes(2, 1, 3, eUInt8, ePlanar);
    planes.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    TestImage bgra(2, 1, 4, eUInt8);
    bgra.fill<std::uint8_t>({0, 0, 0, 77, 0, 0, 0, 88});
    ASSERT_EQ(ConvertPlanarToRGB(planes.buf, bgra.buf), 0u);
    // For uint8, plane 2 goes to memory position 0 and plane 0 to position 2. Position 3 keeps its
    // existing 77 and 88.
    EXPECT_EQ(bgra.samples<std::uint8_t>(), (std::vector<std::uint8_t>{5, 3, 1, 77, 6, 4, 2, 88}));

    TestImage widePlanes(1, 2, 3, eUInt16, ePlanar);
    widePlanes.fill<std::uint16_t>({1, 2, 3, 4, 5, 6});
    TestImage rgb(1, 2, 3, eUInt16);
    ASSERT_EQ(ConvertPlanarToRGB(widePlanes.buf, rgb.buf), 0u);
    // For uint16, plane k goes to position k, so planes 1 2, 3 4 and 5 6 interleave as 1 3 5 and 2
    // 4 6.
    EXPECT_EQ(rgb.samples<std::uint16_t>(), (std::vector<std::uint16_t>{1, 3, 5, 2, 4, 6}));

    TestImage rgba(2, 1, 4, eUInt8);
    // The RGBA variant uses the same uint8 order and writes the given 255 as the fourth sample.
    ASSERT_EQ(ConvertRGB8PlanarToRGBA8(planes.buf, rgba.buf, 255), 0u);
    EXPECT_EQ(rgba.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{5, 3, 1, 255, 6, 4, 2, 255}));
}

TEST(ConvertPlanarToRGB, ArgumentChecks)
{
    TestImage planes(2, 2, 3, eUInt8, ePlanar);
    TestImage fourPlanes(2, 2, 4, eUInt8, ePlanar);
    TestImage interleavedSrc(2, 2, 3, eUInt8);
    TestImage mono(2, 2, 1, eUInt8);
    TestImage floatPlanes(2, 2, 3, eFloat, ePlanar);
    TestImage floatRgb(2, 2, 3, eFloat);
    TestImage small(1, 2, 3, eUInt8);
    TestImage wide(2, 2, 3, eUInt16);
    TestImage rgb(2, 2, 3, eUInt8);
    TestImage unknownPlanes(2, 2, 3, eUInt8, ePlanar);
    TestImage unknownRgb(2, 2, 3, eUInt8);
    unknownPlanes.buf.dataType = eUnknownDataType;
    unknownRgb.buf.dataType = eUnknownDataType;
    SxImageBuf none;
    EXPECT_EQ(ConvertPlanarToRGB(none, rgb.buf), 0xA0004313u);
    EXPECT_EQ(ConvertPlanarToRGB(fourPlanes.buf, rgb.buf), 0xA0004313u);
    EXPECT_EQ(ConvertPlanarToRGB(interleavedSrc.buf, rgb.buf), 0xA0004313u);
    EXPECT_EQ(ConvertPlanarToRGB(planes.buf, none), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarToRGB(planes.buf, mono.buf), 0xA0004314u);
    // Float planes into float RGB fail the destination check. An unknown type on both sides is
    // reported as unsupported instead.
    EXPECT_EQ(ConvertPlanarToRGB(floatPlanes.buf, floatRgb.buf), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarToRGB(planes.buf, small.buf), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarToRGB(planes.buf, wide.buf), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarToRGB(unknownPlanes.buf, unknownRgb.buf), eStatusUnsupported);

    TestImage rgba(2, 2, 4, eUInt8);
    TestImage rgbaPlanar(2, 2, 4, eUInt8, ePlanar);
    TestImage rgbaSmall(2, 1, 4, eUInt8);
    TestImage widePlanes(2, 2, 3, eUInt16, ePlanar);
    // The RGBA variant takes only uint8 planar sources, so 16-bit planes are refused as the
    // source. The destination must be interleaved, have four channels and match the planes' size.
    EXPECT_EQ(ConvertRGB8PlanarToRGBA8(none, rgba.buf, 1), 0xA0004313u);
    EXPECT_EQ(ConvertRGB8PlanarToRGBA8(widePlanes.buf, rgba.buf, 1), 0xA0004313u);
    EXPECT_EQ(ConvertRGB8PlanarToRGBA8(interleavedSrc.buf, rgba.buf, 1), 0xA0004313u);
    EXPECT_EQ(ConvertRGB8PlanarToRGBA8(planes.buf, rgb.buf, 1), 0xA0004314u);
    EXPECT_EQ(ConvertRGB8PlanarToRGBA8(planes.buf, rgbaPlanar.buf, 1), 0xA0004314u);
    EXPECT_EQ(ConvertRGB8PlanarToRGBA8(planes.buf, rgbaSmall.buf, 1), 0xA0004314u);
}
