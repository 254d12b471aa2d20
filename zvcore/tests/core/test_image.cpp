/*
 * Tests for CxImage and its buffer helpers, driven through real files, in-memory buffers and the
 * FreeImage library underneath. The ImageFile fixture gives each file test its own temporary
 * folder and can write palette files straight through FreeImage, as other programs would, so the
 * loader sees bitmaps it did not make itself. The tests check round trips of samples and
 * description fields, how 1- and 4-bit bitmaps are unpacked or refused, which buffers setImageBuf
 * refuses and what state that leaves, copies and metadata, stretch filters, format lookup by name
 * (also on eight threads at once) and how save failures are logged. Records filled by
 * getImageBufCopy or loadBufferFromFile are released with FreeBuffer, while views from getImageBuf
 * are not. LogCapture pins the exact log lines, so a change to any message text shows up here.
 */
#include "filesizelimit.h"
#include "imageinfo.h"
#include "logcapture.h"
#include "zvcore/tests/imagebuilder.h"

#include "zvcore/buffers/copy.h"
#include "zvcore/core/image/formatbyname.h"
#include "zvcore/core/image/image.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace zv;
using zvtest::FillCounting;
using zvtest::Samples;
using zvtest::TestImage;

namespace {

// Each test gets a fresh QTemporaryDir, and path() names files inside it, so files from one test
// never reach another. Tests that need no files are plain TEST(ImageBuffer, ...) cases.
class ImageFile : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return dir.filePath(name); }

    // A grey palette file of 1 or 4 bits per pixel as other programs write one; rows in the
    // bitmap's memory order, each given as its packed bytes.
    QString packedFile(const QString& name, int width, int bpp,
                       const std::vector<std::vector<std::uint8_t>>& rows) const
    {
        // The bitmap is rows.size() high, and each row's bytes are copied in whole. A caller must
        // give rows no longer than the scan-line pitch FreeImage allocates for this width and
        // depth.
        FIBITMAP* dib = FreeImage_Allocate(width, int(rows.size()), bpp);
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        // 2^bpp evenly spaced greys: with bpp 1 the divisor colours - 1 is 1, so the entries are 0
        // and 255; with bpp 4 the entries step by 255 / 15 = 17.
        const int colours = 1 << bpp;
        for (int i = 0; i < colours; ++i) {
            const BYTE grey = BYTE(i * 255 / (colours - 1));
            palette[i] = RGBQUAD{grey, grey, grey, 0};
        }
        // rows[y] goes to scan line y as FreeImage numbers them, which is why the helper's comment
        // speaks of the bitmap's memory order rather than top to bottom.
        for (size_t y = 0; y < rows.size(); ++y)
            std::memcpy(FreeImage_GetScanLine(dib, int(y)), rows[y].data(), rows[y].size());
        // FreeImage picks the writer from the file's extension, so the name given (.bmp or .png)
        // decides the file format.
        const QByteArray file = QFile::encodeName(path(name));
        const bool saved = FreeImage_Save(FreeImage_GetFIFFromFilename(file.constData()), dib,
                                          file.constData(), 0);
        FreeImage_Unload(dib);
        // An empty string tells the caller the write failed; every caller asserts that it is not
        // empty before loading.
        return saved ? path(name) : QString();
    }

    QTemporaryDir dir;
};

} // namespace

// A 7x5 RGB uint8 buffer written as TIFF must read back with every description field as listed and
// the same samples. The stride of 24 comes from 7 * 3 = 21 bytes rounded up to a multiple of four.
TEST_F(ImageFile, ColourTiffRoundTripKeepsDescriptionBytesAndRowOrder)
{
    TestImage src(7, 5, 3, eUInt8);
    FillCounting<std::uint8_t>(src);
    ASSERT_EQ(CxImage::saveBufferToFile(path("rgb.tif"), src.buf, {}), eStatusOk);

    SxImageBuf loaded;
    ASSERT_EQ(CxImage::loadBufferFromFile(path("rgb.tif"), loaded), eStatusOk);
    EXPECT_EQ(loaded.dataType, eUInt8);
    EXPECT_EQ(loaded.channels, 3);
    EXPECT_EQ(loaded.colorBitDepth, 8);
    EXPECT_EQ(loaded.channelLayout, 1);
    EXPECT_EQ(loaded.packing, ePixel);
    EXPECT_EQ(loaded.bayerGrid, eBayerNone);
    EXPECT_EQ(loaded.width, 7);
    EXPECT_EQ(loaded.height, 5);
    EXPECT_EQ(loaded.stride, 24); // 21 bytes, rounded up to four
    EXPECT_EQ(Samples<std::uint8_t>(loaded), src.samples<std::uint8_t>());
    FreeBuffer(loaded);
}

// For integer types the expected depth is the number of bits the largest sample needs: 4095 needs
// 12, a largest value of 1 needs 1, 65535 needs 16 and 200 needs 8. Float cases expect 32 whatever
// the values.
TEST_F(ImageFile, SamplesAndDepthSurviveTiffRoundTrips)
{
    struct Case {
        ExImageDataType type;
        int channels;
        std::vector<double> samples; // cycled over the image
        int expectedDepth;
    };
    const Case cases[] = {
        {eFloat, 1, {-1.5, 0.25, 3e7}, 32}, {eFloat, 3, {1.0, -2.0, 0.5, 7.25}, 32},
        {eUInt16, 1, {0, 4095, 17}, 12},    {eUInt16, 1, {0, 1, 1}, 1},
        {eUInt16, 3, {65535, 3, 9}, 16},    {eUInt8, 1, {0, 200, 1}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channels " << c.channels);
        TestImage src(5, 3, c.channels, c.type);
        // Samples in the whole 5x3 image, for example 45 with three channels. Each is taken from
        // the case's list in turn.
        const int n = 5 * 3 * c.channels;
        std::vector<double> values;
        // i % size cycles the list: with three entries, sample 4 takes entry 1.
        for (int i = 0; i < n; ++i)
            values.push_back(c.samples[size_t(i) % c.samples.size()]);
        if (c.type == eFloat)
            src.fill(std::vector<float>(values.begin(), values.end()));
        else if (c.type == eUInt16)
            src.fill(std::vector<std::uint16_t>(values.begin(), values.end()));
        else
            src.fill(std::vector<std::uint8_t>(values.begin(), values.end()));

        ASSERT_EQ(CxImage::saveBufferToFile(path("t.tif"), src.buf, {}), eStatusOk);
        CxImage image;
        ASSERT_EQ(image.load(path("t.tif")), eStatusOk);
        SxImageBuf copy;
        ASSERT_EQ(image.getImageBufCopy(copy), eStatusOk);
        EXPECT_EQ(copy.dataType, c.type);
        EXPECT_EQ(copy.channels, c.channels);
        EXPECT_EQ(copy.colorBitDepth, c.expectedDepth);
        EXPECT_EQ(copy.channelLayout, c.type == eFloat ? 0 : 1);
        // Only the payload of each row is compared, never the padding after it. bytes / 3 is one
        // row, since the image is three rows high; with uint16 and three channels that is 45 * 2 /
        // 3 = 30 bytes.
        const std::uint64_t bytes = std::uint64_t(n) * GetImageTypeSize(c.type);
        std::vector<unsigned char> got, want;
        for (int y = 0; y < 3; ++y) {
            got.insert(got.end(), copy.data + y * copy.stride,
                       copy.data + y * copy.stride + bytes / 3);
            want.insert(want.end(), src.buf.data + y * src.buf.stride,
                        src.buf.data + y * src.buf.stride + bytes / 3);
        }
        EXPECT_EQ(got, want);
        FreeBuffer(copy);
    }
}

// The second byte of each row holds only three pixels; its low five bits lie past the width and
// must not show up in the samples.
TEST_F(ImageFile, OneBitBitmapUnpacksMostSignificantBitFirst)
{
    // Bytes 1011 0001, 111 and 01, 0010 0 of two rows of 11 pixels.
    const std::vector<std::vector<std::uint8_t>> rows = {{0xB1, 0xE0}, {0x40, 0x20}};
    // Row 0 is the top 8 bits of 0xB1 (1011 0001) followed by the top 3 of 0xE0 (111). Row 1 is
    // 0x40 (0100 0000) followed by the top 3 of 0x20 (001).
    const std::vector<std::uint8_t> row0 = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<std::uint8_t> row1 = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::vector<std::uint8_t> want = row0;
    want.insert(want.end(), row1.begin(), row1.end());

    // BMP and PNG writers store the same packed rows differently on disk, so both readers are
    // checked against the same unpacked samples.
    for (const char* name : {"bits.bmp", "bits.png"}) {
        SCOPED_TRACE(name);
        const QString file = packedFile(QLatin1String(name), 11, 1, rows);
        ASSERT_FALSE(file.isEmpty());
        CxImage image;
        ASSERT_EQ(image.load(file), eStatusOk);
        SxImageInfo info;
        ASSERT_EQ(image.getImageInfo(info), eStatusOk);
        EXPECT_EQ(info.width, 11);
        EXPECT_EQ(info.stride, 4); // 11 bits in one 32-bit word
        EXPECT_EQ(info.colorBitDepth, 1);

        SxImageBuf copy;
        // The copy must overwrite this field with eNoCompression, as checked below, rather than
        // keep what the caller left in the record.
        copy.compression = eBitPackedRows; // a left-over field of the caller's record
        ASSERT_EQ(image.getImageBufCopy(copy), eStatusOk);
        EXPECT_EQ(copy.dataType, eUInt8);
        EXPECT_EQ(copy.channels, 1);
        EXPECT_EQ(copy.colorBitDepth, 1);
        EXPECT_EQ(copy.compression, eNoCompression);
        EXPECT_EQ(Samples<std::uint8_t>(copy), want);
        FreeBuffer(copy);

        // Saved again as a one-bit file, it loads as uint8 of depth 1 with the same samples.
        ASSERT_EQ(image.save(path("again.png"), {}), eStatusOk);
        // Saving the loaded one-bit image must write a one-bit file again, so the depth read back
        // is 1, not 8.
        SxImageBuf loaded;
        ASSERT_EQ(CxImage::loadBufferFromFile(path("again.png"), loaded), eStatusOk);
        EXPECT_EQ(loaded.colorBitDepth, 1);
        EXPECT_EQ(Samples<std::uint8_t>(loaded), want);
        FreeBuffer(loaded);
    }
}

// 100 one-bit pixels fill 13 bytes per row, rounded up to a pitch of 16. The bytes 0x5A + 7i + y
// wrap within uint8 and differ from row to row, so a mix-up of rows would show.
TEST_F(ImageFile, CopyOfOneBitImageKeepsItsBits)
{
    std::vector<std::vector<std::uint8_t>> rows(3);
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 13; ++i)
            rows[size_t(y)].push_back(std::uint8_t(0x5A + 7 * i + y));
    const QString file = packedFile(QStringLiteral("bits.bmp"), 100, 1, rows);
    ASSERT_FALSE(file.isEmpty());
    const CxImage image(file);
    ASSERT_FALSE(image.isNull());

    // Rebuilding from a byte view would read 100 bytes from rows of 16.
    quiltest::LogCapture log;
    // The copy constructor must not log anything, which it would if it went through a byte view,
    // and the copy's samples must match the original's.
    const CxImage copy(image);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    SxImageBuf a, b;
    ASSERT_EQ(image.getImageBufCopy(a), eStatusOk);
    ASSERT_EQ(copy.getImageBufCopy(b), eStatusOk);
    EXPECT_EQ(b.colorBitDepth, 1);
    EXPECT_EQ(Samples<std::uint8_t>(b), Samples<std::uint8_t>(a));
    FreeBuffer(a);
    FreeBuffer(b);
}

// 13 one-bit pixels take 2 bytes (pitch 4), and 13 four-bit pixels take 7 bytes (pitch 8).
// getImageBuf refuses a view for both and logs the getImageInfo failure; only the one-bit copy
// succeeds.
TEST_F(ImageFile, PackedPixelFilesHaveNoByteView)
{
    // Rows of 13 pixels: 2 bytes of 1-bit pixels in a pitch of 4, 7 bytes of 4-bit pixels in
    // a pitch of 8. A view of 13 bytes per row would reach past the rows.
    const struct {
        int bpp;
        int stride;
        unsigned int copyStatus;
    } cases[] = {{1, 4, eStatusOk}, {4, 8, eStatusFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        // Every byte of each pitch, padding included, is set to 0xA5, so the packed data are not
        // all zero.
        const std::vector<std::vector<std::uint8_t>> rows(
            3, std::vector<std::uint8_t>(size_t(c.stride), 0xA5));
        const QString file = packedFile(QStringLiteral("packed.bmp"), 13, c.bpp, rows);
        ASSERT_FALSE(file.isEmpty());
        CxImage image;
        ASSERT_EQ(image.load(file), eStatusOk);
        SxImageInfo info;
        ASSERT_EQ(image.getImageInfo(info), eStatusOk);
        EXPECT_EQ(info.width, 13);
        EXPECT_EQ(info.stride, c.stride);
        EXPECT_EQ(info.colorBitDepth, c.bpp);

        quiltest::LogCapture log;
        SxImageBuf view;
        EXPECT_EQ(image.getImageBuf(view), eStatusFailed);
        EXPECT_EQ(view.data, nullptr);
        EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                                   "\"Function ImageIOFreeImage::getImageInfo() failed. Code "
                                   "0xa000430c\"")});

        // One-bit files unpack into bytes; 4-bit ones are refused whole.
        SxImageBuf copy;
        EXPECT_EQ(image.getImageBufCopy(copy), c.copyStatus);
        // Data is set exactly when the copy succeeded; a refused copy leaves the pointer null.
        EXPECT_EQ(copy.data != nullptr, c.copyStatus == eStatusOk);
        if (copy.data != nullptr) {
            EXPECT_EQ(copy.width, 13);
            // Unpacked, each pixel takes a whole byte, so a row needs at least 13 bytes.
            EXPECT_GE(copy.stride, 13);
        }
        FreeBuffer(copy);
    }
}

// The buffer claims depth 4 while its samples sit in whole bytes. The values i % 16 run from 0 to
// 15, so they fit the claimed depth and must survive the TIFF round trip unchanged, loading back
// as depth 8.
TEST_F(ImageFile, EightBitBufferOfLowDepthGetsWholeBytes)
{
    // Channels x depth bits per pixel would be a 4- or 12-bit bitmap with rows shorter than
    // the buffer's.
    for (int channels : {1, 3}) {
        SCOPED_TRACE(channels);
        TestImage src(33, 4, channels, eUInt8, ePixel, 0, 4);
        std::vector<std::uint8_t> v(size_t(33) * 4 * channels);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = std::uint8_t(i % 16);
        src.fill(v);

        CxImage image(src.buf);
        ASSERT_FALSE(image.isNull());
        SxImageInfo info;
        ASSERT_EQ(image.getImageInfo(info), eStatusOk);
        EXPECT_EQ(info.colorBitDepth, 4);
        EXPECT_EQ(info.channels, channels);
        // The stride counts a whole byte per sample, 33 or 99 bytes, not the 17 or 50 bytes that
        // packed 4-bit samples would take.
        EXPECT_GE(info.stride, 33 * channels);

        ASSERT_EQ(image.save(path("low.tif"), {}), eStatusOk);
        SxImageBuf loaded;
        ASSERT_EQ(CxImage::loadBufferFromFile(path("low.tif"), loaded), eStatusOk);
        EXPECT_EQ(loaded.colorBitDepth, 8);
        EXPECT_EQ(Samples<std::uint8_t>(loaded), v);
        FreeBuffer(loaded);
    }
}

// When the copy into a bitmap fails, the status is eStatusFailed and the image keeps a bitmap;
// when no bitmap type fits, the status is eStatusUnsupported and the image stays null. Either way
// the last log line is critical.
TEST(ImageBuffer, BuffersWithoutMatchingBitmapAreRefused)
{
    struct Case {
        ExImageDataType type;
        int channels;
        ExPixelPacking packing;
        unsigned int status;
        QString line;
    };
    const QString copyFailed =
        QStringLiteral("\"Function zv::CopyBuffer() failed. Code 0xa0004314\"");
    const QString unsupported = QStringLiteral("Unsupported image format.");
    const Case cases[] = {
        {eInt16, 3, ePixel, eStatusFailed, copyFailed}, // RGB16 bitmaps are unsigned
        {eInt8, 1, ePixel, eStatusFailed, copyFailed},
        {eUInt8, 2, ePixel, eStatusFailed, copyFailed}, // a 16-bit bitmap reads as 1 channel
        {eInt64, 1, ePixel, eStatusUnsupported, unsupported},
        {eDouble, 3, ePixel, eStatusUnsupported, unsupported},
        {eUInt8, 3, ePlanar, eStatusUnsupported, unsupported}, // a bitmap holds no planes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channels " << c.channels);
        TestImage src(6, 4, c.channels, c.type, c.packing);
        CxImage image;
        quiltest::LogCapture log;
        EXPECT_EQ(image.setImageBuf(src.buf), c.status);
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_EQ(log.lines().last(), c.line);
        EXPECT_EQ(log.types().last(), QtCriticalMsg);
        EXPECT_EQ(image.isNull(), c.status == eStatusUnsupported);
    }
}

// The view of an image built from a description must have whole bytes per sample, so CopyBuffer
// can write the full 13 bytes per channel into each row. The copy read back must then equal the
// source.
TEST(ImageBuffer, SubByteDescriptionsGetWholeByteBitmaps)
{
    // Packed into 1, 4 or 12 bits per pixel the rows would be shorter than the view says,
    // and a copy into it would run past them.
    const struct {
        int channels;
        int depth;
    } cases[] = {{1, 1}, {1, 4}, {3, 4}, {4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.channels << " depth " << c.depth);
        const SxImageInfo info = quiltest::ImageInfo(13, 3, c.channels, eUInt8, c.depth);
        const CxImage image(info);
        ASSERT_FALSE(image.isNull());
        SxImageBuf view;
        ASSERT_EQ(image.getImageBuf(view), eStatusOk);
        EXPECT_EQ(view.channels, c.channels);
        EXPECT_EQ(view.colorBitDepth, c.depth);
        EXPECT_GE(view.stride, 13 * c.channels);

        TestImage src(13, 3, c.channels, eUInt8);
        FillCounting<std::uint8_t>(src);
        ASSERT_EQ(CopyBuffer(src.buf, QRect(0, 0, 13, 3), view, QPoint(0, 0), true), eStatusOk);
        SxImageBuf copy;
        ASSERT_EQ(image.getImageBufCopy(copy), eStatusOk);
        EXPECT_EQ(Samples<std::uint8_t>(copy), src.samples<std::uint8_t>());
        FreeBuffer(copy);
    }
}

// setImageBuf returns the code without logging and leaves the grey 4x3 image untouched. The
// constructor given the same record produces a null image and logs that code once, naming
// setImageBuf.
TEST(ImageBuffer, UnknownPackingIsRefusedBeforeAnyCopy)
{
    // Interleaved memory under a packing the copy does not know, with rows as long as the
    // bitmap's: it would be read as three planes of that size.
    TestImage src(4, 2, 3, eUInt8, ePixel, 12);
    FillCounting<std::uint8_t>(src);
    TestImage grey(4, 3, 1, eUInt8);
    FillCounting<std::uint8_t>(grey, 50);
    CxImage image(grey.buf);
    const SxImageBuf odd = quiltest::ImageInfo(src.buf).packing(ExPixelPacking(2));
    quiltest::LogCapture log;
    EXPECT_EQ(image.setImageBuf(odd), 0xA0004313u);
    EXPECT_TRUE(log.lines().isEmpty());

    // The image is as it was.
    SxImageBuf view;
    ASSERT_EQ(image.getImageBuf(view), eStatusOk);
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.packing, ePixel);
    EXPECT_EQ(Samples<std::uint8_t>(view), grey.samples<std::uint8_t>());
    const CxImage made(odd);
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral(
                               "\"Function CxImage::setImageBuf() failed. Code 0xa0004313\"")});
}

// A refused planar buffer must leave the earlier 12-bit uint16 content, its depth and its packing
// as they were.
TEST(ImageBuffer, UnsupportedBufferLeavesImageAsItWas)
{
    TestImage first(4, 3, 1, eUInt16);
    first.fill<std::uint16_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    first.buf.colorBitDepth = 12;
    CxImage image(first.buf);
    TestImage planar(4, 3, 3, eUInt8, ePlanar);
    EXPECT_EQ(image.setImageBuf(planar.buf), eStatusUnsupported);

    SxImageBuf view;
    ASSERT_EQ(image.getImageBuf(view), eStatusOk);
    EXPECT_EQ(view.dataType, eUInt16);
    EXPECT_EQ(view.colorBitDepth, 12);
    EXPECT_EQ(view.packing, ePixel);
    EXPECT_EQ(Samples<std::uint16_t>(view), first.samples<std::uint16_t>());
}

// 5 pixels * 3 channels = 15 bytes, rounded up to a stride of 16. Channel layout and Bayer grid
// are kept from the description.
TEST(ImageBuffer, DescriptionConstructorMakesEmptyBitmapOfTheShape)
{
    SxImageInfo info = quiltest::ImageInfo(5, 2, 3, eUInt8, 8).channelLayout(0).bayerGrid(eRGGB);
    const CxImage image(info);
    EXPECT_EQ(image.width(), 5);
    EXPECT_EQ(image.height(), 2);
    SxImageInfo got;
    ASSERT_EQ(image.getImageInfo(got), eStatusOk);
    EXPECT_EQ(got.channels, 3);
    EXPECT_EQ(got.stride, 16);
    EXPECT_EQ(got.channelLayout, 0);
    EXPECT_EQ(got.bayerGrid, eRGGB);

    info.dataType = eUInt64;
    quiltest::LogCapture log;
    const CxImage none(info);
    EXPECT_TRUE(none.isNull());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Unsupported image format.")});

    // Sizes the library would take as huge unsigned numbers, and 8-bit images of no bits.
    const QString refused = QStringLiteral("\"Function FreeImage_AllocateT() failed.\"");
    info.dataType = eUInt8;
    info.width = -5;
    EXPECT_TRUE(CxImage(info).isNull());
    EXPECT_EQ(log.lines().last(), refused);
    info.width = 5;
    info.colorBitDepth = 0;
    EXPECT_TRUE(CxImage(info).isNull());
    // One line comes from the eUInt64 refusal and one each from the two refused sizes, so each
    // refusal adds exactly one line.
    EXPECT_EQ(log.lines().size(), 3);
    EXPECT_EQ(log.lines().last(), refused);
}

// With no bitmap, getImageInfo reports eStatusNotFound with an ERROR line. getImageBufCopy then
// fails without touching data, and its last line names CxImage::getImageBuf.
TEST(ImageBuffer, EmptyImageReportsMissingBitmap)
{
    const CxImage image;
    quiltest::LogCapture log;
    SxImageInfo info;
    EXPECT_EQ(image.getImageInfo(info), eStatusNotFound);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("ERROR | \"FIBITMAP is nullptr.\"")});

    SxImageBuf buf;
    EXPECT_EQ(image.getImageBufCopy(buf), eStatusFailed);
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(log.lines().last(),
              QStringLiteral("\"Function CxImage::getImageBuf() failed. Code 0xa0000000\""));
}

// Copying an empty image logs the getImageInfo failure and then, on the very next line, the
// unsupported-format message, since indexOf searching from that line must land on the line just
// after it.
TEST(ImageBuffer, CopyOfEmptyImageLogsAndStaysEmpty)
{
    const CxImage empty;
    quiltest::LogCapture log;
    const CxImage copy(empty);
    EXPECT_TRUE(copy.isNull());
    const QStringList lines = log.lines();
    const int view = lines.indexOf(
        QStringLiteral("\"Function ImageIOFreeImage::getImageInfo() failed. Code 0xa000000d\""));
    ASSERT_GE(view, 0);
    EXPECT_EQ(lines.indexOf(QStringLiteral("Unsupported image format."), view), view + 1);
}

// The cloned and assigned images must both carry the pixels, depth 11, the Bayer grid, the
// timestamp and the comment tag. clone() hands back an image the caller owns, held here in a
// unique_ptr.
TEST(ImageBuffer, CopiesCarryPixelsFieldsTimestampAndTags)
{
    TestImage src(6, 3, 1, eUInt16);
    FillCounting<std::uint16_t>(src, 1000);
    src.buf.colorBitDepth = 11;
    src.buf.bayerGrid = eGBRG;
    CxImage image(src.buf);
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 5, 9));
    image.setTimestamp(when);
    fipTag tag;
    ASSERT_TRUE(tag.setKeyValue("Comment", "hello"));
    ASSERT_EQ(image.setMetadata(FIMD_COMMENTS, QStringLiteral("Comment"), tag), eStatusOk);

    const std::unique_ptr<CxImage> clone(image.clone());
    CxImage assigned;
    assigned = image;
    for (const CxImage* c : {clone.get(), &assigned}) {
        EXPECT_EQ(c->timestamp(), when);
        SxImageBuf view;
        ASSERT_EQ(c->getImageBuf(view), eStatusOk);
        EXPECT_EQ(view.colorBitDepth, 11);
        EXPECT_EQ(view.bayerGrid, eGBRG);
        EXPECT_EQ(Samples<std::uint16_t>(view), src.samples<std::uint16_t>());
        fipTag found;
        ASSERT_EQ(c->getMetadata(FIMD_COMMENTS, QStringLiteral("Comment"), found), eStatusOk);
        EXPECT_STREQ(static_cast<const char*>(found.getValue()), "hello");
    }
}

// Tags are kept per image: a lookup of a key not set, or on the other image, fails until
// copyMetadataFromImage brings them over. Copying from an empty image fails.
TEST(ImageBuffer, MetadataTagsAreStoredFoundCountedAndCopied)
{
    TestImage src(2, 2, 1, eUInt8);
    CxImage a(src.buf);
    CxImage b(src.buf);
    fipTag tag;
    ASSERT_TRUE(tag.setKeyValue("HM_DATA", "<x/>"));
    EXPECT_EQ(a.getMetadataCount(FIMD_COMMENTS), 0u);
    ASSERT_EQ(a.setMetadata(FIMD_COMMENTS, QStringLiteral("HM_DATA"), tag), eStatusOk);
    EXPECT_EQ(a.getMetadataCount(FIMD_COMMENTS), 1u);

    fipTag found;
    EXPECT_EQ(a.getMetadata(FIMD_COMMENTS, QStringLiteral("Comment"), found), eStatusFailed);
    EXPECT_EQ(b.getMetadata(FIMD_COMMENTS, QStringLiteral("HM_DATA"), found), eStatusFailed);
    EXPECT_EQ(b.copyMetadataFromImage(a), eStatusOk);
    ASSERT_EQ(b.getMetadata(FIMD_COMMENTS, QStringLiteral("HM_DATA"), found), eStatusOk);
    EXPECT_STREQ(static_cast<const char*>(found.getValue()), "<x/>");

    EXPECT_EQ(b.copyMetadataFromImage(CxImage()), eStatusFailed);
}

// Methods 0, 1 and 2 choose bilinear, bicubic and Lanczos3; 3 and any other value, such as 7 or
// -1, choose box. A zero width or an empty image makes stretch fail.
TEST(ImageBuffer, StretchChoosesTheFilterByMethod)
{
    // A row with an edge: every filter answers differently.
    TestImage src(9, 1, 1, eUInt8);
    src.fill<std::uint8_t>({0, 0, 10, 200, 250, 30, 0, 90, 255});
    const struct {
        int method;
        FREE_IMAGE_FILTER filter;
    } cases[] = {{0, FILTER_BILINEAR}, {1, FILTER_BICUBIC}, {2, FILTER_LANCZOS3},
                 {3, FILTER_BOX},      {7, FILTER_BOX},     {-1, FILTER_BOX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        CxImage image(src.buf);
        ASSERT_EQ(image.stretch(4, 1, c.method), eStatusOk);

        // The expected row comes straight from FreeImage_Rescale on an 8-bit bitmap holding the
        // same nine bytes. The first four bytes of each result are compared.
        FIBITMAP* dib = FreeImage_Allocate(9, 1, 8);
        std::memcpy(FreeImage_GetScanLine(dib, 0), src.buf.data, 9);
        FIBITMAP* expected = FreeImage_Rescale(dib, 4, 1, c.filter);
        SxImageBuf view;
        ASSERT_EQ(image.getImageBuf(view), eStatusOk);
        EXPECT_EQ(std::memcmp(view.data, FreeImage_GetScanLine(expected, 0), 4), 0);
        FreeImage_Unload(expected);
        FreeImage_Unload(dib);
    }
    CxImage image(src.buf);
    EXPECT_EQ(image.stretch(0, 1, 0), eStatusFailed);
    EXPECT_EQ(CxImage().stretch(4, 1, 0), eStatusFailed);
}

// cleanUpQImage accepts nullptr, and for a real image it must delete what it is given.
TEST(ImageBuffer, CleanUpQImageDeletesTheImage)
{
    CxImage::cleanUpQImage(nullptr);
    TestImage src(3, 3, 1, eUInt8);
    CxImage::cleanUpQImage(new CxImage(src.buf)); // the leak check sees a missing delete
}

// A PNG file under a .tif name still loads as PNG, so the content decides the decoder before the
// name does.
TEST_F(ImageFile, ContentChoosesTheDecoder)
{
    TestImage src(4, 2, 3, eUInt8);
    FillCounting<std::uint8_t>(src);
    ASSERT_EQ(CxImage::saveBufferToFile(path("png.png"), src.buf, {}), eStatusOk);
    ASSERT_TRUE(QFile::rename(path("png.png"), path("png named.tif")));
    CxImage image;
    ASSERT_EQ(image.load(path("png named.tif")), eStatusOk);
    SxImageBuf view;
    ASSERT_EQ(image.getImageBuf(view), eStatusOk);
    EXPECT_EQ(Samples<std::uint8_t>(view), src.samples<std::uint8_t>());

    // Unknown content under an unknown name is refused silently; under the name of an
    // accepted format that format's decoder refuses it (as it does a missing file), and the
    // log says why, naming the file.
    QFile junk(path("junk.tif"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300, 'x'));
    junk.close();
    ASSERT_TRUE(QFile::copy(path("junk.tif"), path("junk.xyz")));
    quiltest::LogCapture log;
    EXPECT_EQ(image.load(path("junk.xyz")), eStatusUnsupported);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(image.load(path("junk.tif")), eStatusFailed);
    EXPECT_EQ(image.load(path("missing.png")), eStatusFailed);
    const QString failed = QStringLiteral("\"Function fipImage::load() failed.\"");
    const QStringList lines = log.lines();
    // Two lines per failed load: an ERROR line naming the file, then the fipImage::load failure.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR | \"%1: ").arg(path("junk.tif"))))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("ERROR | \"%1: ").arg(path("missing.png"))))
        << lines[2].toStdString();
    EXPECT_EQ(lines[1], failed);
    EXPECT_EQ(lines[3], failed);
    EXPECT_FALSE(image.isNull()); // still the image loaded before
}

// Names that end in every way a name may.
const char* const kFormatNames[] = {
    "a.png",        "A.PNG",           "b.JpEg",    "c.jpg",  "d.tif",        "e.tiff",
    "f.bmp",        "g.exr",           "h.j2k",     "i.webp", "noextension",  "TIFF",
    "dir.png/file", "/tmp/x.v2/y.bmp", "trailing.", ".png",   "two.dots.JPG", "x.unknownformat",
    "x.TiFf",       "x.\xc3\xa4png",   "x.pn",      "x.pngx", "x.jpe",        "x.,"};

// The lookup by name answers as FreeImage's own does.
TEST(ImageFormat, NameGivesTheFormatFreeImageWould)
{
    // Every name in the list, including odd cases such as a dot inside a folder name, a trailing
    // dot and non-ASCII bytes, must give the same format as FreeImage's own lookup. A null name
    // must give FIF_UNKNOWN.
    for (const char* name : kFormatNames)
        EXPECT_EQ(FormatFromFileName(name), FreeImage_GetFIFFromFilename(name)) << name;
    EXPECT_EQ(FormatFromFileName(nullptr), FIF_UNKNOWN);
}

// Loads that fall back on the name, saves and other lookups choose formats by name on many
// threads at once.
TEST_F(ImageFile, FormatsChosenByNameOnManyThreadsAtOnce)
{
    // The expected formats are worked out once, before any thread starts, so the threads only read
    // this vector.
    std::vector<FREE_IMAGE_FORMAT> expected;
    for (const char* name : kFormatNames)
        expected.push_back(FreeImage_GetFIFFromFilename(name));
    const char* suffixes[] = {"png", "tif", "bmp", "jpg"};
    const QByteArray junk(300, 'x');
    for (const char* suffix : suffixes) {
        QFile file(path(QStringLiteral("junk.") + QLatin1String(suffix)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(junk), junk.size());
    }
    // The first bytes of each format's files.
    const QByteArray magic[] = {QByteArray("\x89PNG"), QByteArray("II*\0", 4), QByteArray("BM"),
                                QByteArray("\xff\xd8\xff")};
    TestImage src(8, 4, 3, eUInt8);
    FillCounting<std::uint8_t>(src);

    const quiltest::LogCapture log;
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    constexpr int kSaveEvery = 10;
    // Threads count mismatches here instead of calling EXPECT macros, and the atomic keeps their
    // concurrent increments exact.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread saves from its own CxImage; only src.buf is shared, and it is only read.
            CxImage picture(src.buf);
            for (int round = 0; round < kRounds; ++round) {
                // The offset t starts each thread at a different name, so different names are
                // looked up at the same moment.
                for (std::size_t i = 0; i < expected.size(); ++i)
                    if (FormatFromFileName(kFormatNames[(i + std::size_t(t)) % expected.size()]) !=
                        expected[(i + std::size_t(t)) % expected.size()])
                        ++wrong;
                // k cycles through the four suffixes, shifted by the thread: t = 3, round 2 gives
                // k = 1, the TIFF file.
                const int k = (t + round) % 4;
                CxImage image;
                if (image.load(path(QStringLiteral("junk.") + QLatin1String(suffixes[k]))) !=
                    eStatusFailed)
                    ++wrong;
                // A save in every tenth round, with 500 rounds, gives each thread 50 saves.
                if (round % kSaveEvery != 0)
                    continue;
                const QString saved =
                    path(QStringLiteral("%1-%2.%3").arg(t).arg(round).arg(suffixes[k]));
                QFile file(saved);
                // The file is opened only if the save succeeded, and its first bytes must match
                // the magic of format k, proving the writer was chosen by name.
                if (picture.save(saved, {}) != eStatusOk || !file.open(QIODevice::ReadOnly) ||
                    !file.read(4).startsWith(magic[k]))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads * 500 rounds = 4000 junk loads, and each must leave exactly one fipImage::load
    // failure line.
    EXPECT_EQ(wrong, 0);
    // Each junk file is refused by its own format's decoder: the header check fails.
    EXPECT_EQ(log.lines().count(QStringLiteral("\"Function fipImage::load() failed.\"")),
              kThreads * kRounds);
}

TEST_F(ImageFile, NonAsciiPathsReachTheLibrary)
{
    TestImage src(3, 2, 1, eUInt8);
    FillCounting<std::uint8_t>(src);
    // Umlauts and a CJK character check that the path reaches FreeImage in a form it can open,
    // both for saving and for loading.
    const QString name = path(QStringLiteral("Bild \u00e4\u00f6\u00fc \u6f22.png"));
    ASSERT_EQ(CxImage::saveBufferToFile(name, src.buf, {}), eStatusOk);
    EXPECT_TRUE(QFile::exists(name));
    const CxImage image(name);
    EXPECT_EQ(image.width(), 3);
}

// A signed 16-bit TIFF saves, but neither load path accepts it. loadBufferFromFile leaves data
// null, and the last line names CxImage::load.
TEST_F(ImageFile, SignedSixteenBitFileFailsToLoad)
{
    TestImage src(4, 2, 1, eInt16);
    src.fill<std::int16_t>({-5, 3, 0, 100, -32768, 7, 8, 9});
    ASSERT_EQ(CxImage::saveBufferToFile(path("s16.tif"), src.buf, {}), eStatusOk);

    quiltest::LogCapture log;
    CxImage image;
    EXPECT_EQ(image.load(path("s16.tif")), eStatusFailed);
    SxImageBuf buf;
    EXPECT_EQ(CxImage::loadBufferFromFile(path("s16.tif"), buf), eStatusFailed);
    EXPECT_EQ(buf.data, nullptr);
    EXPECT_EQ(log.lines().last(),
              QStringLiteral("\"Function CxImage::load() failed. Code 0xa0000000\""));
}

// Saving an empty image, a name with no known format and a path into a folder that does not exist
// must each fail.
TEST_F(ImageFile, SaveFailuresAreLoggedAndReturned)
{
    quiltest::LogCapture log;
    CxImage empty;
    EXPECT_EQ(empty.save(path("empty.png"), {}), eStatusFailed);
    EXPECT_EQ(log.lines().last(), QStringLiteral("\"Function fipImage::save() failed.\""));

    TestImage src(3, 2, 1, eUInt8);
    EXPECT_EQ(CxImage::saveBufferToFile(path("x.unknownformat"), src.buf, {}), eStatusFailed);
    EXPECT_EQ(log.lines().last(),
              QStringLiteral("\"Function CxImage::save() failed. Code 0xa0000000\""));
    EXPECT_EQ(CxImage::saveBufferToFile(path("no/such/folder/x.png"), src.buf, {}), eStatusFailed);
}

// A full disk, here a cap on the size of the files written, cuts the file short: the save
// fails, whether the cut comes at the last writes, which reach the file only when it is closed
// (a picture smaller than the C runtime's buffer), or before them. Under the cap a save
// succeeds.
TEST_F(ImageFile, SaveCutShortByAFullDiskFails)
{
    // Noise, which no format compresses below the larger caps.
    TestImage src(64, 48, 3, eUInt8);
    std::uint32_t state = 1215;
    for (int y = 0; y < src.buf.height; ++y) {
        for (int x = 0; x < src.buf.stride; ++x) {
            // A linear congruential step; the top 8 bits of the state become each byte, padding
            // included.
            state = state * 1664525u + 1013904223u;
            src.buf.data[std::int64_t(y) * src.buf.stride + x] = std::uint8_t(state >> 24);
        }
    }
    struct Case {
        const char* name;
        rlim_t cap;
        bool saved;
    };
    // The raw pixels take 64 * 48 * 3 = 9216 bytes, so noise does not fit under caps of 100 or
    // 5000 bytes but fits under 1 << 20.
    const Case cases[] = {
        {"a.png", 100, false},    {"a.bmp", 100, false},    {"a.jpg", 100, false},
        {"a.tif", 100, false},    {"b.png", 5000, false},   {"b.bmp", 5000, false},
        {"b.tif", 5000, false},   {"c.png", 1 << 20, true}, {"c.bmp", 1 << 20, true},
        {"c.jpg", 1 << 20, true}, {"c.tif", 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quiltest::LogCapture log;
        unsigned int status = eStatusOk;
        {
            // The limit holds only inside this block, so the reload below runs without it.
            quiltest::FileSizeLimit limit(c.cap);
            ASSERT_TRUE(limit.active());
            status = CxImage::saveBufferToFile(path(c.name), src.buf, {});
        }
        if (c.saved) {
            EXPECT_EQ(status, eStatusOk);
            SxImageBuf back;
            EXPECT_EQ(CxImage::loadBufferFromFile(path(c.name), back), eStatusOk);
            EXPECT_EQ(back.width, 64);
            FreeBuffer(back);
            continue;
        }
        EXPECT_EQ(status, eStatusFailed);
        EXPECT_TRUE(log.lines().contains(QStringLiteral("\"Function fipImage::save() failed.\"")))
            << log.lines().join('\n').toStdString();
    }
}

TEST_F(ImageFile, BufferWhosePixelsMissTheBitmapIsNotSaved)
{
    // The bitmap a failed pixel copy leaves behind holds none of the buffer's samples.
    const struct {
        ExImageDataType type;
        int channels;
        const char* code;
    } cases[] = {{eInt8, 1, "0xa0000000"},
                 {eUInt8, 2, "0xa0000000"},
                 {eInt16, 3, "0xa0000000"},
                 {eInt64, 1, "0xa000430c"}};
    // Each case's buffer gets a pixel copy into a bitmap that fails, or no bitmap at all. The save
    // must then write no file, and its last log line names setImageBuf with the case's code.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " channels " << c.channels);
        TestImage src(3, 2, c.channels, c.type);
        // Every byte of both rows is set to 0x25, so a bitmap that received the samples would
        // differ from an empty one.
        std::memset(src.buf.data, 0x25, size_t(src.buf.stride) * 2);
        quiltest::LogCapture log;
        EXPECT_EQ(CxImage::saveBufferToFile(path("lost.tif"), src.buf, {}), eStatusFailed);
        EXPECT_FALSE(QFile::exists(path("lost.tif")));
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_EQ(log.lines().last(),
                  QStringLiteral("\"Function CxImage::setImageBuf() failed. Code %1\"")
                      .arg(QLatin1String(c.code)));
    }
}

TEST_F(ImageFile, PlainBitmapsTheWritersMishandleAreRefused)
{
    // A 5-6-5 colour file as other programs write it, grey descriptions of 16 and 8 bits per
    // pixel, a 1-bit file and a typed bitmap.
    FIBITMAP* dib =
        FreeImage_Allocate(3, 2, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, dib, QFile::encodeName(path("565.bmp")).constData(), 0));
    FreeImage_Unload(dib);
    const CxImage colour(path("565.bmp"));
    ASSERT_FALSE(colour.isNull());
    // grey(depth) makes a 3x2 one-channel uint8 image from a description claiming that depth.
    const auto grey = [](int depth) {
        const SxImageInfo info = quiltest::ImageInfo(3, 2, 1, eUInt8, depth);
        return CxImage(info);
    };
    const CxImage bits(packedFile(QStringLiteral("bits.bmp"), 3, 1, {{0x80}, {0x40}}));
    ASSERT_FALSE(bits.isNull());
    TestImage words(3, 2, 1, eUInt16);
    TestImage rgb(3, 2, 3, eUInt8);
    const struct {
        CxImage image;
        const char* suffix;
        unsigned int status;
    } cases[] = {
        {colour, "png", eStatusFailed},
        {grey(16), "png", eStatusFailed},
        {colour, "webp", eStatusFailed},
        {grey(16), "webp", eStatusFailed},
        {grey(8), "webp", eStatusFailed},
        {bits, "webp", eStatusFailed},
        {CxImage(words.buf), "webp", eStatusFailed},
        {colour, "bmp", eStatusOk},
        {grey(8), "png", eStatusOk},
        {CxImage(rgb.buf), "webp", eStatusOk},
    };
    // Each refused save logs exactly one line, the fipImage::save failure; the cases that succeed
    // are not checked for log lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.suffix << " " << c.image.width());
        // Saving from a copy leaves the images held in the cases as they were built.
        CxImage image(c.image);
        quiltest::LogCapture log;
        EXPECT_EQ(image.save(path(QStringLiteral("x.") + QLatin1String(c.suffix)), {}), c.status);
        if (c.status != eStatusOk) {
            EXPECT_EQ(log.lines(),
                      QStringList{QStringLiteral("\"Function fipImage::save() failed.\"")});
        }
    }
}

// Flags of 100 must change the JPEG bytes compared with the defaults, while the TIFF bytes stay
// identical with either flags.
TEST_F(ImageFile, JpegFlagsChangeJpegOnly)
{
    TestImage src(16, 16, 3, eUInt8);
    FillCounting<std::uint8_t>(src);
    CxImage image(src.buf);
    CxImage::SxSaveParams best;
    best.flags = 100;
    ASSERT_EQ(image.save(path("q100.jpg"), best), eStatusOk);
    ASSERT_EQ(image.save(path("q0.jpg"), {}), eStatusOk);
    ASSERT_EQ(image.save(path("f100.tif"), best), eStatusOk);
    ASSERT_EQ(image.save(path("f0.tif"), {}), eStatusOk);
    const auto bytes = [&](const char* name) {
        QFile f(path(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_NE(bytes("q100.jpg"), bytes("q0.jpg"));
    EXPECT_EQ(bytes("f100.tif"), bytes("f0.tif"));
}

// The description tag is built by hand with count and length equal to the text size and no
// terminating zero, as the comment says result images carry it. After a TIFF round trip, both it
// and a tag set by setKeyValue must read back as text.
TEST_F(ImageFile, TiffKeepsTheTextTagsOfTheMainImage)
{
    // Set as result images get them: no tag number, count without a terminating zero.
    const QByteArray text("<HMImageMetadata a=\"1\"/>");
    fipTag tag;
    tag.setKey("ImageDescription");
    tag.setType(FIDT_ASCII);
    tag.setCount(DWORD(text.size()));
    tag.setLength(DWORD(text.size()));
    tag.setValue(text.constData());
    fipTag artist;
    ASSERT_TRUE(artist.setKeyValue("Artist", "Someone"));

    TestImage src(4, 3, 1, eUInt16);
    CxImage image(src.buf);
    // Success is compared as 0 here; the other tests name it eStatusOk.
    ASSERT_EQ(image.setMetadata(FIMD_EXIF_MAIN, QStringLiteral("ImageDescription"), tag), 0u);
    ASSERT_EQ(image.setMetadata(FIMD_EXIF_MAIN, QStringLiteral("Artist"), artist), 0u);
    ASSERT_EQ(image.save(path("tagged.tif"), {}), eStatusOk);

    const CxImage loaded(path("tagged.tif"));
    fipTag found;
    ASSERT_EQ(loaded.getMetadata(FIMD_EXIF_MAIN, QStringLiteral("ImageDescription"), found), 0u);
    EXPECT_EQ(QByteArray(static_cast<const char*>(found.getValue())), text);
    ASSERT_EQ(loaded.getMetadata(FIMD_EXIF_MAIN, QStringLiteral("Artist"), found), 0u);
    EXPECT_EQ(QByteArray(static_cast<const char*>(found.getValue())), "Someone");
    EXPECT_EQ(loaded.width(), 4);
}
