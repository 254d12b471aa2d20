#include "coretest.h"

#include "zvcore/buffers/status.h"
#include "zvcore/core/system/fileutils.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

using zvtest::WriteFile;

// Files of the list are created empty; names ending in "/" are created as folders.
void Populate(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        if (entry.endsWith(QLatin1Char('/')))
            ASSERT_TRUE(QDir(root).mkpath(entry));
        else
            WriteFile(root, entry, QByteArray());
    }
}

// ---- Free names -------------------------------------------------------------------------

struct FilenameCase {
    QStringList existing;
    QString base;
    QString extension;
    bool bracketStyle;
    int digitCount;
    QString expected;
};

TEST(GenerateFilename, FreeNameInEachStyle)
{
    const FilenameCase cases[] = {
        {{}, "img", "png", true, 0, "img.png"},
        {{"img.png"}, "img", "png", true, 0, "img(1).png"},
        {{"img.png", "img(1).png"}, "img", "png", true, 0, "img(2).png"},
        {{"img.png", "img(1).png"}, "img", "png", true, 3, "img(002).png"},
        // The name sort is not numeric: img(9) is listed last, 10 is taken, 11 is free.
        {{"img.png", "img(9).png", "img(10).png"}, "img", "png", true, 0, "img(11).png"},
        {{"img.png", "img(x).png"}, "img", "png", true, 0, "img(1).png"},
        // A file of another extension that starts like the base makes the name numbered.
        {{"img_old.png"}, "img", "png", true, 0, "img(1).png"},
        // Wildcards ignore case.
        {{"IMG.PNG"}, "img", "png", true, 0, "img(1).png"},
        {{"img.png", "IMG(4).PNG"}, "img", "png", true, 0, "img(5).png"},
        // A folder of the plain name is not overwritten either.
        {{"img.png/"}, "img", "png", true, 0, "img(1).png"},
        // Dot files are ordinary files here.
        {{".cfg.png", ".cfg(1).png"}, ".cfg", "png", true, 0, ".cfg(2).png"},
        {{}, "img", "png", false, 5, "img-00001.png"},
        {{"img-00007.png"}, "img", "png", false, 5, "img-00008.png"},
        {{"img-9.png", "img-10.png"}, "img", "png", false, 0, "img-11.png"},
        {{}, "img", "png", false, -3, "img-1.png"},
        {{"my-img-3.png"}, "my-img", "png", false, 0, "my-img-1.png"},
        {{"my-img-3.png", "my-img-1.png"}, "my-img", "png", false, 0, "my-img-2.png"},
        // Numbers beyond 32 bits count on; the largest 64-bit number starts again at 1.
        {{"img.png", "img(2147483647).png"}, "img", "png", true, 0, "img(2147483648).png"},
        {{"img.png", "img(9223372036854775807).png"}, "img", "png", true, 0, "img(1).png"},
        // A folder of the largest number: counting on must not overflow.
        {{"img.png", "img(9223372036854775806).png", "img(9223372036854775807).png/"},
         "img",
         "png",
         true,
         0,
         "img(1).png"},
        // The sort is by character: "IMG(7)" comes before "img(5)", so 5 is the last number.
        {{"img.png", "img(5).png", "IMG(7).PNG"}, "img", "png", true, 0, "img(6).png"},
        // Wildcards of the base take part in the matching: "img?" matches "imgX.png".
        {{"imgX.png"}, "img?", "png", true, 0, "img?(1).png"},
        // The number runs from the first "(": a base holding one reads no number.
        {{"a(b.png", "a(b(4).png"}, "a(b", "png", true, 0, "a(b(1).png"},
        // ... and up to the last ".": an extension holding one reads no number either.
        {{"img-3.tar.gz"}, "img", "tar.gz", false, 0, "img-1.tar.gz"},
        // A folder of the first numbered name is taken as well.
        {{"img.png", "img(1).png/"}, "img", "png", true, 0, "img(2).png"},
        {{"img-01.png/"}, "img", "png", false, 2, "img-02.png"},
    };
    for (const FilenameCase& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Populate(dir.path(), c.existing);
        const QString what = c.existing.join(',') + " -> " + c.expected;
        EXPECT_EQ(
            zv::GenerateFilename(dir.path(), c.base, c.extension, c.bracketStyle, c.digitCount),
            c.expected)
            << what.toStdString();
        // With or without the trailing separator.
        EXPECT_EQ(zv::GenerateFilename(dir.path() + '/', c.base, c.extension, c.bracketStyle,
                                       c.digitCount),
                  c.expected)
            << what.toStdString();
    }
}

TEST(GenerateFilename, FullPathKeepsFolderAndDropsBracketedNumber)
{
    const struct {
        QStringList existing;
        QString name;
        QString expected;
    } cases[] = {
        {{"scan(3).tif"}, "scan(3).tif", "scan(4).tif"},
        {{"scan(3).tif", "scan(4).tif"}, "scan(3).tif", "scan(5).tif"},
        {{"scan.tif"}, "scan.tif", "scan(1).tif"},
        {{}, "scan.tif", "scan.tif"},
        // Everything between the first and the last point goes.
        {{"a.b.c.tif"}, "a.b.c.tif", "a(1).tif"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Populate(dir.path(), c.existing);
        EXPECT_EQ(zv::GenerateFullFilename(dir.filePath(c.name)), dir.filePath(c.expected));
    }
}

TEST(GenerateSubdirName, CountsUpPastExistingFolders)
{
    const struct {
        QStringList existing;
        QString name;
        QString expected;     // GenerateSubdirName
        QString expectedFull; // name part of GenerateFullSubdirName
    } cases[] = {
        {{}, "out", "out", "out"},
        {{"out/"}, "out", "out(1)", "out(1)"},
        {{"out/", "out(1)/"}, "out", "out(2)", "out(2)"},
        // Only folders count.
        {{"out"}, "out", "out", "out"},
        // The full form starts from the name without its bracketed number.
        {{"out/", "out(1)/"}, "out(1)", "out(1)(1)", "out(2)"},
        {{}, "out(7)", "out(7)", "out"},
        // Placeholders in the name stay text.
        {{"run%1/"}, "run%1", "run%1(1)", "run%1(1)"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Populate(dir.path(), c.existing);
        EXPECT_EQ(zv::GenerateSubdirName(dir.path(), c.name), c.expected);
        EXPECT_EQ(zv::GenerateFullSubdirName(dir.path(), c.name), dir.filePath(c.expectedFull));
        EXPECT_EQ(zv::GenerateFullSubdirName(dir.path() + '/', c.name),
                  dir.filePath(c.expectedFull));
    }
}

// "p\" is a folder of its own beside "p": names are looked up inside it, never beside it as
// "p\img-1.png" or "p\out".
TEST(GenerateNames, FolderNameEndingInABackslashIsAFolderOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Populate(dir.path(), {"p/img-1.png", "p/out/", "p\\img-1.png", "p\\out/", "p\\/"});
    const QString folder = dir.filePath("p\\");
    EXPECT_EQ(zv::GenerateFilename(folder, "img", "png", false, 0), "img-1.png");
    EXPECT_EQ(zv::GenerateSubdirName(folder, "out"), "out");
    EXPECT_EQ(zv::GenerateFullSubdirName(folder, "out"), folder + "/out");
    EXPECT_EQ(zv::GenerateFullFilename(folder + "/img.png"), folder + "/img.png");

    Populate(dir.path(), {"p\\/img-1.png", "p\\/out/"});
    EXPECT_EQ(zv::GenerateFilename(folder, "img", "png", false, 0), "img-2.png");
    EXPECT_EQ(zv::GenerateSubdirName(folder, "out"), "out(1)");
}

TEST(GetBasenameRoot, RemovesOnlyATrailingBracketedInteger)
{
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"", ""},
        {"scan(12)", "scan"},
        {"scan (12)", "scan "},
        {"  scan(3)  ", "scan"},
        {"scan(-2)", "scan"},
        {"scan(+2)", "scan"},
        {"a(1)(2)", "a(1)"},
        {"(5)", ""},
        {"scan(x)", "scan(x)"},
        {"scan()", "scan()"},
        {"scan(-)", "scan(-)"},
        {"scan( 3)", "scan( 3)"},
        {"scan(3).tif", "scan(3).tif"},
        {"scan)3(", "scan)3("},
        {"  plain  ", "  plain  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zv::GetBasenameRoot(c.name), c.expected) << c.name.toStdString();
}

// ---- MD5 ----------------------------------------------------------------------------------

TEST(FileMd5Sum, DigestsOfKnownContents)
{
    QByteArray pattern(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char(i % 251);
    // Digests from published vectors and from md5sum over the same bytes.
    const struct {
        QByteArray content;
        QByteArray hex;
    } cases[] = {
        {QByteArray(), "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {QByteArray(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        {pattern, "028bfcc1395093c0df0dc731de96e1b5"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        WriteFile(dir.path(), "f.bin", c.content);
        QByteArray digest;
        ASSERT_EQ(zv::FileMd5Sum(dir.filePath("f.bin"), digest), zv::eStatusOk);
        EXPECT_EQ(digest.toHex(), c.hex);
    }
}

TEST(FileMd5Sum, FailuresLeaveTheDigestAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray digest("kept");
    EXPECT_EQ(zv::FileMd5Sum(dir.filePath("missing.bin"), digest), zv::eStatusFileMissing);
    EXPECT_EQ(zv::FileMd5Sum(dir.path(), digest), zv::eStatusFileNotReadable);
    EXPECT_EQ(digest, QByteArray("kept"));
}

TEST(FileMd5Sum, UnreadableFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files without read permission";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray digest("kept");
    WriteFile(dir.path(), "locked.bin", "abc");
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked.bin"), QFileDevice::Permissions()));
    EXPECT_EQ(zv::FileMd5Sum(dir.filePath("locked.bin"), digest), zv::eStatusFileNotReadable);
    EXPECT_EQ(digest, QByteArray("kept"));
}

// ---- Paths as bytes -----------------------------------------------------------------------

TEST(FileSystemRepresentation, Utf8BytesAndBack)
{
    const QString ascii = QStringLiteral("/no/such/folder/file(1).tif");
    EXPECT_EQ(zv::FileSystemRepresentation(ascii), QByteArray("/no/such/folder/file(1).tif"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = QString::fromUtf8("\xc3\x9c"
                                           "ber-\xe2\x82\xac.tif"); // Über-€.tif
    WriteFile(dir.path(), name, "x");
    const QByteArray expected = QFile::encodeName(dir.path()) + "/\xc3\x9c"
                                                                "ber-\xe2\x82\xac.tif";
    const QByteArray bytes = zv::FileSystemRepresentation(dir.filePath(name));
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(access(bytes.constData(), R_OK), 0);
    EXPECT_EQ(zv::StringFromFileSystemRepresentation(bytes), dir.filePath(name));

    EXPECT_TRUE(zv::FileSystemRepresentation(QString()).isEmpty());
    EXPECT_TRUE(zv::StringFromFileSystemRepresentation(QByteArray()).isEmpty());
}

// ---- Last folders -------------------------------------------------------------------------

class LastDirs : public ::testing::Test
{
protected:
    void SetUp() override { Clear(); }
    void TearDown() override { Clear(); }
    static void Clear()
    {
        QSettings settings;
        settings.remove(QStringLiteral("lastOpenDir"));
        settings.remove(QStringLiteral("lastSaveDir"));
    }
};

TEST_F(LastDirs, HomeFolderUntilOneIsStored)
{
    EXPECT_EQ(zv::LastSaveDir(), QDir::homePath() + '/');
    EXPECT_EQ(zv::LastOpenDir(), QDir::homePath() + '/');

    zv::SetLastSaveDir(QStringLiteral("/data/results"));
    EXPECT_EQ(zv::LastSaveDir(), QStringLiteral("/data/results/"));
    EXPECT_EQ(QSettings().value(QStringLiteral("lastSaveDir")).toString(),
              QStringLiteral("/data/results"));
    EXPECT_EQ(zv::LastOpenDir(), QDir::homePath() + '/');

    zv::SetLastOpenDir(QStringLiteral("/data/in/"));
    EXPECT_EQ(zv::LastOpenDir(), QStringLiteral("/data/in/"));
    EXPECT_EQ(QSettings().value(QStringLiteral("lastOpenDir")).toString(),
              QStringLiteral("/data/in/"));
    QSettings().setValue(QStringLiteral("lastOpenDir"), QStringLiteral("/data/other"));
    EXPECT_EQ(zv::LastOpenDir(), QStringLiteral("/data/other/"));
    EXPECT_EQ(zv::LastSaveDir(), QStringLiteral("/data/results/"));

    // A trailing backslash belongs to the folder's name.
    zv::SetLastSaveDir(QStringLiteral("/data/res\\"));
    EXPECT_EQ(zv::LastSaveDir(), QStringLiteral("/data/res\\/"));
}

} // namespace
