/*
 * Exercises the buffer copy functions through GoogleTest cases built on TestImage. TestImage takes
 * width, height, channels, sample type, and optionally packing, stride and bit depth, and reads
 * and writes samples through set, at and samples. CopyBuffer is tested in three overloads. The
 * first copies a whole image into a whole image. The second places a source rectangle at a
 * destination point, with a flag that decides whether an overhanging placement is clipped or
 * refused. The third adds a mask the size of the destination. Bad arguments to the source,
 * rectangle, destination, placement and mask each give their own returned status.
 * AllocAndCopyBuffer, Crop and ShallowSubImage are checked for the description fields they carry
 * over, reset or share with their parent.
 */
#include "imageinfo.h"
#include "logcapture.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/copy.h"

using namespace zv;
using zvtest::FillCounting;
using zvtest::TestImage;

// The whole-image copy has two paths. With equal strides the buffer moves as one block, row
// padding included. With unequal strides only the sample bytes of each row move, and the
// destination padding keeps its old bytes.
TEST(CopyWhole, DifferentStridesCopyRowByRowAndLeavePaddingAlone)
{
    // The last argument is the stride: 128 bytes per row for 100 one-byte samples leaves 28
    // padding bytes at the end of each row.
    TestImage src(100, 10, 1, eUInt8, ePixel, 128);
    TestImage dst(100, 10, 1, eUInt8, ePixel, 100);
    TestImage wide(100, 10, 1, eUInt8, ePixel, 128);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x)
            src.set<std::uint8_t>(x, y, 0, std::uint8_t(x + y));
    for (int y = 0; y < 10; ++y)
        std::memset(src.buf.data + y * 128 + 100, 0x55, 28);
    // Prefilling with 0xAB makes any byte the later copies leave alone visible afterwards.
    std::memset(wide.buf.data, 0xAB, wide.buf.dataSize);

    EXPECT_EQ(CopyBuffer(src.buf, dst.buf), 0u);
    EXPECT_EQ(dst.samples<std::uint8_t>(), src.samples<std::uint8_t>());

    // Back into a 128-stride image: one block, padding included.
    EXPECT_EQ(CopyBuffer(src.buf, wide.buf), 0u);
    // Byte 100 is the first padding byte of row 0, so 0x55 there shows the padding moved with the
    // rows.
    EXPECT_EQ(wide.buf.data[100], 0x55);

    // A 100-stride source into a 128-stride destination: rows only.
    std::memset(wide.buf.data, 0xAB, wide.buf.dataSize);
    EXPECT_EQ(CopyBuffer(dst.buf, wide.buf), 0u);
    EXPECT_EQ(wide.samples<std::uint8_t>(), src.samples<std::uint8_t>());
    // Byte 100 of row 0 and byte 9 * 128 + 127 = 1279, the last of the buffer, still hold the
    // prefill, so the row path wrote neither padding nor past the last row.
    EXPECT_EQ(wide.buf.data[100], 0xAB);
    EXPECT_EQ(wide.buf.data[9 * 128 + 127], 0xAB);
}

// For 64-bit integer samples, strides 32 and 24 make the whole-image copy fail rather than go row
// by row, and exactly one critical line is logged. Three 8-byte samples need exactly 24 bytes.
// Equal strides of 32 succeed.
TEST(CopyWhole, WideIntegersNeedEqualStrides)
{
    TestImage a(3, 2, 1, eInt64, ePixel, 32);
    TestImage b(3, 2, 1, eInt64, ePixel, 24);
    TestImage c(3, 2, 1, eInt64, ePixel, 32);
    FillCounting<std::int64_t>(a);
    {
        // LogCapture collects messages for its own lifetime, which the inner block limits to the
        // failing call.
        quiltest::LogCapture log;
        EXPECT_EQ(CopyBuffer(a.buf, b.buf), eStatusFailed);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_EQ(log.lines()[0], QStringLiteral("ERROR | \"Failed to copy the image buffer.\""));
        EXPECT_EQ(log.types()[0], QtCriticalMsg);
    }
    EXPECT_EQ(CopyBuffer(a.buf, c.buf), 0u);
    EXPECT_EQ(c.samples<std::int64_t>(), a.samples<std::int64_t>());
}

// A missing buffer or an unknown data type is rejected with the source status. A missing,
// narrower, other-type, fewer-channel or other-packing destination is rejected with the
// destination status.
TEST(CopyWhole, ArgumentChecks)
{
    TestImage src(4, 3, 3, eUInt16);
    TestImage planar(4, 3, 3, eUInt16, ePlanar);
    TestImage narrow(3, 3, 3, eUInt16);
    TestImage bytes(4, 3, 3, eUInt8);
    TestImage mono(4, 3, 1, eUInt16);
    TestImage monoPlanar(4, 3, 1, eUInt16, ePlanar, 64);
    SxImageBuf none;
    // Copies src's description with only the data type replaced, so the type check alone rejects
    // it.
    const SxImageBuf unknown = quiltest::ImageInfo(src.buf).dataType(eUnknownDataType);

    EXPECT_EQ(CopyBuffer(none, src.buf), 0xA0004313u);
    EXPECT_EQ(CopyBuffer(unknown, src.buf), 0xA0004313u);
    EXPECT_EQ(CopyBuffer(src.buf, none), 0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, narrow.buf), 0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, bytes.buf), 0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, mono.buf), 0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, planar.buf), 0xA0004314u);

    // Packing is compared only above one channel.
    FillCounting<std::uint16_t>(mono);
    // One channel in pixel packing goes into one channel in planar packing with a 64-byte stride,
    // and the copy succeeds despite the differing packing.
    EXPECT_EQ(CopyBuffer(mono.buf, monoPlanar.buf), 0u);
    EXPECT_EQ(monoPlanar.samples<std::uint16_t>(), mono.samples<std::uint16_t>());
}

// An empty rectangle succeeds before any placement check. The second call puts a zero-width rect
// at (9, 9), outside the 4 x 4 destination, with refusal on, and still gets 0. The zero check
// below relies on TestImage starting with zeroed samples.
TEST(CopyRect, EmptyRectangleCopiesNothing)
{
    TestImage src(4, 4, 1, eUInt8);
    TestImage dst(4, 4, 1, eUInt8);
    FillCounting<std::uint8_t>(src);
    EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 0, 0), dst.buf, QPoint(0, 0), true), 0u);
    EXPECT_EQ(CopyBuffer(src.buf, QRect(2, 1, 0, 5), dst.buf, QPoint(9, 9), true), 0u);
    for (std::uint8_t v : dst.samples<std::uint8_t>())
        EXPECT_EQ(v, 0);
}

TEST(CopyRect, ClippedPlacementWritesOnlyTheOverlap)
{
    // A 10 x 10 source placed at (-3, 5) in an 8 x 8 destination: destination columns 0..6
    // of rows 5..7 receive source columns 3..9 of source rows 0..2.
    for (ExPixelPacking packing : {ePixel, ePlanar}) {
        // Both packings must clip the same way, so each runs the same checks under its own trace.
        SCOPED_TRACE(packing);
        const int channels = 2;
        TestImage src(10, 10, channels, eUInt16, packing);
        TestImage dst(8, 8, channels, eUInt16, packing);
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    src.set<std::uint16_t>(x, y, c, std::uint16_t(1000 * (c + 1) + 10 * y + x));

        // With the flag false, the overhanging placement is clipped to the overlap instead of
        // rejected.
        EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 10, 10), dst.buf, QPoint(-3, 5), false), 0u);
        for (int c = 0; c < channels; ++c)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const bool written = y >= 5 && x <= 6;
                    // Destination (x, y) takes source (x + 3, y - 5). Destination (0, 5) of
                    // channel 0 expects 1003, and column 6 is the last written because it maps to
                    // source column 9.
                    const int expected = written ? 1000 * (c + 1) + 10 * (y - 5) + (x + 3) : 0;
                    ASSERT_EQ(dst.at<std::uint16_t>(x, y, c), expected)
                        << "x " << x << " y " << y << " c " << c;
                }

        // The same placement with the flag true returns the placement status and is not clipped.
        EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 10, 10), dst.buf, QPoint(-3, 5), true),
                  0xA0004316u);
    }
}

// The rect (1, 2, 3, 2) lands with its top-left at (2, 3). Destination x 2..4, y 3..4 take source
// (x - 1, y - 1), so destination (4, 4) holds source (3, 3). The 40-byte destination stride
// exceeds the 18 bytes a row needs, so rows must be addressed by stride.
TEST(CopyRect, RectangleLandsAtThePoint)
{
    TestImage src(5, 4, 3, eUInt8, ePixel, 0);
    TestImage dst(6, 6, 3, eUInt8, ePixel, 40);
    FillCounting<std::uint8_t>(src);
    EXPECT_EQ(CopyBuffer(src.buf, QRect(1, 2, 3, 2), dst.buf, QPoint(2, 3), true), 0u);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            for (int c = 0; c < 3; ++c) {
                const bool inside = x >= 2 && x < 5 && y >= 3 && y < 5;
                const int expected = inside ? src.at<std::uint8_t>(x - 1, y - 1, c) : 0;
                ASSERT_EQ(dst.at<std::uint8_t>(x, y, c), expected) << x << "," << y << "," << c;
            }
}

// A rect wider than the source or with a negative left gets the rect status. A missing,
// two-channel, 16-bit or planar destination gets the destination status. A full-width rect moved
// one column right overhangs and is refused. Unlike the whole-image copy, the rect copy refuses
// 64-bit integers, while complex samples are copied.
TEST(CopyRect, ArgumentChecksAndUnsupportedTypes)
{
    TestImage src(4, 4, 3, eUInt8);
    TestImage dst(4, 4, 3, eUInt8);
    TestImage twoChannels(4, 4, 2, eUInt8);
    TestImage shorts(4, 4, 3, eUInt16);
    TestImage planar(4, 4, 3, eUInt8, ePlanar);
    SxImageBuf none;
    const QRect all(0, 0, 4, 4);
    const QPoint origin(0, 0);

    EXPECT_EQ(CopyBuffer(none, all, dst.buf, origin, true), 0xA0004313u);
    EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 5, 4), dst.buf, origin, true), 0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, QRect(-1, 0, 2, 2), dst.buf, origin, true), 0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, all, none, origin, true), 0xA0004315u);
    EXPECT_EQ(CopyBuffer(src.buf, all, twoChannels.buf, origin, true), 0xA0004315u);
    EXPECT_EQ(CopyBuffer(src.buf, all, shorts.buf, origin, true), 0xA0004315u);
    EXPECT_EQ(CopyBuffer(src.buf, all, planar.buf, origin, true), 0xA0004315u);
    EXPECT_EQ(CopyBuffer(src.buf, all, dst.buf, QPoint(1, 0), true), 0xA0004316u);

    for (ExImageDataType type : {eInt64, eUInt64}) {
        TestImage a(2, 2, 1, type);
        TestImage b(2, 2, 1, type);
        EXPECT_EQ(CopyBuffer(a.buf, QRect(0, 0, 2, 2), b.buf, origin, true), eStatusUnsupported);
    }
    TestImage complexSrc(2, 2, 1, eComplex);
    TestImage complexDst(2, 2, 1, eComplex);
    // One double in complex pixel (1, 1) gives the copy a value that the zeroed destination cannot
    // hold by chance.
    complexSrc.set<double>(1, 1, 0, 2.5);
    EXPECT_EQ(CopyBuffer(complexSrc.buf, QRect(0, 0, 2, 2), complexDst.buf, origin, true), 0u);
    EXPECT_EQ(complexDst.at<double>(1, 1, 0), 2.5);
}

// The mask is indexed in destination coordinates, any non-zero value (1 or 255) selects, and a
// selected pixel takes all four channels. With the rect placed at (1, 1), pixel (1, 1) takes
// source (0, 0) and pixel (3, 2) takes source (2, 1).
TEST(CopyMasked, SelectedPixelsTakeEveryChannel)
{
    TestImage src(3, 2, 4, eUInt8);
    TestImage dst(4, 3, 4, eUInt8);
    TestImage mask(4, 3, 1, eUInt8);
    FillCounting<std::uint8_t>(src);
    // Mask on the destination pixels (1, 1) and (3, 2).
    mask.set<std::uint8_t>(1, 1, 0, 1);
    mask.set<std::uint8_t>(3, 2, 0, 255);
    EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 3, 2), dst.buf, QPoint(1, 1), mask.buf, false), 0u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c) {
                const bool selected = (x == 1 && y == 1) || (x == 3 && y == 2);
                const int expected = selected ? src.at<std::uint8_t>(x - 1, y - 1, c) : 0;
                ASSERT_EQ(dst.at<std::uint8_t>(x, y, c), expected) << x << "," << y << "," << c;
            }
}

TEST(CopyMasked, FewerDestinationChannelsTakeTheLogicalOnes)
{
    // A 4-channel uint8 source into a 1-channel destination takes logical red, which lies at
    // memory position 2 of the source pixel.
    TestImage src(1, 1, 4, eUInt8);
    TestImage dst(1, 1, 1, eUInt8);
    TestImage mask(1, 1, 1, eUInt8);
    src.fill<std::uint8_t>({10, 20, 30, 40});
    mask.set<std::uint8_t>(0, 0, 0, 1);
    // The flag is true here, and the call still succeeds because the 1 x 1 rect fits the 1 x 1
    // destination.
    EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 1, 1), dst.buf, QPoint(0, 0), mask.buf, true), 0u);
    EXPECT_EQ(dst.at<std::uint8_t>(0, 0, 0), 30);
}

// Planar colour and float sources get the source status in the masked copy. A mask narrower than
// the 4 x 4 destination, one with 16-bit samples, or no mask at all gets a status of its own.
TEST(CopyMasked, ArgumentChecks)
{
    TestImage src(4, 4, 3, eUInt16);
    TestImage dst(4, 4, 3, eUInt16);
    TestImage mask(4, 4, 1, eUInt8);
    TestImage smallMask(3, 4, 1, eUInt8);
    TestImage shortMask(4, 4, 1, eUInt16);
    TestImage twoChannels(4, 4, 2, eUInt16);
    TestImage planarColour(4, 4, 3, eUInt16, ePlanar);
    TestImage floats(4, 4, 1, eFloat);
    const QRect all(0, 0, 4, 4);
    const QPoint origin(0, 0);
    SxImageBuf none;

    EXPECT_EQ(CopyBuffer(none, all, dst.buf, origin, mask.buf, false), 0xA0004313u);
    EXPECT_EQ(CopyBuffer(planarColour.buf, all, dst.buf, origin, mask.buf, false), 0xA0004313u);
    EXPECT_EQ(CopyBuffer(floats.buf, all, dst.buf, origin, mask.buf, false), 0xA0004313u);
    // (1, 1, 4, 4) reaches column and row 4 of a 4 x 4 source.
    EXPECT_EQ(CopyBuffer(src.buf, QRect(1, 1, 4, 4), dst.buf, origin, mask.buf, false),
              0xA0004314u);
    EXPECT_EQ(CopyBuffer(src.buf, all, twoChannels.buf, origin, mask.buf, false), 0xA0004315u);
    EXPECT_EQ(CopyBuffer(src.buf, all, dst.buf, QPoint(1, 0), mask.buf, false), 0xA0004316u);
    EXPECT_EQ(CopyBuffer(src.buf, all, dst.buf, origin, smallMask.buf, false), 0xA0004317u);
    EXPECT_EQ(CopyBuffer(src.buf, all, dst.buf, origin, shortMask.buf, false), 0xA0004317u);
    EXPECT_EQ(CopyBuffer(src.buf, all, dst.buf, origin, none, false), 0xA0004317u);
}

// The deep copy allocates new memory and repeats stride, bit depth, packing and the Bayer and
// mosaic fields. The byte comparison over dataSize also covers padding. An empty source gets
// eStatusFailed, not the source status of CopyBuffer.
TEST(AllocAndCopyBuffer, CopiesDescriptionAndPixels)
{
    TestImage src(5, 3, 3, eUInt16, ePlanar, 48, 12);
    FillCounting<std::uint16_t>(src);
    src.buf.bayerGrid = eGBRG;
    src.buf.channelLayout = 2;
    src.buf.mosaicWidth = 3;
    src.buf.mosaicHeight = 4;

    SxImageBuf dst;
    ASSERT_EQ(AllocAndCopyBuffer(src.buf, dst), 0u);
    EXPECT_NE(dst.data, src.buf.data);
    EXPECT_EQ(dst.stride, 48);
    EXPECT_EQ(dst.colorBitDepth, 12);
    EXPECT_EQ(dst.packing, ePlanar);
    EXPECT_EQ(dst.bayerGrid, eGBRG);
    EXPECT_EQ(dst.channelLayout, 2);
    EXPECT_EQ(dst.mosaicWidth, 3);
    EXPECT_EQ(dst.mosaicHeight, 4);
    EXPECT_EQ(std::memcmp(dst.data, src.buf.data, dst.dataSize), 0);
    // dst owns memory from AllocAndCopyBuffer, so it is released here explicitly.
    FreeBuffer(dst);

    SxImageBuf none;
    SxImageBuf out;
    EXPECT_EQ(AllocAndCopyBuffer(none, out), eStatusFailed);
}

TEST(Crop, ReplacesTheImageWithTheRectangle)
{
    TestImage img(6, 4, 1, eUInt16, ePixel, 0, 12);
    FillCounting<std::uint16_t>(img);
    img.buf.bayerGrid = eRGGB;
    img.buf.channelLayout = 3;
    const unsigned char* before = img.buf.data;

    // A crop to the full image keeps the same memory pointer and the grid.
    EXPECT_EQ(Crop(img.buf, QRect(0, 0, 6, 4)), 0u); // own size: nothing happens
    EXPECT_EQ(img.buf.data, before);
    EXPECT_EQ(img.buf.bayerGrid, eRGGB);

    EXPECT_EQ(Crop(img.buf, QRect(0, 0, 7, 4)), 0xA0004314u);
    SxImageBuf none;
    EXPECT_EQ(Crop(none, QRect(0, 0, 1, 1)), 0xA0004313u);

    // A real crop takes the rect's width and height and keeps bit depth 12. The layout becomes 1,
    // and the stride is pinned at 32 although three samples need only 6 bytes.
    ASSERT_EQ(Crop(img.buf, QRect(2, 1, 3, 2)), 0u);
    EXPECT_EQ(img.buf.width, 3);
    EXPECT_EQ(img.buf.height, 2);
    EXPECT_EQ(img.buf.stride, 32);
    EXPECT_EQ(img.buf.colorBitDepth, 12);
    EXPECT_EQ(img.buf.bayerGrid, eBayerNone); // a cropped raw image no longer carries its grid
    EXPECT_EQ(img.buf.channelLayout, 1);
    // Row 1 of the original held 7..12, row 2 13..18.
    EXPECT_EQ(img.samples<std::uint16_t>(), (std::vector<std::uint16_t>{9, 10, 11, 15, 16, 17}));
}

// The view shares the parent's memory and stride. Its data pointer moves 2 rows down and 1 pixel
// right, where a pixel is 2 channels x 2 bytes = 4 bytes. Planar colour and over-wide rects are
// refused. For complex samples the view's data stays at the parent's start while its width is
// already 2.
TEST(ShallowSubImage, DescribesTheRectangleInPlace)
{
    TestImage img(6, 4, 2, eUInt16);
    FillCounting<std::uint16_t>(img);
    SxImageBuf sub;
    ASSERT_EQ(ShallowSubImage(img.buf, QRect(1, 2, 3, 2), sub), 0u);
    EXPECT_EQ(sub.width, 3);
    EXPECT_EQ(sub.height, 2);
    EXPECT_EQ(sub.stride, img.buf.stride);
    EXPECT_EQ(sub.data, img.buf.data + 2 * img.buf.stride + 1 * 2 * 2);
    std::uint16_t v;
    std::memcpy(&v, sub.data, 2);
    EXPECT_EQ(v, img.at<std::uint16_t>(1, 2, 0));

    TestImage planar(4, 4, 3, eUInt8, ePlanar);
    EXPECT_EQ(ShallowSubImage(planar.buf, QRect(0, 0, 2, 2), sub), 0xA0004313u);
    EXPECT_EQ(ShallowSubImage(img.buf, QRect(0, 0, 7, 2), sub), 0xA0004314u);

    TestImage complexImg(4, 4, 1, eComplex);
    SxImageBuf complexSub;
    EXPECT_EQ(ShallowSubImage(complexImg.buf, QRect(1, 1, 2, 2), complexSub), eStatusUnsupported);
    EXPECT_EQ(complexSub.data, complexImg.buf.data); // written before the refusal
    EXPECT_EQ(complexSub.width, 2);
}

TEST(ShallowSubImage, CopyOfAViewAtTheBottomRightCornerStaysInsideItsParent)
{
    // The view's last row ends where its parent's memory ends; a copy of stride x height
    // bytes from the view's first sample would read past it (ASan).
    TestImage img(6, 4, 1, eUInt8, ePixel, 8);
    FillCounting<std::uint8_t>(img);
    SxImageBuf view;
    // The view starts at byte 2 x 8 + 2 = 18 of a 32-byte buffer. The copy below has the same
    // stride 8, so it takes the block path, where stride x height = 16 bytes from there would
    // reach byte 34.
    ASSERT_EQ(ShallowSubImage(img.buf, QRect(2, 2, 4, 2), view), 0u);
    TestImage copy(4, 2, 1, eUInt8, ePixel, 8);
    ASSERT_EQ(CopyBuffer(view, copy.buf), 0u);
    EXPECT_EQ(copy.samples<std::uint8_t>(),
              (std::vector<std::uint8_t>{15, 16, 17, 18, 21, 22, 23, 24}));

    SxImageBuf deep;
    ASSERT_EQ(AllocAndCopyBuffer(view, deep), 0u);
    // Row 1, column 3 of the deep copy is the parent's sample (5, 3), counted as 24.
    EXPECT_EQ(deep.data[deep.stride + 3], 24);
    FreeBuffer(deep);
}

TEST(CopyRect, RowCopiesBetweenAllocatorsWithoutCopyFunctionFail)
{
    // Memory of another allocator is only reached through the copy hook; without one every
    // row copy fails, and the operation says so instead of reporting success.
    TestImage src(4, 3, 1, eUInt8);
    TestImage dst(4, 3, 1, eUInt8, ePixel, 64);
    FillCounting<std::uint8_t>(src);
    // With allocator set, the rect copy returns eStatusFailed and the destination keeps its
    // zeroes.
    dst.buf.allocator = 0x1234;
    EXPECT_EQ(CopyBuffer(src.buf, QRect(0, 0, 4, 3), dst.buf, QPoint(0, 0), true), eStatusFailed);
    for (std::uint8_t v : dst.samples<std::uint8_t>())
        EXPECT_EQ(v, 0);

    quiltest::LogCapture log;
    // The whole-image copy fails the same way and logs one line.
    EXPECT_EQ(CopyBuffer(src.buf, dst.buf), eStatusFailed);
    EXPECT_EQ(log.lines().size(), 1);
    // Restores the field so dst is torn down with the value it had before.
    dst.buf.allocator = 0;
}
