/*
 * Checks Transpose and ReverseColOrder. The tests cover where each sample lands across data types,
 * packings, channel counts and explicit destination strides, and that a round trip restores the
 * source. They also cover refusal of a mismatched destination, with that destination left
 * byte-for-byte unchanged, and the status codes for empty or unsupported buffers. SampleAt works
 * out addresses from the layout fields alone, so the expected positions do not depend on the code
 * under test.
 */
#include "rawbytes.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/transpose.h"

using namespace zv;
using zvtest::Bytes;
using zvtest::Scribble;
using zvtest::TestImage;

namespace {

// The bytes of sample (x, y, c) of an image (c the plane when planar).
const unsigned char* SampleAt(const SxImageBuf& img, int x, int y, int c)
{
    // e is the size of one sample in bytes. Planar images stack their planes vertically, so sample
    // (x, y, c) lies on row c * height + y. For example, plane 1, row 2 of a 3 x 70 uint16 image
    // with stride 512 starts at (70 + 2) * 512 + 2x. Pixel-packed images interleave the channels
    // within each row.
    const std::int64_t e = DataTypeSampleSize(img.dataType);
    if (img.packing == ePlanar)
        return img.data + (std::int64_t(c) * img.height + y) * img.stride + x * e;
    return img.data + std::int64_t(y) * img.stride + (std::int64_t(x) * img.channels + c) * e;
}

} // namespace

TEST(Transpose, SmallMonoImage)
{
    // 3 x 2:  1 2 3 / 4 5 6  becomes 2 x 3:  1 4 / 2 5 / 3 6.
    TestImage src(3, 2, 1, eUInt8);
    src.fill<std::uint8_t>({1, 2, 3, 4, 5, 6});
    TestImage dst(2, 3, 1, eUInt8);
    // The destination has width and height exchanged, so source column x becomes destination row
    // x.
    ASSERT_EQ(Transpose(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), (std::vector<std::uint8_t>{1, 4, 2, 5, 3, 6}));
}

TEST(Transpose, NonSquareImagesOfEveryPackingAndSampleWidth)
{
    struct Case {
        int width, height, channels;
        ExImageDataType type;
        ExPixelPacking packing;
        int dstStride; // 0: chosen by the allocation
    };
    // The cases mix non-square sizes, 1 to 5 channels and sample widths of 1 to 16 bytes. The
    // strides 512 and 160 check that the destination's own stride is used, not one derived from
    // its width.
    const Case cases[] = {
        {7, 3, 1, eUInt8, ePixel, 0},   {5, 40, 3, eUInt8, ePixel, 0},
        {37, 2, 3, eUInt16, ePixel, 0}, {3, 70, 3, eUInt16, ePlanar, 512},
        {33, 35, 4, eFloat, ePixel, 0}, {2, 9, 2, eDouble, ePixel, 160},
        {9, 4, 1, eComplex, ePixel, 0}, {4, 6, 2, eComplex, ePlanar, 0},
        {65, 1, 1, eUInt64, ePixel, 0}, {1, 65, 5, eInt16, ePixel, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " type " << c.type
                                        << " packing " << c.packing);
        TestImage src(c.width, c.height, c.channels, c.type, c.packing);
        Scribble(src.buf);
        TestImage dst(c.height, c.width, c.channels, c.type, c.packing, c.dstStride);
        ASSERT_EQ(Transpose(src.buf, dst.buf), 0u);
        const int e = DataTypeSampleSize(c.type);
        // Every channel of destination sample (y, x) must match source sample (x, y) byte for
        // byte.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < c.channels; ++k)
                    ASSERT_EQ(std::memcmp(SampleAt(dst.buf, y, x, k), SampleAt(src.buf, x, y, k),
                                          size_t(e)),
                              0)
                        << x << "," << y << "," << k;

        // Transposing back must restore each row. The compared length is width * e for a plane
        // row, or width * e * channels for a pixel row, so padding beyond the row payload is
        // ignored.
        TestImage back(c.width, c.height, c.channels, c.type, c.packing);
        ASSERT_EQ(Transpose(dst.buf, back.buf), 0u);
        for (int k = 0; k < (c.packing == ePlanar ? c.channels : 1); ++k)
            for (int y = 0; y < c.height; ++y)
                ASSERT_EQ(
                    std::memcmp(SampleAt(back.buf, 0, y, k), SampleAt(src.buf, 0, y, k),
                                size_t(c.width * e * (c.packing == ePlanar ? 1 : c.channels))),
                    0);
    }
}

TEST(Transpose, DestinationMustDescribeTheSameSamples)
{
    TestImage src(3, 2, 3, eUInt8, ePixel, 0, 8);
    // Builds a destination that would be accepted, applies one change, and expects both the
    // refusal status and no byte of the destination written.
    const auto refused = [&](const char* name, auto change) {
        SCOPED_TRACE(name);
        TestImage dst(2, 3, 3, eUInt8, ePixel, 0, 8);
        change(dst.buf);
        const std::vector<unsigned char> before = Bytes(dst.buf);
        EXPECT_EQ(Transpose(src.buf, dst.buf), 0xA0004314u);
        EXPECT_EQ(Bytes(dst.buf), before);
    };
    refused("colour bit depth", [](SxImageBuf& d) { d.colorBitDepth = 7; });
    refused("channel layout", [](SxImageBuf& d) { d.channelLayout = 2; });
    refused("Bayer grid", [](SxImageBuf& d) { d.bayerGrid = eRGGB; });
    refused("data type", [](SxImageBuf& d) { d.dataType = eInt8; });
    refused("packing", [](SxImageBuf& d) { d.packing = ePlanar; });
    refused("channels", [](SxImageBuf& d) { d.channels = 1; });
    // After the swap the destination is 3 x 2, the same as the source, instead of 2 x 3.
    refused("same size instead of exchanged", [](SxImageBuf& d) { std::swap(d.width, d.height); });

    SxImageBuf none;
    TestImage dst(2, 3, 3, eUInt8, ePixel, 0, 8);
    // An empty source and an empty destination give different codes, so the status tells which
    // argument was refused.
    EXPECT_EQ(Transpose(none, dst.buf), 0xA0004313u);
    EXPECT_EQ(Transpose(src.buf, none), 0xA0004314u);

    // Samples of no known width are not moved.
    TestImage unknown(3, 2, 1, eUInt8);
    TestImage unknownDst(2, 3, 1, eUInt8);
    // Both buffers get the same change so that they still match each other, and only the unknown
    // sample width leads to eStatusUnsupported.
    unknown.buf.dataType = unknownDst.buf.dataType = eUnknownDataType;
    EXPECT_EQ(Transpose(unknown.buf, unknownDst.buf), eStatusUnsupported);
    TestImage odd(3, 2, 1, eUInt8);
    TestImage oddDst(2, 3, 1, eUInt8);
    // The same packing value is set on both buffers, so only the packing itself is refused.
    odd.buf.packing = oddDst.buf.packing = ExPixelPacking(2);
    EXPECT_EQ(Transpose(odd.buf, oddDst.buf), eStatusUnsupported);
}

TEST(ReverseColOrder, MirrorsWholePixels)
{
    struct Case {
        const char* name;
        int width, channels;
        std::vector<std::uint8_t> row, mirrored;
    };
    // The cases cover odd and even widths, width 1, and multi-channel pixels, which move as units
    // and keep their channel order.
    const Case cases[] = {
        {"width 5", 5, 1, {0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}},
        {"width 1", 1, 1, {9}, {9}},
        {"width 4", 4, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"BGRA order kept", 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 1, 2, 3, 4}},
        {"two channels", 3, 2, {1, 2, 3, 4, 5, 6}, {5, 6, 3, 4, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two identical rows, so a mirror applied to the first row only would fail.
        TestImage img(c.width, 2, c.channels, eUInt8);
        std::vector<std::uint8_t> both = c.row;
        both.insert(both.end(), c.row.begin(), c.row.end());
        img.fill(both);
        ASSERT_EQ(ReverseColOrder(img.buf), 0u);
        std::vector<std::uint8_t> expected = c.mirrored;
        expected.insert(expected.end(), c.mirrored.begin(), c.mirrored.end());
        EXPECT_EQ(img.samples<std::uint8_t>(), expected);
    }

    // Each plane row is mirrored on its own: {1, 2, 3} becomes {3, 2, 1} and {4, 5, 6} becomes {6,
    // 5, 4}.
    TestImage planes(3, 1, 2, eUInt16, ePlanar);
    planes.fill<std::uint16_t>({1, 2, 3, 4, 5, 6});
    ASSERT_EQ(ReverseColOrder(planes.buf), 0u);
    EXPECT_EQ(planes.samples<std::uint16_t>(), (std::vector<std::uint16_t>{3, 2, 1, 6, 5, 4}));

    // Complex samples move whole.
    TestImage complexRow(2, 1, 1, eComplex);
    Scribble(complexRow.buf);
    const std::vector<unsigned char> before = Bytes(complexRow.buf);
    ASSERT_EQ(ReverseColOrder(complexRow.buf), 0u);
    // Complex samples are 16 bytes each. After the mirror, the first 16 bytes must equal the
    // former second sample.
    EXPECT_EQ(std::memcmp(complexRow.buf.data, before.data() + 16, 16), 0);
    EXPECT_EQ(std::memcmp(complexRow.buf.data + 16, before.data(), 16), 0);
}

TEST(ReverseColOrder, SixtyFourBitIntegersOnlyAsColourPixels)
{
    struct Case {
        int channels;
        ExPixelPacking packing;
        ExImageDataType type;
        unsigned int status;
    };
    // 64-bit integers are accepted only as pixel-packed 3- or 4-channel data; one channel or
    // planar packing is refused.
    const Case cases[] = {
        {3, ePixel, eUInt64, 0u},
        {4, ePixel, eInt64, 0u},
        {1, ePixel, eUInt64, eStatusUnsupported},
        {3, ePlanar, eUInt64, eStatusUnsupported},
        {1, ePixel, eInt64, eStatusUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, packing " << c.packing);
        TestImage img(2, 1, c.channels, c.type, c.packing);
        for (int x = 0; x < 2; ++x)
            for (int k = 0; k < c.channels; ++k)
                img.set<std::uint64_t>(x, 0, k, std::uint64_t(10 * x + k) << 40);
        EXPECT_EQ(ReverseColOrder(img.buf), c.status);
        for (int x = 0; x < 2; ++x)
            for (int k = 0; k < c.channels; ++k)
                EXPECT_EQ(img.at<std::uint64_t>(x, 0, k),
                          std::uint64_t(10 * (c.status == 0 ? 1 - x : x) + k) << 40);
    }

    SxImageBuf none;
    // An empty buffer gives the same code as an empty source does for Transpose.
    EXPECT_EQ(ReverseColOrder(none), 0xA0004313u);
    TestImage unknown(2, 1, 3, eUInt8);
    unknown.buf.dataType = eUnknownDataType;
    EXPECT_EQ(ReverseColOrder(unknown.buf), eStatusUnsupported);
    TestImage odd(2, 1, 1, eUInt8);
    odd.buf.packing = ExPixelPacking(2);
    EXPECT_EQ(ReverseColOrder(odd.buf), eStatusUnsupported);
}
