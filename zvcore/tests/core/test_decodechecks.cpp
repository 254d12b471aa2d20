#include "coretest.h"
#include "logcapture.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/image.h"
#include "zvcore/core/image/imageclaim_p.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

using zv::ExDecoderChannel;
using zv::ExDecoderVerdict;

struct MessageCase {
    ExDecoderChannel channel;
    const char* text;
    ExDecoderVerdict verdict;
};

TEST(DecoderMessages, ErrorsAndTruncationFailHarmlessRemarksDoNot)
{
    const MessageCase cases[] = {
        {ExDecoderChannel::FreeImage, "Premature end of JPEG file", ExDecoderVerdict::Fatal},
        {ExDecoderChannel::FreeImage, "Corrupt JPEG data: premature end of data segment",
         ExDecoderVerdict::Fatal},
        {ExDecoderChannel::FreeImage,
         "Warning: parsing error. Image may be incomplete or contain invalid data !",
         ExDecoderVerdict::Fatal},
        {ExDecoderChannel::FreeImage, "iCCP: known incorrect sRGB profile", ExDecoderVerdict::Note},
        {ExDecoderChannel::FreeImage, "Corrupt JPEG data: 2 extraneous bytes before marker 0xd9",
         ExDecoderVerdict::Note},
        {ExDecoderChannel::TiffError,
         "TIFFReadEncodedStrip: Read error at scanline 0; got 0 bytes, expected 256",
         ExDecoderVerdict::Fatal},
        {ExDecoderChannel::TiffError, "TIFFFieldWithTag: Internal error, unknown tag 0x829a",
         ExDecoderVerdict::Silent},
        {ExDecoderChannel::TiffWarning,
         "TIFFReadDirectory: Unknown field with tag 65000 (0xfde8) encountered",
         ExDecoderVerdict::Silent},
        {ExDecoderChannel::TiffWarning,
         "TIFFReadDirectory: Bogus \"StripByteCounts\" field, ignoring and calculating from "
         "imagelength",
         ExDecoderVerdict::Note},
    };
    for (const MessageCase& c : cases)
        EXPECT_EQ(zv::ClassifyDecoderMessage(c.channel, QString::fromLatin1(c.text)), c.verdict)
            << c.text;
}

TEST(DecoderMessages, AWatchSeesOnlyItsOwnThreadsFatalMessages)
{
    const zv::CxDecodeWatch watch;
    std::thread other([] { FreeImage_OutputMessageProc(FIF_JPEG, "Premature end of JPEG file"); });
    other.join();
    TIFFWarning("TIFFReadDirectory", "Unknown field with tag %d encountered", 65000);
    EXPECT_FALSE(watch.failed());

    TIFFError("TIFFFillStrip", "Read error on strip %d", 3);
    FreeImage_OutputMessageProc(FIF_JPEG, "Premature end of JPEG file");
    EXPECT_TRUE(watch.failed());
    EXPECT_EQ(watch.message(), QStringLiteral("TIFFFillStrip: Read error on strip 3"));
    {
        const zv::CxDecodeWatch inner;
        EXPECT_FALSE(inner.failed());
    }
    EXPECT_TRUE(watch.failed()) << "an inner watch restores the outer one";
}

struct ClaimCase {
    const char* name;
    zv::SxImageClaim claim;
    std::uint64_t fileSize;
    std::uint64_t available;
    bool refused;
};

TEST(ImageClaim, ShortFilesAndImagesBeyondMemoryAreRefused)
{
    constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    const ClaimCase cases[] = {
        {"fits", {1000, 50}, 50, 1000, false},
        {"one byte short", {1000, 50}, 49, 1000, true},
        {"one byte beyond memory", {1001, 50}, 50, 1000, true},
        {"memory unknown", {kHuge, 0}, 10, 0, false},
        {"saturated size", {10, kHuge}, kHuge - 1, 1000, true},
    };
    for (const ClaimCase& c : cases)
        EXPECT_EQ(!zv::RefusedImageClaim(c.claim, c.fileSize, c.available).isEmpty(), c.refused)
            << c.name;
}

// A 64 x 48 colour picture in the format that the file name's suffix gives.
QByteArray WriteColourPicture(const QString& path)
{
    FIBITMAP* dib = FreeImage_Allocate(64, 48, 24);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64 * 3; ++x)
            FreeImage_GetScanLine(dib, y)[x] = BYTE(x ^ y);
    const QByteArray name = QFile::encodeName(path);
    const bool saved =
        FreeImage_Save(FreeImage_GetFIFFromFilename(name.constData()), dib, name.constData(), 0);
    FreeImage_Unload(dib);
    QFile file(path);
    return saved && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// libtiff reads a TIFF's header and directory as it opens the file; the values that do not fit
// a directory entry, such as the three sample sizes of a colour picture, it reads after it has
// called the tag extender. The extender cuts the file there, as a program rewriting it would.
// FreeImage opens its TIFFs without a name, so only the size check's own opening is cut.
QByteArray g_tiffToCut;
TIFFExtendProc g_extenderBeforeCut = nullptr;

void CutTiffAtItsTags(TIFF* tif)
{
    if (g_extenderBeforeCut != nullptr)
        g_extenderBeforeCut(tif);
    if (!g_tiffToCut.isEmpty() && g_tiffToCut == TIFFFileName(tif)) {
        EXPECT_TRUE(QFile::resize(QFile::decodeName(g_tiffToCut), 0));
        g_tiffToCut.clear();
    }
}

TEST(ImageClaim, TiffCutShortWhileTheCheckReadsItsTagsIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.tif"));
    ASSERT_FALSE(WriteColourPicture(path).isEmpty());

    quiltest::LogCapture log;
    zv::CxImage image;
    g_tiffToCut = QFile::encodeName(path);
    g_extenderBeforeCut = TIFFSetTagExtender(&CutTiffAtItsTags);
    const unsigned int status = image.load(path);
    TIFFSetTagExtender(g_extenderBeforeCut);

    ASSERT_EQ(QFileInfo(path).size(), 0) << "cut once the check had opened it";
    EXPECT_EQ(status, zv::eStatusFailed);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR | \"%1: ").arg(path)))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("\"Function fipImage::load() failed.\""));
}

// A camera or a copy writing into the folder: the file is cut to nothing and written again
// while it is loaded over and over. Each load gives the whole picture or is refused.
TEST(ImageClaim, PictureRewrittenWhileItLoadsIsLoadedWholeOrRefused)
{
    constexpr int kRounds = 5000;
    QTemporaryDir dir;
    for (const char* name : {"rewritten.png", "rewritten.jpg", "rewritten.bmp", "rewritten.tif"}) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QByteArray bytes = WriteColourPicture(path);
        ASSERT_FALSE(bytes.isEmpty()) << name;

        std::atomic<bool> done{false};
        std::thread writer([&] {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) << name;
            while (!done) {
                file.resize(0);
                file.seek(0);
                file.write(bytes);
            }
        });
        const quiltest::LogCapture log;
        int refused = 0;
        for (int round = 0; round < kRounds; ++round) {
            zv::CxImage image;
            const unsigned int status = image.load(path);
            if (status == zv::eStatusOk) {
                EXPECT_EQ(image.width(), 64) << name;
                EXPECT_EQ(image.height(), 48) << name;
            } else {
                EXPECT_EQ(status, zv::eStatusFailed) << name;
                ++refused;
            }
        }
        done = true;
        writer.join();
        EXPECT_GT(refused, 0) << name << ": the file changed under the loads";
    }
}

} // namespace
