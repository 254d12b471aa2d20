#include "coretest.h"
#include "logcapture.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/image/decoderfile_p.h"
#include "zvcore/core/image/decodermessages_p.h"
#include "zvcore/core/image/image.h"
#include "zvcore/core/image/imageclaim_p.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <tiffio.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A colour picture of bpp bits per pixel in the format that the file name's suffix gives.
QByteArray WriteColourPicture(const QString& path, int width = 64, int height = 48, int bpp = 24)
{
    FIBITMAP* dib = FreeImage_Allocate(width, height, bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * bpp / 8; ++x)
            FreeImage_GetScanLine(dib, y)[x] = BYTE((x ^ y) + x / 7 * y / 5);
    const QByteArray name = QFile::encodeName(path);
    const bool saved =
        FreeImage_Save(FreeImage_GetFIFFromFilename(name.constData()), dib, name.constData(), 0);
    FreeImage_Unload(dib);
    QFile file(path);
    return saved && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes of a loaded image's rows that hold pixels (not the rows' padding), in memory order.
QByteArray PixelRows(const zv::CxImage& image, int bytesPerPixel)
{
    zv::SxImageBuf view;
    if (image.getImageBuf(view) != zv::eStatusOk)
        return QByteArray();
    QByteArray rows;
    for (int y = 0; y < view.height; ++y)
        rows.append(reinterpret_cast<const char*>(view.data) + std::int64_t(y) * view.stride,
                    view.width * bytesPerPixel);
    return rows;
}

// The two lines of a refused load.
QStringList RefusalLines(const QString& path, const QString& reason)
{
    return {zvtest::ErrorLine(QStringLiteral("%1: %2").arg(path, reason)),
            zvtest::Quoted(QStringLiteral("Function fipImage::load() failed."))};
}
QStringList RefusalLines(const QString& path, const char* reason)
{
    return RefusalLines(path, QLatin1String(reason));
}

// libtiff reads a TIFF's header and directory as it opens the file; the values that do not fit
// a directory entry, such as the three sample sizes of a colour picture, it reads after it has
// called the tag extender. The extender changes the file or its name there, as another program
// may. FreeImage opens its TIFFs without a name, so only the size check's own opening sees it.
QByteArray g_tiffToChange;
std::function<void(const QString&)> g_tiffChange;
TIFFExtendProc g_extenderBeforeChange = nullptr;

void ChangeTiffAtItsTags(TIFF* tif)
{
    if (g_extenderBeforeChange != nullptr)
        g_extenderBeforeChange(tif);
    if (!g_tiffToChange.isEmpty() && g_tiffToChange == TIFFFileName(tif)) {
        g_tiffToChange.clear();
        g_tiffChange(QFile::decodeName(TIFFFileName(tif)));
    }
}

unsigned int LoadChangingTiffAtItsTags(zv::CxImage& image, const QString& path,
                                       std::function<void(const QString&)> change)
{
    g_tiffToChange = QFile::encodeName(path);
    g_tiffChange = std::move(change);
    g_extenderBeforeChange = TIFFSetTagExtender(&ChangeTiffAtItsTags);
    const unsigned int status = image.load(path);
    TIFFSetTagExtender(g_extenderBeforeChange);
    EXPECT_TRUE(g_tiffToChange.isEmpty()) << "the check never opened " << path.toStdString();
    g_tiffToChange.clear();
    return status;
}

TEST(ImageClaim, TiffCutShortWhileTheCheckReadsItsTagsIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cut.tif"));
    ASSERT_FALSE(WriteColourPicture(path).isEmpty());

    quiltest::LogCapture log;
    zv::CxImage image;
    const unsigned int status = LoadChangingTiffAtItsTags(
        image, path, [](const QString& name) { EXPECT_TRUE(QFile::resize(name, 0)); });

    ASSERT_EQ(QFileInfo(path).size(), 0) << "cut once the check had opened it";
    EXPECT_EQ(status, zv::eStatusFailed);
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("ERROR | \"%1: ").arg(path)))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("\"Function fipImage::load() failed.\""));
}

// A program saving a new version writes it aside and renames it over the old one; the load
// that opened the old one reads it to its end.
TEST(ImageClaim, TiffReplacedUnderItsNameWhileTheCheckReadsItsTagsLoadsWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("replaced.tif"));
    const QByteArray bytes = WriteColourPicture(path);
    ASSERT_FALSE(bytes.isEmpty());
    zv::CxImage whole;
    ASSERT_EQ(whole.load(path), zv::eStatusOk);

    const quiltest::LogCapture log;
    zv::CxImage image;
    const unsigned int status = LoadChangingTiffAtItsTags(image, path, [&](const QString& name) {
        const QString copy = name + QStringLiteral(".new");
        zvtest::WriteFile(dir.path(), QFileInfo(copy).fileName(), bytes);
        EXPECT_EQ(
            ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(name).constData()), 0);
    });
    ASSERT_EQ(status, zv::eStatusOk) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(PixelRows(image, 3), PixelRows(whole, 3));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.startsWith(QLatin1String("ERROR"))) << line.toStdString();
}

// A baseline JPEG with one stray byte before its frame header.
QByteArray WithStrayByteBeforeFrame(const QByteArray& jpeg)
{
    int pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF && uchar(jpeg[pos + 1]) != 0xC0)
        pos += 2 + (uchar(jpeg[pos + 2]) << 8 | uchar(jpeg[pos + 3]));
    if (pos + 4 > jpeg.size() || uchar(jpeg[pos]) != 0xFF)
        return QByteArray();
    return QByteArray(jpeg).insert(pos, '\0');
}

int ScanDataStart(const QByteArray& jpeg)
{
    const int sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
    return sos < 0 ? -1 : sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
}

// libjpeg remarks on the stray byte, harmlessly, and passes on no later warning, not even the
// one about a file that ends before its end marker. Cut anywhere past its scan header, the file
// is refused as the same cut of the file without the stray byte is.
TEST(ImageClaim, JpegCutShortAfterAHarmlessNoteIsRefused)
{
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain.jpg"));
    const QByteArray plain = WriteColourPicture(plainPath, 203, 157);
    const QByteArray stray = WithStrayByteBeforeFrame(plain);
    ASSERT_FALSE(stray.isEmpty());
    const QString strayPath = dir.filePath(QStringLiteral("stray.jpg"));
    ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QStringLiteral("stray.jpg"), stray));

    zv::CxImage reference;
    ASSERT_EQ(reference.load(plainPath), zv::eStatusOk);
    {
        const quiltest::LogCapture log;
        zv::CxImage image;
        ASSERT_EQ(image.load(strayPath), zv::eStatusOk) << "the note alone is harmless";
        EXPECT_EQ(PixelRows(image, 3), PixelRows(reference, 3));
        const QStringList lines = log.lines();
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QLatin1String("extraneous bytes")));
        for (const QString& line : lines)
            EXPECT_FALSE(line.startsWith(QLatin1String("ERROR"))) << line.toStdString();
    }

    struct Cut {
        const char* name;
        int bytes; // kept of the file without the stray byte
    };
    const int scan = ScanDataStart(plain);
    ASSERT_GT(scan, 0);
    const Cut cuts[] = {
        {"a few bytes of the scan", scan + 16},
        {"half", plain.size() / 2},
        {"all but the end marker", plain.size() - 2},
    };
    for (const Cut& cut : cuts) {
        for (const bool withStray : {false, true}) {
            const QString path = dir.filePath(QStringLiteral("cut.jpg"));
            const QByteArray whole = withStray ? stray : plain;
            ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QStringLiteral("cut.jpg"),
                                                      whole.left(cut.bytes + (withStray ? 1 : 0))));
            const quiltest::LogCapture log;
            zv::CxImage image;
            EXPECT_EQ(image.load(path), zv::eStatusFailed) << cut.name << ", stray " << withStray;
            EXPECT_EQ(log.lines().mid(log.lines().size() - 2),
                      RefusalLines(path, "Premature end of JPEG file"))
                << cut.name << ", stray " << withStray;
        }
    }
}

// Cuts a file to size bytes at the first read that a decoder makes from offset on, as another
// program may while the file is decoded.
struct SxPlannedCut {
    QByteArray path;
    std::uint64_t offset = 0;
    qint64 size = 0;
    bool done = false;
};
SxPlannedCut g_cut;

void CutAtRead(const QByteArray& path, std::uint64_t offset)
{
    if (!g_cut.done && path == g_cut.path && offset >= g_cut.offset) {
        EXPECT_TRUE(QFile::resize(QFile::decodeName(path), g_cut.size));
        g_cut.done = true;
    }
}

// The decoder of uncompressed 16-, 24- and 32-bit BMPs takes a short read of the rows for a
// whole one. A small file is read ahead whole before its rows are asked for, a large one's rows
// are read as they are asked for; either way the file is no longer what it was.
TEST(ImageClaim, BmpCutShortWhileItIsDecodedIsRefused)
{
    QTemporaryDir dir;
    struct Size {
        int width;
        int height;
    };
    for (const int bpp : {16, 24, 32}) {
        for (const Size size : {Size{61, 37}, Size{1600, 1200}}) {
            for (const bool atRows : {false, true}) {
                const QString path = dir.filePath(QStringLiteral("cut.bmp"));
                const QByteArray bytes = WriteColourPicture(path, size.width, size.height, bpp);
                ASSERT_GT(bytes.size(), 14) << bpp;
                const std::uint64_t rows = qFromLittleEndian<quint32>(bytes.constData() + 10);
                const std::string row =
                    std::to_string(bpp) + " bits, " + std::to_string(size.width) +
                    (atRows ? " wide, at the rows" : " wide, at the first read");

                g_cut = {QFile::encodeName(path), atRows ? rows : 0,
                         atRows ? qint64(rows) + (bytes.size() - qint64(rows)) / 2 : 0, false};
                const zv::DecoderReadObserver before = zv::SetDecoderReadObserver(&CutAtRead);
                const quiltest::LogCapture log;
                zv::CxImage image;
                const unsigned int status = image.load(path);
                zv::SetDecoderReadObserver(before);

                ASSERT_TRUE(g_cut.done) << row;
                EXPECT_EQ(status, zv::eStatusFailed) << row;
                EXPECT_EQ(log.lines(), RefusalLines(path, "The file changed while it was read."))
                    << row;
            }
        }
    }
}

// Runs a planned change of a file or its name at the first read that a decode makes.
std::function<void(const QByteArray&)> g_changeAtFirstRead;

void ChangeAtFirstRead(const QByteArray& path, std::uint64_t)
{
    if (g_changeAtFirstRead) {
        const auto change = std::move(g_changeAtFirstRead);
        g_changeAtFirstRead = nullptr;
        change(path);
    }
}

// What other programs do to a picture's name and metadata while it loads: a file manager
// setting a rating, a backup putting back access times, a program saving a new version aside
// and renaming it over the old one. The file that the load opened is read to its end as it
// was; a write into it is still refused.
TEST(ImageLoad, NameOrMetadataChangedWhileItIsDecodedLoadsWholeAWriteIsRefused)
{
    QTemporaryDir dir;
    const QString probe = dir.filePath(QStringLiteral("probe"));
    ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QStringLiteral("probe"), "x"));
    const bool attributes =
        ::setxattr(QFile::encodeName(probe).constData(), "user.rating", "5", 1, 0) == 0;

    struct Change {
        const char* name;
        bool refused;
        bool (*apply)(const QByteArray& path); // false: the change could not be made
    };
    const Change changes[] = {
        {"permissions changed", false,
         [](const QByteArray& path) { return ::chmod(path.constData(), 0400) == 0; }},
        {"extended attribute set", false,
         [](const QByteArray& path) {
             return ::setxattr(path.constData(), "user.rating", "5", 1, 0) == 0;
         }},
        {"hard link made", false,
         [](const QByteArray& path) {
             return ::link(path.constData(), (path + ".link").constData()) == 0;
         }},
        {"access time set", false,
         [](const QByteArray& path) {
             const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
             return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
         }},
        {"a copy of the same bytes renamed over the name", false,
         [](const QByteArray& path) {
             const QByteArray copy = path + ".new";
             return QFile::copy(QFile::decodeName(path), QFile::decodeName(copy)) &&
                    ::rename(copy.constData(), path.constData()) == 0;
         }},
        {"the name renamed away", false,
         [](const QByteArray& path) {
             return ::rename(path.constData(), (path + ".away").constData()) == 0;
         }},
        {"the name deleted", false,
         [](const QByteArray& path) { return ::unlink(path.constData()) == 0; }},
        {"one byte of the pixels rewritten, the size kept", true,
         [](const QByteArray& path) {
             QFile file(QFile::decodeName(path));
             if (!file.open(QIODevice::ReadWrite) || !file.seek(file.size() / 2))
                 return false;
             const char byte = char(~file.peek(1).at(0));
             return file.write(&byte, 1) == 1;
         }},
    };
    struct Picture {
        const char* name;
        int bpp;
    };
    const Picture pictures[] = {
        {"changed.png", 24}, {"changed.jpg", 24}, {"changed.bmp", 24}, {"changed.tif", 24}};
    for (const Picture& picture : pictures) {
        const QString reference =
            dir.filePath(QStringLiteral("reference-") + QLatin1String(picture.name));
        const QByteArray bytes = WriteColourPicture(reference, 61, 37, picture.bpp);
        ASSERT_FALSE(bytes.isEmpty()) << picture.name;
        zv::CxImage whole;
        ASSERT_EQ(whole.load(reference), zv::eStatusOk) << picture.name;
        const QByteArray pixels = PixelRows(whole, picture.bpp / 8);

        for (const Change& change : changes) {
            const std::string row = std::string(picture.name) + ", " + change.name;
            if (std::string(change.name) == "extended attribute set" && !attributes) {
                std::printf("%s: skipped, the file system of %s takes no extended attributes\n",
                            row.c_str(), qPrintable(dir.path()));
                continue;
            }
            QTemporaryDir folder(dir.filePath(QStringLiteral("row-XXXXXX")));
            const QString path = folder.filePath(QLatin1String(picture.name));
            ASSERT_NO_FATAL_FAILURE(
                zvtest::WriteFile(folder.path(), QLatin1String(picture.name), bytes));
            // An hour back, so that a write moves the modification time whatever the clock's
            // resolution.
            const QByteArray name = QFile::encodeName(path);
            const timespec hourAgo{std::time(nullptr) - 3600, 0};
            const timespec times[2] = {hourAgo, hourAgo};
            ASSERT_EQ(::utimensat(AT_FDCWD, name.constData(), times, 0), 0) << row;

            bool applied = false;
            g_changeAtFirstRead = [&](const QByteArray& read) {
                applied = read == name && change.apply(read);
            };
            const zv::DecoderReadObserver before = zv::SetDecoderReadObserver(&ChangeAtFirstRead);
            const quiltest::LogCapture log;
            zv::CxImage image;
            const unsigned int status = image.load(path);
            zv::SetDecoderReadObserver(before);
            g_changeAtFirstRead = nullptr;

            ASSERT_TRUE(applied) << row;
            if (change.refused) {
                EXPECT_EQ(status, zv::eStatusFailed) << row;
                EXPECT_EQ(log.lines(), RefusalLines(path, "The file changed while it was read."))
                    << row;
                continue;
            }
            EXPECT_EQ(status, zv::eStatusOk) << row;
            EXPECT_EQ(PixelRows(image, picture.bpp / 8), pixels) << row;
            for (const QString& line : log.lines())
                EXPECT_FALSE(line.startsWith(QLatin1String("ERROR")))
                    << row << ": " << line.toStdString();
        }
    }
}

// Two versions of a 640x480 colour picture of the same file size, noise and its negative, so
// that every pixel tells them apart and the pixels reach far past the first 64 KiB. The JPEG
// versions differ in size; the smaller one is padded past its end marker, which decoders
// never read.
struct SxTwoVersions {
    QByteArray first;
    QByteArray second;
};

SxTwoVersions WriteTwoVersions(const QString& path)
{
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    const QByteArray name = QFile::encodeName(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(name.constData());
    const int flags = fif == FIF_TIFF ? TIFF_NONE : fif == FIF_JPEG ? JPEG_QUALITYGOOD : 0;
    std::minstd_rand draw(1215);
    FIBITMAP* dib = FreeImage_Allocate(kWidth, kHeight, 24);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 3; ++x)
            FreeImage_GetScanLine(dib, y)[x] = BYTE(draw());
    QByteArray versions[2];
    for (QByteArray& version : versions) {
        if (FreeImage_Save(fif, dib, name.constData(), flags)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                version = file.readAll();
        }
        FreeImage_Invert(dib);
    }
    FreeImage_Unload(dib);
    const int size = std::max(versions[0].size(), versions[1].size());
    for (QByteArray& version : versions)
        version.append(QByteArray(size - version.size(), '\0'));
    return {versions[0], versions[1]};
}

// Puts the other version into the file in place, then sets its times back to what they were,
// as cp -p or rsync --inplace --times do: only the change time shows the write.
bool RewriteWithTimesPutBack(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
    struct stat st;
    bool done = fd >= 0 && ::fstat(fd, &st) == 0 &&
                ::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0) == bytes.size();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    done = done && ::futimens(fd, times) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// Runs a planned change of a file at the first read that a decode makes at a given offset.
struct SxPlannedChange {
    QByteArray path;
    std::uint64_t offset = 0;
    std::function<bool(const QByteArray&)> change;
    bool done = false;
};
SxPlannedChange g_change;

void ChangeAtOffset(const QByteArray& path, std::uint64_t offset)
{
    if (!g_change.done && path == g_change.path && offset == g_change.offset) {
        g_change.done = true;
        EXPECT_TRUE(g_change.change(path));
    }
}

// Loads the picture at path, rewriting it in place with version, the times put back, at the
// decode's first read at offset.
unsigned int LoadRewrittenAtRead(zv::CxImage& image, const QString& path, std::uint64_t offset,
                                 const QByteArray& version)
{
    g_change = {QFile::encodeName(path), offset,
                [&](const QByteArray& file) { return RewriteWithTimesPutBack(file, version); },
                false};
    const zv::DecoderReadObserver before = zv::SetDecoderReadObserver(&ChangeAtOffset);
    const unsigned int status = image.load(path);
    zv::SetDecoderReadObserver(before);
    return status;
}

// The offset of a TIFF's second strip: when libtiff reads it, the first strips' bytes are
// already at hand.
std::uint64_t SecondStripOffset(const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    std::uint64_t offset = 0;
    if (tif != nullptr && TIFFNumberOfStrips(tif) > 1)
        offset = TIFFGetStrileOffset(tif, 1);
    if (tif != nullptr)
        TIFFClose(tif);
    return offset;
}

// A program rewrites a picture in place with another version of the same size and sets the
// times back. Rewritten before the decode's first read, the picture loads as the new version;
// rewritten once the decode has read part of the pixels, it is refused. Never a mixture.
TEST(ImageLoad, PictureRewrittenInPlaceWithItsTimesPutBackIsRefusedOrLoadedAsOneVersion)
{
    QTemporaryDir dir;
    for (const char* picture : {"rewritten.bmp", "rewritten.tif", "rewritten.jpg"}) {
        const QString path = dir.filePath(QLatin1String(picture));
        const SxTwoVersions versions = WriteTwoVersions(path);
        ASSERT_EQ(versions.first.size(), versions.second.size()) << picture;
        ASSERT_GT(versions.first.size(), 2 * 65536) << picture;
        QByteArray pixels[2];
        for (int v = 0; v < 2; ++v) {
            ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QLatin1String(picture),
                                                      v == 0 ? versions.first : versions.second));
            zv::CxImage image;
            ASSERT_EQ(image.load(path), zv::eStatusOk) << picture;
            pixels[v] = PixelRows(image, 3);
        }
        ASSERT_NE(pixels[0], pixels[1]) << picture;
        ASSERT_NO_FATAL_FAILURE(
            zvtest::WriteFile(dir.path(), QLatin1String(picture), versions.first));
        // Where the decode has read part of the pixels: a BMP's rows come in one read after the
        // headers, a TIFF's strips one by one, a JPEG in input buffers of 4 KiB.
        const std::uint64_t intoPixels =
            QByteArray(picture).endsWith(".bmp")
                ? qFromLittleEndian<quint32>(versions.first.data() + 10)
            : QByteArray(picture).endsWith(".tif") ? SecondStripOffset(path)
                                                   : 8192;
        ASSERT_GT(intoPixels, 0u) << picture;

        struct When {
            const char* name;
            std::uint64_t offset;
            bool refused;
        };
        for (const When when : {When{"at the decode's first read", 0, false},
                                When{"with part of the pixels read", intoPixels, true}}) {
            const std::string row = std::string(picture) + ", " + when.name;
            ASSERT_NO_FATAL_FAILURE(
                zvtest::WriteFile(dir.path(), QLatin1String(picture), versions.first));
            const quiltest::LogCapture log;
            zv::CxImage image;
            const unsigned int status =
                LoadRewrittenAtRead(image, path, when.offset, versions.second);

            ASSERT_TRUE(g_change.done) << row;
            if (when.refused) {
                // The JPEG decoder may first note the broken data it met.
                const QStringList lines = log.lines();
                EXPECT_EQ(status, zv::eStatusFailed) << row;
                EXPECT_EQ(lines.mid(lines.size() - 2),
                          RefusalLines(path, "The file changed while it was read."))
                    << row;
                EXPECT_LE(lines.size(), 3) << row;
            } else {
                EXPECT_EQ(status, zv::eStatusOk) << row;
                EXPECT_TRUE(PixelRows(image, 3) == pixels[1]) << row << ": not the new version";
                for (const QString& line : log.lines())
                    EXPECT_FALSE(line.startsWith(QLatin1String("ERROR")))
                        << row << ": " << line.toStdString();
            }
        }
    }
}

// A file manager or a backup changes the permissions and the links of a picture over and over
// while it is loaded: every load gives the file's pixels.
TEST(ImageLoad, PermissionsAndLinksChangedOverAndOverWhileItLoadsLoadsWhole)
{
    QTemporaryDir dir;
    for (const char* picture : {"busy.bmp", "busy.tif", "busy.jpg"}) {
        const QString path = dir.filePath(QLatin1String(picture));
        const QByteArray bytes = WriteTwoVersions(path).first;
        ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QLatin1String(picture), bytes));
        zv::CxImage whole;
        ASSERT_EQ(whole.load(path), zv::eStatusOk) << picture;
        const QByteArray pixels = PixelRows(whole, 3);

        const QByteArray name = QFile::encodeName(path);
        const QByteArray link = name + ".link";
        std::atomic<int> changes{0};
        std::atomic<bool> done{false};
        std::thread changer([&] {
            for (int i = 0; !done; ++i) {
                const bool changed = i % 2 == 0
                                         ? ::chmod(name.constData(), i % 4 == 0 ? 0400 : 0644) == 0
                                     : ::access(link.constData(), F_OK) == 0
                                         ? ::unlink(link.constData()) == 0
                                         : ::link(name.constData(), link.constData()) == 0;
                EXPECT_TRUE(changed) << picture;
                ++changes;
            }
        });
        while (changes == 0)
            std::this_thread::yield();
        const quiltest::LogCapture log;
        for (int round = 0; round < 30; ++round) {
            zv::CxImage image;
            EXPECT_EQ(image.load(path), zv::eStatusOk) << picture << ", load " << round;
            EXPECT_TRUE(PixelRows(image, 3) == pixels) << picture << ", load " << round;
        }
        const int during = changes;
        done = true;
        changer.join();
        EXPECT_GT(during, 30) << picture;
        for (const QString& line : log.lines())
            EXPECT_FALSE(line.startsWith(QLatin1String("ERROR")))
                << picture << ": " << line.toStdString();
    }
}

// TIFFs laid out as Pillow writes them: colour and grey pictures with a colour profile, and
// one-channel pictures without a SamplesPerPixel tag. FreeImage keeps an empty metadata model for
// the first and a transparency table of undefined bytes for the second.
struct SxPillowTiff {
    const char* name;
    int samples; // 3 colour, 1 grey or palette
    int bits;    // per sample
    int photometric;
    int compression;
    bool profile;
    bool samplesTag; // Pillow leaves SamplesPerPixel out of one-channel pictures
};

QByteArray WritePillowTiff(const QString& path, const SxPillowTiff& layout)
{
    constexpr int kWidth = 97;
    constexpr int kHeight = 71;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (tif == nullptr)
        return QByteArray();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, layout.photometric);
    if (layout.samplesTag)
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    std::vector<std::uint16_t> colours(3 * 256);
    for (int i = 0; i < 256; ++i) {
        colours[i] = std::uint16_t(i * 257);
        colours[256 + i] = std::uint16_t((255 - i) * 257);
        colours[512 + i] = std::uint16_t((i * 7 % 256) * 257);
    }
    if (layout.photometric == PHOTOMETRIC_PALETTE)
        TIFFSetField(tif, TIFFTAG_COLORMAP, colours.data(), colours.data() + 256,
                     colours.data() + 512);
    // Any bytes do for the profile: FreeImage keeps it as it is.
    QByteArray profile(588, '\0');
    for (int i = 0; i < profile.size(); ++i)
        profile[i] = char(i * 31 + 7);
    if (layout.profile)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(profile.size()), profile.constData());
    std::minstd_rand draw(1215);
    const int rowBytes = kWidth * layout.samples * layout.bits / 8;
    QByteArray row(rowBytes, '\0');
    bool written = true;
    for (int y = 0; y < kHeight && written; ++y) {
        for (char& byte : row)
            byte = char(draw());
        written = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts the reads that decodes make; at the first read of a load of the named file, changes its
// permissions, as a file manager may, until its change time has moved from the one given (the
// clock that stamps it may tick more coarsely than a load takes).
std::atomic<int> g_decodeReads{0};
int g_moveAtRead = 0;
QByteArray g_moveChangeTimeOf;
timespec g_changeTimeBefore{};

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void CountReadsAndMoveChangeTime(const QByteArray& path, std::uint64_t)
{
    if (g_decodeReads++ != g_moveAtRead || path != g_moveChangeTimeOf)
        return;
    struct stat st;
    do {
        ASSERT_EQ(::stat(path.constData(), &st), 0);
        ASSERT_EQ(::chmod(path.constData(), (st.st_mode & 07777) ^ 0040), 0);
        ASSERT_EQ(::stat(path.constData(), &st), 0);
    } while (SameTime(st.st_ctim, g_changeTimeBefore));
}

// Loads the picture at path while its change time moves from the one given, at the decode's read
// atRead (the first by default); the decode's reads are counted in g_decodeReads.
unsigned int LoadMovingChangeTime(zv::CxImage& image, const QString& path,
                                  const timespec& changeTime, int atRead = 0)
{
    g_decodeReads = 0;
    g_moveAtRead = atRead;
    g_changeTimeBefore = changeTime;
    g_moveChangeTimeOf = QFile::encodeName(path);
    const zv::DecoderReadObserver before = zv::SetDecoderReadObserver(&CountReadsAndMoveChangeTime);
    const unsigned int status = image.load(path);
    zv::SetDecoderReadObserver(before);
    g_moveChangeTimeOf.clear();
    return status;
}

// Pictures as common tools write them load, when only their change time moves while they are
// decoded, exactly as they load otherwise: the same pixels, no error, and a single decode (as
// many reads as a plain load). Loads of other pictures come in between, so that what a decoder
// leaves undefined differs from load to load.
TEST(ImageLoad, PicturesWhoseChangeTimeMovesWhileTheyLoadLoadAsIfNothingMoved)
{
    constexpr int kRounds = 8;
    const SxPillowTiff layouts[] = {
        {"colour, profile.tif", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, true},
        {"colour, profile, lzw.tif", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, true, true},
        {"colour 16-bit, profile.tif", 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, true},
        {"grey, profile, deflate.tif", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE,
         true, false},
        {"grey.tif", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, false},
        {"grey, lzw.tif", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, false},
        {"grey, deflate.tif", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, false,
         false},
        {"palette.tif", 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_NONE, false, false},
    };
    QTemporaryDir dir;
    struct Loaded {
        QString path;
        QByteArray pixels;
        int reads;
    };
    std::vector<Loaded> plain;
    for (const SxPillowTiff& layout : layouts) {
        const QString path = dir.filePath(QLatin1String(layout.name));
        ASSERT_FALSE(WritePillowTiff(path, layout).isEmpty()) << layout.name;
        g_decodeReads = 0;
        g_moveChangeTimeOf.clear();
        const zv::DecoderReadObserver before =
            zv::SetDecoderReadObserver(&CountReadsAndMoveChangeTime);
        zv::CxImage image;
        const unsigned int status = image.load(path);
        zv::SetDecoderReadObserver(before);
        ASSERT_EQ(status, zv::eStatusOk) << layout.name;
        plain.push_back({path, PixelRows(image, layout.samples * layout.bits / 8), g_decodeReads});
    }

    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::string row =
                std::string(layouts[i].name) + ", round " + std::to_string(round);
            {
                zv::CxImage other;
                ASSERT_EQ(other.load(plain[(i + 1) % plain.size()].path), zv::eStatusOk) << row;
            }
            const QByteArray name = QFile::encodeName(plain[i].path);
            struct stat opened;
            ASSERT_EQ(::stat(name.constData(), &opened), 0) << row;
            const quiltest::LogCapture log;
            zv::CxImage image;
            const unsigned int status = LoadMovingChangeTime(image, plain[i].path, opened.st_ctim);

            struct stat after;
            ASSERT_EQ(::stat(name.constData(), &after), 0) << row;
            ASSERT_FALSE(SameTime(after.st_ctim, opened.st_ctim))
                << row << ": the change time did not move";
            ASSERT_EQ(status, zv::eStatusOk) << row;
            EXPECT_TRUE(PixelRows(image, layouts[i].samples * layouts[i].bits / 8) ==
                        plain[i].pixels)
                << row;
            EXPECT_EQ(g_decodeReads, plain[i].reads) << row << ": not one decode";
            EXPECT_EQ(log.lines(), QStringList()) << row;
        }
    }
}

// Counts the bytes that this thread reads from files (read and pread) from its making on, and
// the reads, as the kernel counts them, its own readings of the counts left out.
class CxBytesReadByThisThread
{
public:
    CxBytesReadByThisThread()
    {
        const Reading start = Read();
        m_start = start.bytes + start.own;
        m_startReads = start.reads + 1;
    }
    std::uint64_t bytes() const { return Read().bytes - m_start; }
    std::uint64_t reads() const { return Read().reads - m_startReads; }

private:
    struct Reading {
        std::uint64_t bytes; // before this reading
        std::uint64_t reads;
        std::uint64_t own;
    };
    static Reading Read()
    {
        const int fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
        char text[4096];
        const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        if (got <= 0)
            return {0, 0, 0};
        text[got] = '\0';
        const auto field = [&](const char* name) -> std::uint64_t {
            const char* at = std::strstr(text, name);
            return at == nullptr ? 0 : std::strtoull(at + std::strlen(name), nullptr, 10);
        };
        return {field("rchar:"), field("syscr:"), std::uint64_t(got)};
    }
    std::uint64_t m_start;
    std::uint64_t m_startReads;
};

// The bytes that FreeImage's decoder asks for and gets when it decodes the file from a handle of
// the C library.
std::uint64_t BytesTakenByDecoder(const QString& path, FREE_IMAGE_FORMAT fif)
{
    struct Counting {
        FILE* file;
        std::uint64_t taken;
    };
    FreeImageIO io{};
    io.read_proc = [](void* buffer, unsigned size, unsigned count, fi_handle handle) {
        auto* counting = static_cast<Counting*>(handle);
        const std::size_t got = std::fread(buffer, 1, std::size_t(size) * count, counting->file);
        counting->taken += got;
        return unsigned(got / size);
    };
    io.seek_proc = [](fi_handle handle, long offset, int origin) {
        return std::fseek(static_cast<Counting*>(handle)->file, offset, origin);
    };
    io.tell_proc = [](fi_handle handle) {
        return std::ftell(static_cast<Counting*>(handle)->file);
    };
    Counting counting{std::fopen(QFile::encodeName(path).constData(), "rb"), 0};
    if (counting.file == nullptr)
        return 0;
    FIBITMAP* dib = FreeImage_LoadFromHandle(fif, &io, &counting, 0);
    std::fclose(counting.file);
    if (dib == nullptr)
        return 0;
    FreeImage_Unload(dib);
    return counting.taken;
}

// An uncompressed TIFF of random pixels in strips stored in their order: a grey one, or a colour
// one plane by plane, as scanners and microscopes write them, of which the decoder takes a strip
// of each plane in turn, each far from the one before.
QByteArray WriteStripTiff(const QString& path, int width, int height, int planes, int rowsPerStrip)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (tif == nullptr)
        return QByteArray();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, planes);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, planes == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::minstd_rand draw(1215);
    QByteArray row(width, '\0');
    bool written = true;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (int y = 0; y < height && written; ++y) {
            for (char& byte : row)
                byte = char(draw());
            written = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), plane) == 1;
        }
    }
    TIFFClose(tif);
    QFile file(path);
    return written && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A loaded image saved as an uncompressed BMP into the file scratch: its pixels as the bitmap
// keeps them, packed where they take less than a byte, which no byte view shows. Empty when it
// cannot be saved.
QByteArray SavedAsBmp(zv::CxImage& image, const QString& scratch)
{
    QFile file(scratch);
    return image.save(scratch, {}) == zv::eStatusOk && file.open(QIODevice::ReadOnly)
               ? file.readAll()
               : QByteArray();
}

// A load of the picture at path with its change time moved at the decode's first read, or halfway
// through it, gives the plain load's pixels with one decode and no log line. Through the file
// alone, with the change time moved after the decode, the bytes that the decoder took read the same
// again; no more bytes are read again than FreeImage's decoder takes from a C-library handle, and
// at least leastTaken.
void ExpectChangeTimeMovedReadsAgainOnlyWhatWasTaken(const QString& path, FREE_IMAGE_FORMAT fif,
                                                     std::uint64_t leastTaken)
{
    const QString scratch = path + QStringLiteral(".saved.bmp");
    const std::uint64_t taken = BytesTakenByDecoder(path, fif);
    ASSERT_GE(taken, leastTaken) << "the decoder takes what the picture holds";

    g_decodeReads = 0;
    g_moveChangeTimeOf.clear();
    const zv::DecoderReadObserver before = zv::SetDecoderReadObserver(&CountReadsAndMoveChangeTime);
    zv::CxImage plain;
    const unsigned int plainStatus = plain.load(path);
    zv::SetDecoderReadObserver(before);
    ASSERT_EQ(plainStatus, zv::eStatusOk);
    const int plainReads = g_decodeReads;
    const QByteArray plainPixels = SavedAsBmp(plain, scratch);

    const QByteArray name = QFile::encodeName(path);
    for (const int atRead : {0, plainReads / 2}) {
        SCOPED_TRACE("change time moved at read " + std::to_string(atRead));
        struct stat opened;
        ASSERT_EQ(::stat(name.constData(), &opened), 0);
        const quiltest::LogCapture log;
        zv::CxImage moved;
        ASSERT_EQ(LoadMovingChangeTime(moved, path, opened.st_ctim, atRead), zv::eStatusOk);
        struct stat after;
        ASSERT_EQ(::stat(name.constData(), &after), 0);
        ASSERT_FALSE(SameTime(after.st_ctim, opened.st_ctim)) << "the change time did not move";
        const QByteArray pixels = SavedAsBmp(moved, scratch);
        EXPECT_FALSE(pixels.isEmpty());
        EXPECT_TRUE(pixels == plainPixels);
        EXPECT_EQ(g_decodeReads, plainReads) << "not one decode";
        EXPECT_EQ(log.lines(), QStringList());
    }

    zv::CxDecoderFile file(name);
    FIBITMAP* dib = file.decode(fif, 0);
    ASSERT_NE(dib, nullptr);
    FreeImage_Unload(dib);
    struct stat st;
    ASSERT_EQ(::stat(name.constData(), &st), 0);
    do
        ASSERT_EQ(::chmod(name.constData(), (st.st_mode & 07777) ^ 0040), 0);
    while (!file.statusChanged());
    const CxBytesReadByThisThread readAgain;
    EXPECT_EQ(file.decodedBytesFault(), QString());
    EXPECT_LE(readAgain.bytes(), taken);
    EXPECT_GE(readAgain.bytes(), leastTaken) << "everything taken is read again";
}

// A load whose file's change time moved reads again the bytes that its decoder took, each once:
// not the windows read ahead for the small reads, of which the decoder may take a few bytes
// before it seeks to the next plane's strip. Strips of 8,000 bytes are read straight from the
// file, strips of 800 bytes through the window.
TEST(ImageLoad, PlanarTiffWithItsChangeTimeMovedReadsAgainOnlyWhatItsDecoderTook)
{
    constexpr int kWidth = 200;
    constexpr int kHeight = 160;
    zv::RouteDecoderMessages();
    QTemporaryDir dir;
    for (const int rowsPerStrip : {40, 4}) {
        SCOPED_TRACE(std::to_string(kWidth * rowsPerStrip) + "-byte strips");
        const QString path = dir.filePath(QStringLiteral("planar-%1.tif").arg(rowsPerStrip));
        const QByteArray bytes = WriteStripTiff(path, kWidth, kHeight, 3, rowsPerStrip);
        ASSERT_GT(bytes.size(), 64 * 1024) << "the file outgrows one window";
        ExpectChangeTimeMovedReadsAgainOnlyWhatWasTaken(path, FIF_TIFF, 3u * kWidth * kHeight);
    }
}

// A grey TIFF whose strips, a little over 4 KiB each, follow one another in the file. The decode
// takes each strip in a read that goes on from the one before, and these come from windows read
// ahead: a few reads per 64 KiB of strips, not a read a strip.
TEST(ImageLoad, TiffWithStripsOverFourKibInFileOrderIsReadAWindowAtATime)
{
    constexpr int kWidth = 4160;
    constexpr int kHeight = 240;
    constexpr std::uint64_t kStripBytes = std::uint64_t(kWidth) * kHeight;
    zv::RouteDecoderMessages();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in-order.tif"));
    ASSERT_FALSE(WriteStripTiff(path, kWidth, kHeight, 1, 1).isEmpty());

    zv::CxDecoderFile file(QFile::encodeName(path));
    const CxBytesReadByThisThread reads;
    FIBITMAP* dib = file.decode(FIF_TIFF, 0);
    const std::uint64_t count = reads.reads();
    ASSERT_NE(dib, nullptr);
    FreeImage_Unload(dib);
    EXPECT_LE(count, 2 * (kStripBytes / 65536 + 1)) << "at most two reads per 64 KiB of strips";

    ExpectChangeTimeMovedReadsAgainOnlyWhatWasTaken(path, FIF_TIFF, kStripBytes);
}

// A rewrite of one byte of a picture, with its times put back, and whether a load that meets it
// must refuse the picture.
struct SxByteRewrite {
    const char* name;
    int offset;
    bool refused;
};

// Loads the picture at path, whose bytes are bytes, once for each rewrite, made at the decode's
// first read at offset at: a refused load says that the file changed, one that is not refused
// gives the pixels expected.
void ExpectByteRewritesJudged(const QString& path, const QByteArray& bytes, std::uint64_t at,
                              const std::vector<SxByteRewrite>& rewrites,
                              const std::function<QByteArray(zv::CxImage&)>& pixels,
                              const QByteArray& expected)
{
    const QFileInfo file(path);
    for (const SxByteRewrite& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.name);
        ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(file.path(), file.fileName(), bytes));
        QByteArray changed = bytes;
        changed[rewrite.offset] = char(~changed[rewrite.offset]);
        const quiltest::LogCapture log;
        zv::CxImage image;
        const unsigned int status = LoadRewrittenAtRead(image, path, at, changed);

        ASSERT_TRUE(g_change.done);
        if (rewrite.refused) {
            EXPECT_EQ(status, zv::eStatusFailed);
            EXPECT_EQ(log.lines(), RefusalLines(path, "The file changed while it was read."));
        } else {
            EXPECT_EQ(status, zv::eStatusOk);
            EXPECT_TRUE(pixels(image) == expected);
            EXPECT_EQ(log.lines(), QStringList());
        }
    }
}

// A 16-colour BMP of 4-bit run-length data: runs of two colours in turn, and stretches of pixels
// stored as they are, each row ended by its mark. The decoder reads it a byte or two at a time,
// and stops at the last row's last pixel, before the end mark. The pixels that it stands for are
// in expected, packed as FreeImage keeps them; its run-length data is at [dataStart, dataEnd),
// padding after it. The last byte that the decoder takes is the colour of the last run, at
// dataEnd - 3.
struct SxRunLengthBmp {
    QByteArray bytes;
    QByteArray expected;
    int dataStart = 0;
    int dataEnd = 0;
};

SxRunLengthBmp WriteRunLengthBmp(int width, int height, int padding)
{
    std::minstd_rand draw(1215);
    const auto below = [&](int n) { return int(draw() % unsigned(n)); };
    QByteArray data;
    std::vector<int> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width;) {
            const int n = std::min(width - x, 1 + below(40));
            const bool last = y + 1 == height && x + n == width;
            if (n < 3 || below(4) == 0 || last) {
                const int colours[2] = {below(16), below(16)};
                data.append(char(n)).append(char(colours[0] << 4 | colours[1]));
                for (int i = 0; i < n; ++i)
                    pixels.push_back(colours[i % 2]);
            } else {
                data.append('\0').append(char(n));
                for (int i = 0; i < n; ++i)
                    pixels.push_back(below(16));
                for (int i = 0; i < n; i += 2)
                    data.append(
                        char(pixels[pixels.size() - std::size_t(n - i)] << 4 |
                             (i + 1 < n ? pixels[pixels.size() - std::size_t(n - i - 1)] : 0)));
                if ((n + 1) / 2 % 2 != 0)
                    data.append('\0');
            }
            x += n;
        }
        data.append('\0').append(y + 1 < height ? '\0' : '\1');
    }

    SxRunLengthBmp bmp;
    bmp.dataStart = 14 + 40 + 16 * 4;
    bmp.dataEnd = bmp.dataStart + data.size();
    QByteArray& bytes = bmp.bytes;
    bytes = QByteArray(bmp.dataStart, '\0');
    const auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    const auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, quint32(bmp.dataEnd + padding));
    put32(10, quint32(bmp.dataStart));
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    put16(26, 1);
    put16(28, 4);
    put32(30, 2); // run-length encoded, 4 bits a pixel
    put32(34, quint32(data.size()));
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 16);
    for (int i = 0; i < 16; ++i)
        put32(54 + 4 * i, quint32(i * 0x0f0f0f + (i % 3) * 0x20));
    bytes.append(data).append(QByteArray(padding, '\x5a'));

    // The first row in the file is the bottom one, FreeImage's first.
    const int line = (width + 1) / 2;
    for (int y = 0; y < height; ++y) {
        QByteArray row(line, '\0');
        for (int x = 0; x < width; ++x)
            row[x / 2] = char(row[x / 2] | pixels[std::size_t(y) * width + x] << (x % 2 ? 0 : 4));
        bmp.expected.append(row);
    }
    return bmp;
}

// Each read of the run-length data takes a byte or two from the window. The load checks every
// one of them: moving the change time changes nothing, a rewrite of a byte that it took, early
// in the file or in the read just before the last, is refused, and one of the padding after the
// picture, which it never took, is not.
TEST(ImageLoad, RunLengthBmpReadAByteOrTwoAtATimeIsCheckedToItsLastByte)
{
    constexpr int kWidth = 480;
    constexpr int kHeight = 360;
    constexpr int kPadding = 200;
    QTemporaryDir dir;
    const SxRunLengthBmp bmp = WriteRunLengthBmp(kWidth, kHeight, kPadding);
    ASSERT_GT(bmp.dataEnd, 64 * 1024 + 1024) << "the data outgrows one window";
    const QString path = dir.filePath(QStringLiteral("rle4.bmp"));
    ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QStringLiteral("rle4.bmp"), bmp.bytes));
    const QString scratch = dir.filePath(QStringLiteral("saved.bmp"));
    // The pixels of a load, saved uncompressed: rows of 4-bit pixels padded to 4 bytes.
    const auto pixels = [&](zv::CxImage& image) {
        const QByteArray saved = SavedAsBmp(image, scratch);
        const int line = (kWidth + 1) / 2;
        const int pitch = (line + 3) / 4 * 4;
        const int start =
            saved.size() >= 14 ? qFromLittleEndian<qint32>(saved.constData() + 10) : 0;
        QByteArray rows;
        if (start >= 14 && saved.size() >= start + pitch * kHeight)
            for (int y = 0; y < kHeight; ++y)
                rows.append(saved.mid(start + y * pitch, line));
        return rows;
    };
    zv::CxImage plain;
    ASSERT_EQ(plain.load(path), zv::eStatusOk);
    ASSERT_TRUE(pixels(plain) == bmp.expected) << "the decoder reads the runs as written";

    ExpectChangeTimeMovedReadsAgainOnlyWhatWasTaken(path, FIF_BMP, std::uint64_t(bmp.dataEnd - 2));

    // At the decoder's last read, of the last run's colours.
    ExpectByteRewritesJudged(
        path, bmp.bytes, std::uint64_t(bmp.dataEnd - 3),
        {
            {"a byte of the data in the first 64 KiB", bmp.dataStart + 30000, true},
            {"the byte taken in the read before the last", bmp.dataEnd - 4, true},
            {"the padding after the picture", bmp.dataEnd + kPadding / 2, false},
        },
        pixels, bmp.expected);
}

// A BMP whose rows start some way past its headers: the bytes between them are read ahead into
// the window with the headers, but the decoder seeks past them. A program rewriting them with
// the times put back changes nothing that the load took, and the picture loads whole; a rewrite
// of bytes that it took, in the headers or in the rows it had read ahead, is refused.
TEST(ImageLoad, RewriteOfBytesTheDecoderNeverTookLoadsWholeOfBytesItTookIsRefused)
{
    constexpr int kGap = 1000;
    QTemporaryDir dir;
    const QString reference = dir.filePath(QStringLiteral("reference.bmp"));
    QByteArray bytes = WriteColourPicture(reference, 61, 37, 24);
    ASSERT_GT(bytes.size(), 54);
    zv::CxImage plain;
    ASSERT_EQ(plain.load(reference), zv::eStatusOk);
    const QByteArray pixels = PixelRows(plain, 3);
    const quint32 rows = qFromLittleEndian<quint32>(bytes.constData() + 10);
    ASSERT_EQ(rows, 54u);
    bytes.insert(int(rows), QByteArray(kGap, '\x5a'));
    qToLittleEndian<quint32>(quint32(bytes.size()), bytes.data() + 2);
    qToLittleEndian<quint32>(rows + kGap, bytes.data() + 10);
    const QString path = dir.filePath(QStringLiteral("gap.bmp"));
    ASSERT_NO_FATAL_FAILURE(zvtest::WriteFile(dir.path(), QStringLiteral("gap.bmp"), bytes));
    zv::CxImage whole;
    ASSERT_EQ(whole.load(path), zv::eStatusOk);
    ASSERT_EQ(PixelRows(whole, 3), pixels) << "the decoder reads the rows where the header says";

    // At the read of the rows: the headers, the gap and the rows are in the window by then.
    ExpectByteRewritesJudged(
        path, bytes, rows + kGap,
        {
            {"between the headers and the rows", int(rows) + kGap / 2, false},
            {"the horizontal resolution in the header", 38, true},
            {"a pixel of the first row", int(rows) + kGap + 10, true},
        },
        [](zv::CxImage& image) { return PixelRows(image, 3); }, pixels);
}

// A path that names no file, directly or through a link, is refused as one that cannot be
// opened.
TEST(ImageLoad, PathThatCannotBeOpenedIsRefusedAsSuch)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    const QString dangling = dir.filePath(QStringLiteral("dangling.png"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone.png")), dangling));
    const QString inMissingFolder = dir.filePath(QStringLiteral("no-folder/picture.jpg"));
    for (const QString& path : {missing, dangling, inMissingFolder}) {
        const quiltest::LogCapture log;
        zv::CxImage image;
        EXPECT_EQ(image.load(path), zv::eStatusFailed) << path.toStdString();
        EXPECT_EQ(
            log.lines(),
            RefusalLines(path, QStringLiteral("FreeImage_Load: failed to open file %1").arg(path)))
            << path.toStdString();
    }
}

// A camera or a copy writing into the folder: the file is cut to nothing and written again
// while it is loaded, once for each load, anywhere in it. Each load gives the picture that the
// file holds between the writes, pixel for pixel, or is refused.
TEST(ImageClaim, PictureRewrittenWhileItLoadsIsLoadedWholeOrRefused)
{
    constexpr int kRounds = 3000;
    struct Picture {
        const char* name;
        int bpp;
    };
    const Picture pictures[] = {{"rewritten.png", 24},   {"rewritten.jpg", 24},
                                {"rewritten.tif", 24},   {"rewritten16.bmp", 16},
                                {"rewritten24.bmp", 24}, {"rewritten32.bmp", 32}};
    QTemporaryDir dir;
    for (const Picture& picture : pictures) {
        const char* name = picture.name;
        const QString path = dir.filePath(QString::fromLatin1(name));
        const QByteArray bytes = WriteColourPicture(path, 61, 37, picture.bpp);
        ASSERT_FALSE(bytes.isEmpty()) << name;
        zv::CxImage whole;
        ASSERT_EQ(whole.load(path), zv::eStatusOk) << name;
        const QByteArray pixels = PixelRows(whole, picture.bpp / 8);

        // Each rewrite starts after a drawn number of yields; the most it may draw shrinks when
        // a rewrite comes after its load has ended and grows otherwise, so that the rewrites
        // land all over a load however long a load takes on this machine.
        std::atomic<int> started{0};
        std::atomic<int> finished{0};
        std::atomic<bool> done{false};
        std::thread writer([&] {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) << name;
            std::minstd_rand draw(1215);
            unsigned reach = 64;
            int rewritten = 0;
            while (!done) {
                const int round = started.load();
                if (round == rewritten) {
                    std::this_thread::yield();
                    continue;
                }
                rewritten = round;
                for (unsigned n = unsigned(draw()) % reach; n > 0; --n)
                    std::this_thread::yield();
                reach = finished.load() >= round ? std::max(8u, reach * 3 / 4) : reach + reach / 8;
                file.resize(0);
                file.seek(0);
                file.write(bytes);
            }
        });
        const quiltest::LogCapture log;
        int refused = 0;
        int otherPixels = 0;
        for (int round = 0; round < kRounds; ++round) {
            zv::CxImage image;
            ++started;
            const unsigned int status = image.load(path);
            ++finished;
            if (status == zv::eStatusOk) {
                if (PixelRows(image, picture.bpp / 8) != pixels)
                    ++otherPixels;
            } else {
                EXPECT_EQ(status, zv::eStatusFailed) << name;
                ++refused;
            }
        }
        done = true;
        writer.join();
        EXPECT_EQ(otherPixels, 0) << name << ": loads that gave pixels the file never held";
        EXPECT_GT(refused, 0) << name << ": the file changed under the loads";
        EXPECT_LT(refused, kRounds) << name << ": no load came between the writes";
    }
}

} // namespace
