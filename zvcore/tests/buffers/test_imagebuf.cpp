/*
 * Tests the helpers that describe image memory and that compare, size and serialise SxImageInfo
 * descriptions. Descriptions come from the quiltest::ImageInfo builder, whose setters chain and
 * whose result converts to SxImageInfo or SxImageBuf. Table-driven cases print their inputs on
 * failure. The tests pin boundary values: sample sizes of out-of-range types, channel mapping
 * under unusual layouts, bit depths at powers of two, buffer sizes past 32 bits and the byte
 * layout of the stream.
 */
#include "imageinfo.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/imagebuf_p.h"
#include "zvcore/buffers/opframe_p.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>

#include <string>

using namespace zv;

// A default record has zero sizes, no data, channel layout 1 and no Bayer grid, so isValid is
// false.
TEST(ImageBuf, DefaultRecordIsEmptyWithLayoutOneAndNoGrid)
{
    const SxImageBuf b;
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.channelLayout, 1);
    EXPECT_EQ(b.bayerGrid, eBayerNone);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.dataSize, 0u);
    EXPECT_FALSE(b.isValid());
}

TEST(ImageBuf, BytesPerSampleOfEveryType)
{
    // Bytes per sample indexed by the type's value. Both functions agree, and values outside 0 to
    // 11, such as 12 or -1, give 0.
    const int expected[] = {0, 1, 1, 2, 2, 4, 4, 4, 8, 16, 8, 8};
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(GetImageTypeSize(ExImageDataType(t)), std::uint64_t(expected[t])) << t;
        EXPECT_EQ(DataTypeSampleSize(ExImageDataType(t)), expected[t]) << t;
    }
    EXPECT_EQ(GetImageTypeSize(ExImageDataType(12)), 0u);
    EXPECT_EQ(DataTypeSampleSize(ExImageDataType(-1)), 0);
}

TEST(ImageBuf, LogicalToPhysicalChannel)
{
    struct Case {
        ExImageDataType type;
        int channels;
        ExPixelPacking packing;
        int layout;
        int k;
        int expected;
    };
    // Only 8-bit pixel-packed images with three or four channels reorder: under layouts 0 and 1,
    // logical 0 and 2 swap while 1 and a fourth channel stay put. Layout 2, planar packing, 16-bit
    // samples and one or two channels map each index to itself, even 5 on a one-channel image. -1
    // marks a refusal: index 4 of a four-channel image on the reordering path, an unknown or
    // out-of-range type, or a negative index.
    const Case cases[] = {
        {eUInt8, 3, ePixel, 1, 0, 2},
        {eUInt8, 3, ePixel, 1, 1, 1},
        {eUInt8, 3, ePixel, 1, 2, 0},
        {eUInt8, 4, ePixel, 0, 0, 2},
        {eUInt8, 4, ePixel, 0, 3, 3},
        {eUInt8, 4, ePixel, 1, 4, -1},
        {eInt8, 4, ePixel, 1, 2, 0},
        {eUInt8, 3, ePixel, 2, 0, 0},
        {eUInt8, 3, ePixel, 2, 2, 2},
        {eUInt8, 3, ePixel, -1, 0, 0}, // the flag is compared as unsigned
        {eUInt8, 3, ePlanar, 1, 0, 0},
        {eUInt16, 3, ePixel, 1, 0, 0},
        {eUInt16, 3, ePixel, 1, 2, 2},
        {eUInt8, 1, ePixel, 1, 0, 0},
        {eUInt8, 2, ePixel, 1, 1, 1},
        {eUInt8, 1, ePixel, 1, 5, 5},
        {eUnknownDataType, 3, ePixel, 1, 0, -1},
        {ExImageDataType(12), 1, ePixel, 1, 0, -1},
        {eUInt8, 3, ePixel, 1, -1, -1},
    };
    for (const Case& c : cases) {
        // Each setter returns the builder, and the result converts to SxImageInfo.
        const SxImageInfo info = quiltest::ImageInfo()
                                     .dataType(c.type)
                                     .channels(c.channels)
                                     .packing(c.packing)
                                     .channelLayout(c.layout);
        EXPECT_EQ(ChannelIndexLogicalToPhysical(c.k, info), c.expected)
            << "type " << c.type << " channels " << c.channels << " layout " << c.layout << " k "
            << c.k;
    }
}

TEST(ImageBuf, ColorBitDepthForIntensity)
{
    // Values 2 to 255 all report 8 bits, and only 0 and 1 report fewer, namely 1. Above 255 the
    // result is the value's bit width: 256 is the first 9-bit value, 4096 the first 13-bit one,
    // and the top of the range gives 32.
    const std::pair<unsigned int, unsigned int> cases[] = {
        {0, 1},
        {1, 1},
        {2, 8},
        {255, 8},
        {256, 9},
        {511, 9},
        {4095, 12},
        {4096, 13},
        {65535, 16},
        {65536, 17},
        {2147483647u, 31},
        {2147483648u, 32},
        {4294967295u, 32},
    };
    for (const auto& [value, bits] : cases)
        EXPECT_EQ(ColorBitDepthForIntensity(value), bits) << value;
}

TEST(ImageBuf, ValidDescriptionNeedsSizeChannelsDepthAndType)
{
    // Arguments are width, height, channels, data type and bit depth, as the stream test's
    // read-back of 640, 480, 3, eUInt16, 12 also shows.
    const SxImageInfo info = quiltest::ImageInfo(2, 3, 1, eUInt8, 8);
    EXPECT_TRUE(IsValidImageInfo(info));
    // The same description converted to an SxImageBuf passes isValid.
    const SxImageBuf buf = quiltest::ImageInfo(info);
    EXPECT_TRUE(buf.isValid());

    // Each entry zeroes or clears one required field of the valid description, and the loop index
    // tells which one failed.
    const SxImageInfo bad[] = {
        quiltest::ImageInfo(info).width(0),
        quiltest::ImageInfo(info).height(0),
        quiltest::ImageInfo(info).channels(0),
        quiltest::ImageInfo(info).colorBitDepth(0),
        quiltest::ImageInfo(info).dataType(eUnknownDataType),
    };
    for (int field = 0; field < 5; ++field)
        EXPECT_FALSE(IsValidImageInfo(bad[field])) << field;
}

// Every field of the format counts, and only those: the stride, the compression and the
// mosaic size never do, the size only for SameFormat.
TEST(ImageBuf, FormatComparisons)
{
    // Stride 32 exceeds the 5 × 3 × 2 = 30 bytes of pixels in a row, and moving it to 64 changes
    // neither answer.
    const SxImageInfo info = quiltest::ImageInfo(5, 4, 3, eUInt16, 12).stride(32);
    struct Case {
        const char* what;
        SxImageInfo other;
        bool sameFormat, samePixelFormat;
    };
    const Case cases[] = {
        {"itself", info, true, true},
        {"stride", quiltest::ImageInfo(info).stride(64), true, true},
        {"compression", quiltest::ImageInfo(info).compression(eBitPackedRows), true, true},
        {"mosaic size", quiltest::ImageInfo(info).mosaicWidth(2).mosaicHeight(2), true, true},
        {"width", quiltest::ImageInfo(info).width(6), false, true},
        {"height", quiltest::ImageInfo(info).height(3), false, true},
        {"channels", quiltest::ImageInfo(info).channels(4), false, false},
        {"bit depth", quiltest::ImageInfo(info).colorBitDepth(16), false, false},
        {"data type", quiltest::ImageInfo(info).dataType(eInt16), false, false},
        {"packing", quiltest::ImageInfo(info).packing(ePlanar), false, false},
        {"channel layout", quiltest::ImageInfo(info).channelLayout(2), false, false},
        {"Bayer grid", quiltest::ImageInfo(info).bayerGrid(eRGGB), false, false},
    };
    // Each pair is compared in both orders, so both comparisons must be symmetric.
    for (const Case& c : cases) {
        EXPECT_EQ(SameFormat(info, c.other), c.sameFormat) << c.what;
        EXPECT_EQ(SameFormat(c.other, info), c.sameFormat) << c.what;
        EXPECT_EQ(SamePixelFormat(info, c.other), c.samePixelFormat) << c.what;
        EXPECT_EQ(SamePixelFormat(c.other, info), c.samePixelFormat) << c.what;
    }
}

// The rectangle rules agree on rectangles of positive size and differ on empty ones.
// Clipping keeps a rectangle with one side of 0 whole only where it runs between two
// columns (rows) of the image, and a null one wherever it lies.
TEST(ImageBuf, RectanglesInsideAnImage)
{
    // A 4 × 3 image, with columns 0 to 3 and rows 0 to 2.
    const SxImageInfo img = quiltest::ImageInfo(4, 3);
    struct Case {
        QRect rect;
        bool inside, contained, unclipped;
    };
    // QRect(1, 0, 4, 3) spans columns 1 to 4, one past the right edge, so all three rules fail.
    // Zero-width rectangles at x = 1 or 3 run between columns and stay unclipped, while at x = 0
    // or 4 they sit on an outer edge and do not. QRect(2, 0, 0, 4) lies between columns but is
    // four rows tall, so it fails too. Every empty case counts as inside and none as contained.
    const Case cases[] = {
        {QRect(0, 0, 4, 3), true, true, true},
        {QRect(1, 1, 3, 2), true, true, true},
        {QRect(3, 2, 1, 1), true, true, true},
        {QRect(1, 0, 4, 3), false, false, false},
        {QRect(0, 1, 4, 3), false, false, false},
        {QRect(-1, 0, 2, 2), false, false, false},
        {QRect(0, -1, 2, 2), false, false, false},
        {QRect(9, 9, 1, 1), false, false, false},
        // Empty ones.
        {QRect(), true, false, true},
        {QRect(-5, 20, 0, 0), true, false, true},
        {QRect(0, 0, 0, 3), true, false, false},
        {QRect(1, 0, 0, 3), true, false, true},
        {QRect(3, 1, 0, 2), true, false, true},
        {QRect(4, 0, 0, 3), true, false, false},
        {QRect(2, 0, 0, 4), true, false, false},
        {QRect(0, 2, 4, 0), true, false, true},
        {QRect(0, 3, 4, 0), true, false, false},
        {QRect(2, 2, -1, 1), true, false, false},
        {QRect(-3, -3, -2, -2), true, false, false},
    };
    for (const Case& c : cases) {
        const QRect& r = c.rect;
        const std::string what = std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                                 std::to_string(r.width()) + "x" + std::to_string(r.height());
        EXPECT_EQ(frame::RectInside(r, img), c.inside) << what;
        EXPECT_EQ(frame::RectContained(r, img), c.contained) << what;
        EXPECT_EQ(frame::RectUnclipped(r, img), c.unclipped) << what;
    }
}

// Stride × height bytes, times channels when planar: 32 × 3 = 96 interleaved and 96 × 3 = 288
// planar.
TEST(ImageBuf, BufferDataSizeCountsPlanesUnlessInterleaved)
{
    SxImageInfo info = quiltest::ImageInfo().stride(32).height(3).channels(3).packing(ePixel);
    EXPECT_EQ(BufferDataSize(info), 96u);
    info.packing = ePlanar;
    EXPECT_EQ(BufferDataSize(info), 288u);
    info.stride = 1 << 30; // beyond 32 bits in all
    info.height = 8;
    // 3 × 8 × 2^30 bytes is 24 GiB, so the product has to be formed in 64 bits.
    EXPECT_EQ(BufferDataSize(info), 3ull * 8 * (1ull << 30));
}

TEST(ImageBuf, PackedRowSizeRoundsUpToWholeBytes)
{
    // Bits per row are rounded up to whole bytes: 10 samples × 12 bits = 120 bits = 15 bytes, and
    // 11 × 12 = 132 bits = 16.5 bytes, so 17. Interleaved three channels count 30 samples for 45
    // bytes, while planar counts one plane's 15. Three 1-bit samples still take one byte.
    EXPECT_EQ(PackedRowSize(10, 2, 12, 1, ePixel), 15);
    EXPECT_EQ(PackedRowSize(11, 2, 12, 1, ePixel), 17); // 16.5 bytes
    EXPECT_EQ(PackedRowSize(10, 2, 12, 3, ePixel), 45);
    EXPECT_EQ(PackedRowSize(10, 2, 12, 3, ePlanar), 15);
    EXPECT_EQ(PackedRowSize(3, 1, 1, 1, ePixel), 1);
    EXPECT_EQ(PackedRowSize(10, 16, 12, 1, ePixel), 160); // other element sizes stay unpacked
}

TEST(ImageBuf, StreamedDescriptionKeepsEveryFieldButStride)
{
    // Every field is set, so a field the stream dropped or mixed up would show in the checks
    // below.
    const SxImageInfo in = quiltest::ImageInfo(640, 480, 3, eUInt16, 12)
                               .stride(1920)
                               .packing(ePlanar)
                               .channelLayout(2)
                               .bayerGrid(eGBRG)
                               .compression(eBitPackedRows)
                               .mosaicWidth(4)
                               .mosaicHeight(5);

    QByteArray bytes;
    {
        // The writer lives in its own scope, so it is gone before the size is checked.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << in;
    }
    // The 44 bytes hold the eleven fields read back below, and the stride is not among them.
    ASSERT_EQ(bytes.size(), 44);
    // Big-endian by default: width first, then height, then channels (no stride).
    EXPECT_EQ(QByteArray::fromRawData(bytes.constData(), 12).toHex(),
              QByteArray("00000280000001e000000003"));

    SxImageInfo out;
    // Presetting the stride to 99 shows that reading sets it to 0 rather than leaving it.
    out.stride = 99;
    QDataStream back(bytes);
    back >> out;
    EXPECT_EQ(out.width, 640);
    EXPECT_EQ(out.height, 480);
    EXPECT_EQ(out.stride, 0);
    EXPECT_EQ(out.channels, 3);
    EXPECT_EQ(out.colorBitDepth, 12);
    EXPECT_EQ(out.dataType, eUInt16);
    EXPECT_EQ(out.packing, ePlanar);
    EXPECT_EQ(out.channelLayout, 2);
    EXPECT_EQ(out.bayerGrid, eGBRG);
    EXPECT_EQ(out.compression, eBitPackedRows);
    EXPECT_EQ(out.mosaicWidth, 4);
    EXPECT_EQ(out.mosaicHeight, 5);
}
