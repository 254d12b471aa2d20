/*
 * Tests the Bayer mosaic split and join. ConvertRawToPlanarRaw cuts a rectangle of a one-channel
 * raw image into 2 × 2 cells and writes them to four planes of half its width and height.
 * ConvertPlanarRawToRaw puts those planes back. The plane order is always R, G1, B, G2; the grid
 * only decides which cell position feeds which plane. The tests check that order for all four
 * grids, that a split then a join restores every byte for samples of 1 to 8 bytes, and which
 * arguments each function refuses.
 */
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/mosaic.h"

using namespace zv;
using zvtest::TestImage;

namespace {

// The planes R, G1, B, G2 of a split, each as its samples in row order.
std::vector<std::vector<std::uint16_t>> Planes(const TestImage& planar)
{
    // Reads through at(), so each plane comes out as a flat list that compares directly with the
    // case tables.
    std::vector<std::vector<std::uint16_t>> out(4);
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < planar.buf.height; ++y)
            for (int x = 0; x < planar.buf.width; ++x)
                out[p].push_back(planar.at<std::uint16_t>(x, y, p));
    return out;
}

} // namespace

TEST(MosaicSplit, EachGridPlacesItsColoursInTheFixedPlaneOrder)
{
    // Row 0: 10 11 12 13, row 1: 20 21 22 23.
    struct Case {
        ExBayerGrid grid;
        std::vector<std::vector<std::uint16_t>> planes; // R, G1, B, G2
    };
    // G1 is the green in the cell's top row and G2 the green below it. For RGGB, top row R G gives
    // R = 10, 12 and G1 = 11, 13, and bottom row G B gives G2 = 20, 22 and B = 21, 23.
    const Case cases[] = {
        {eBGGR, {{21, 23}, {11, 13}, {10, 12}, {20, 22}}},
        {eRGGB, {{10, 12}, {11, 13}, {21, 23}, {20, 22}}},
        {eGBRG, {{20, 22}, {10, 12}, {11, 13}, {21, 23}}},
        {eGRBG, {{11, 13}, {10, 12}, {20, 22}, {21, 23}}},
    };
    TestImage raw(4, 2, 1, eUInt16);
    raw.fill<std::uint16_t>({10, 11, 12, 13, 20, 21, 22, 23});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid);
        TestImage planar(2, 1, 4, eUInt16, ePlanar);
        ASSERT_EQ(ConvertRawToPlanarRaw(raw.buf, QRect(0, 0, 4, 2), c.grid, planar.buf), 0u);
        EXPECT_EQ(Planes(planar), c.planes);
        EXPECT_EQ(planar.buf.bayerGrid, c.grid);

        TestImage back(4, 2, 1, eUInt16);
        // The join is given the same grid, so it must restore the raw samples exactly.
        ASSERT_EQ(ConvertPlanarRawToRaw(planar.buf, back.buf, c.grid), 0u);
        EXPECT_EQ(back.samples<std::uint16_t>(), raw.samples<std::uint16_t>());
        EXPECT_EQ(back.buf.bayerGrid, eBayerNone); // the caller records the grid
    }
}

TEST(MosaicSplit, CellOriginIsTheRectanglesTopLeft)
{
    TestImage raw(4, 2, 1, eUInt16);
    raw.fill<std::uint16_t>({10, 11, 12, 13, 20, 21, 22, 23});
    TestImage planar(1, 1, 4, eUInt16, ePlanar);
    // The cell starts at the rectangle's corner, not at the image origin. With RGGB at x = 1, red
    // is 11 and G1 is 12 on top, then G2 is 21 and blue is 22 below.
    ASSERT_EQ(ConvertRawToPlanarRaw(raw.buf, QRect(1, 0, 2, 2), eRGGB, planar.buf), 0u);
    EXPECT_EQ(Planes(planar), (std::vector<std::vector<std::uint16_t>>{{11}, {12}, {22}, {21}}));
}

TEST(MosaicSplit, RoundTripOfEverySampleWidth)
{
    for (ExImageDataType type : {eUInt8, eInt16, eFloat, eDouble, eInt64, eUInt64}) {
        SCOPED_TRACE(type);
        TestImage raw(6, 4, 1, type, ePixel, 0, 0);
        // Byte i is set to i × 7 + 3 so neighbouring samples differ in every byte. Only the 6 × e
        // bytes of each row are compared, which leaves the stride padding out.
        const int e = int(GetImageTypeSize(type));
        for (std::uint64_t i = 0; i < raw.buf.dataSize; ++i)
            raw.buf.data[i] = std::uint8_t(i * 7 + 3);
        TestImage planar(3, 2, 4, type, ePlanar, 0, 0);
        ASSERT_EQ(ConvertRawToPlanarRaw(raw.buf, QRect(0, 0, 6, 4), eGBRG, planar.buf), 0u);
        TestImage back(6, 4, 1, type, ePixel, 0, 0);
        ASSERT_EQ(ConvertPlanarRawToRaw(planar.buf, back.buf, eGBRG), 0u);
        for (int y = 0; y < 4; ++y)
            ASSERT_EQ(std::memcmp(back.buf.data + y * back.buf.stride,
                                  raw.buf.data + y * raw.buf.stride, size_t(6 * e)),
                      0);
    }
}

TEST(MosaicSplit, ArgumentChecks)
{
    TestImage raw(4, 4, 1, eUInt16, ePixel, 0, 12);
    TestImage planar(2, 2, 4, eUInt16, ePlanar, 0, 12);
    TestImage threePlanes(2, 2, 3, eUInt16, ePlanar, 0, 12);
    TestImage otherDepth(2, 2, 4, eUInt16, ePlanar, 0, 10);
    TestImage interleaved(2, 2, 4, eUInt16, ePixel, 0, 12);
    TestImage wrongSize(1, 2, 4, eUInt16, ePlanar, 0, 12);
    TestImage colour(4, 4, 3, eUInt16);
    SxImageBuf none;
    const QRect all(0, 0, 4, 4);

    struct Case {
        const char* name;
        const SxImageBuf& src;
        QRect rect;
        ExBayerGrid grid;
        SxImageBuf& dst;
        unsigned int status;
    };
    // A rectangle reaching x = 6 in a 4-wide image, an empty one, or one with an odd side is
    // refused as a rectangle. A 1 × 2 destination is refused because a 4 × 4 rectangle needs 2 × 2
    // planes, and the destination must also match the source's 12-bit depth.
    const Case cases[] = {
        {"no source", none, all, eRGGB, planar.buf, 0xA0004313u},
        {"three channels", colour.buf, all, eRGGB, planar.buf, 0xA0004313u},
        {"outside", raw.buf, QRect(2, 2, 4, 2), eRGGB, planar.buf, 0xA0004314u},
        {"empty", raw.buf, QRect(0, 0, 0, 0), eRGGB, planar.buf, 0xA0004314u},
        {"odd width", raw.buf, QRect(0, 0, 3, 4), eRGGB, planar.buf, 0xA0004314u},
        {"odd height", raw.buf, QRect(0, 0, 4, 3), eRGGB, planar.buf, 0xA0004314u},
        {"no destination", raw.buf, all, eRGGB, none, 0xA0004316u},
        {"three planes", raw.buf, all, eRGGB, threePlanes.buf, 0xA0004316u},
        {"other depth", raw.buf, all, eRGGB, otherDepth.buf, 0xA0004316u},
        {"interleaved", raw.buf, all, eRGGB, interleaved.buf, 0xA0004316u},
        {"wrong size", raw.buf, all, eRGGB, wrongSize.buf, 0xA0004316u},
        {"grid none", raw.buf, all, eBayerNone, planar.buf, 0xA0004315u},
        {"multispectral", raw.buf, all, eMultispectral, planar.buf, 0xA0004315u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertRawToPlanarRaw(c.src, c.rect, c.grid, c.dst), c.status) << c.name;
}

TEST(MosaicSplit, ComplexSamplesAreRefusedAfterTheGridIsSet)
{
    TestImage raw(2, 2, 1, eComplex);
    TestImage planar(1, 1, 4, eComplex, ePlanar);
    // Preset to none, so the check below shows the grid was written before the complex type was
    // refused.
    planar.buf.bayerGrid = eBayerNone;
    EXPECT_EQ(ConvertRawToPlanarRaw(raw.buf, QRect(0, 0, 2, 2), eGRBG, planar.buf),
              eStatusUnsupported);
    EXPECT_EQ(planar.buf.bayerGrid, eGRBG);
}

TEST(MosaicJoin, ArgumentChecks)
{
    TestImage planar(2, 2, 4, eUInt16, ePlanar);
    TestImage raw(4, 4, 1, eUInt16);
    TestImage small(4, 2, 1, eUInt16);
    TestImage bytes(4, 4, 1, eUInt8);
    TestImage colour(4, 4, 3, eUInt16);
    TestImage interleavedSrc(2, 2, 4, eUInt16);
    TestImage threePlanes(2, 2, 3, eUInt16, ePlanar);
    SxImageBuf none;

    // The source must be a four-plane planar image. The destination must be a one-channel image of
    // the same type, twice the planes' width and height; 4 × 2 is too small for 2 × 2 planes.
    EXPECT_EQ(ConvertPlanarRawToRaw(none, raw.buf, eRGGB), 0xA0004313u);
    EXPECT_EQ(ConvertPlanarRawToRaw(interleavedSrc.buf, raw.buf, eRGGB), 0xA0004313u);
    EXPECT_EQ(ConvertPlanarRawToRaw(threePlanes.buf, raw.buf, eRGGB), 0xA0004313u);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, none, eRGGB), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, small.buf, eRGGB), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, bytes.buf, eRGGB), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, colour.buf, eRGGB), 0xA0004314u);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, raw.buf, eBayerNone), 0xA0004315u);
    EXPECT_EQ(ConvertPlanarRawToRaw(planar.buf, raw.buf, eMultispectral), 0xA0004315u);

    TestImage complexPlanes(1, 1, 4, eComplex, ePlanar);
    TestImage complexRaw(2, 2, 1, eComplex);
    EXPECT_EQ(ConvertPlanarRawToRaw(complexPlanes.buf, complexRaw.buf, eRGGB), eStatusUnsupported);
}
