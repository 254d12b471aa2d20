/*
 * Drives the file image loader through the generic loader interface. Text files of comma-separated
 * numbers and MAT files become one-channel double images, while unreadable files, absent names and
 * missing files fail with fixed messages and an emptied record. A fixture writes each input into a
 * per-test temporary folder and loads it with a fresh loader; table rows pair raw file bytes with
 * the expected size and row-major samples. Further tests check that caller-set layout fields
 * survive a load, that messages pass through the translator under the loader's class name, and
 * that the loader can be made from its meta-object.
 */
#include "vek_utils/imageloader.h"
#include "vek_utils/mat/matfilewriter.h"

#include "zvcore/buffers/memory.h"

#include "imageinfo.h"
#include "markingtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaClassInfo>
#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <vector>

namespace {

// The expected failure text; %1 is the full path of the file.
const char* const kCannotLoad = "Cannot load the %1.";

class TextMatrixFiles : public testing::Test
{
protected:
    // Writes the bytes and returns the path; the file is closed when it goes out of scope at
    // return, so its contents are on disk before any load.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    bool load(const QString& path, zv::SxImageBuf& image, QString* error)
    {
        // A fresh loader for each call, with the path as the only option.
        std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
        return loader->load({{QStringLiteral("filename"), path}}, image, error);
    }

    QTemporaryDir m_dir;
};

// A table row: file name, whose suffix picks the reader, then raw contents, expected outcome,
// size, and samples in row order.
struct MatrixCase {
    const char* name;
    const char* file;
    QByteArray bytes;
    bool ok;
    int width;
    int height;
    std::vector<double> samples;
};

std::ostream& operator<<(std::ostream& out, const MatrixCase& c) { return out << c.name; }

class TextMatrix : public TextMatrixFiles, public testing::WithParamInterface<MatrixCase>
{
};

TEST_P(TextMatrix, ReadsRowsOfCommaSeparatedNumbers)
{
    const MatrixCase& c = GetParam();
    const QString path = write(QLatin1String(c.file), c.bytes);
    zv::SxImageBuf image;
    // A marker that a successful load must leave unchanged.
    QString error = QStringLiteral("untouched");
    ASSERT_EQ(load(path, image, &error), c.ok);
    if (!c.ok) {
        // On failure the record is emptied as well as the message set.
        EXPECT_EQ(error, QString(QLatin1String(kCannotLoad)).arg(path));
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.width, 0);
        EXPECT_EQ(image.height, 0);
        return;
    }
    EXPECT_EQ(error, QStringLiteral("untouched"));
    ASSERT_NE(image.data, nullptr);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(image.dataType, zv::eDouble);
    EXPECT_EQ(image.colorBitDepth, 64);
    EXPECT_EQ(image.packing, zv::ePixel);
    // 8 bytes per double and no row padding, so the samples form one contiguous run and can be
    // compared in one go.
    EXPECT_EQ(image.stride, 8 * c.width);
    const double* samples = reinterpret_cast<const double*>(image.data);
    EXPECT_EQ(std::vector<double>(samples, samples + c.samples.size()), c.samples);
    zv::FreeBuffer(image);
}

// Fields are trimmed, and one that is empty, blank or not a number reads as 0, as " 1.5 , -2e3 ,x"
// gives 1.5, -2000, 0. A single final line feed closes the last row, but a second one adds an
// empty row. At width 1 that row is one empty field read as 0, giving 7, 8, 0, while at width 2 it
// is too short and the file fails. Rows of unequal length, an empty file and a name without a
// suffix all fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextMatrix,
    testing::Values(
        MatrixCase{"one line", "a.txt", "1,2,3", true, 3, 1, {1, 2, 3}},
        MatrixCase{
            "spaces, exponent, letters", "a.txt", " 1.5 , -2e3 ,x", true, 3, 1, {1.5, -2000, 0}},
        MatrixCase{"empty fields", "a.txt", ",\n\t,5", true, 2, 2, {0, 0, 0, 5}},
        MatrixCase{"C-locale decimal point only",
                   "a.txt",
                   "1.25,1e-2,+4\n0,5,6",
                   true,
                   3,
                   2,
                   {1.25, 0.01, 4, 0, 5, 6}},
        MatrixCase{
            "final line feed ends the last row", "a.txt", "1,2\n3,4\n", true, 2, 2, {1, 2, 3, 4}},
        MatrixCase{"carriage returns before line feeds",
                   "a.txt",
                   "1,2\r\n3,4\r\n",
                   true,
                   2,
                   2,
                   {1, 2, 3, 4}},
        MatrixCase{"two final line feeds at width 1", "a.txt", "7\n8\n\n", true, 1, 3, {7, 8, 0}},
        MatrixCase{"suffix in capitals", "data.TXT", "5,6", true, 2, 1, {5, 6}},
        MatrixCase{"UTF-8 byte-order mark",
                   "a.txt",
                   "\xEF\xBB\xBF"
                   "7,8",
                   true,
                   2,
                   1,
                   {7, 8}},
        MatrixCase{"second line shorter", "a.txt", "1,2\n3", false, 0, 0, {}},
        MatrixCase{"second line longer", "a.txt", "1\n2,3", false, 0, 0, {}},
        MatrixCase{"two final line feeds at width 2", "a.txt", "1,2\n3,4\n\n", false, 0, 0, {}},
        MatrixCase{"empty file", "a.txt", "", false, 0, 0, {}},
        MatrixCase{"no suffix: not a matrix", "data", "1,2,3", false, 0, 0, {}}));

TEST_F(TextMatrixFiles, KeepsTheCallersLayoutFieldsAndEmptiesTheRecordOnFailure)
{
    // The builder presets layout fields that a successful load must keep.
    zv::SxImageBuf image =
        quiltest::ImageInfo().channelLayout(0).bayerGrid(zv::eRGGB).mosaicWidth(2).mosaicHeight(3);
    ASSERT_TRUE(load(write(QStringLiteral("m.txt"), "1,2"), image, nullptr));
    EXPECT_EQ(image.channelLayout, 0);
    EXPECT_EQ(image.bayerGrid, zv::eRGGB);
    EXPECT_EQ(image.mosaicWidth, 2);
    EXPECT_EQ(image.mosaicHeight, 3);
    // Compression is set by the load rather than kept from the caller.
    EXPECT_EQ(image.compression, zv::eNoCompression);
    zv::FreeBuffer(image);

    // On failure every field goes back to empty, including ones the caller set, such as width 9
    // and the Bayer grid.
    zv::SxImageBuf refused = quiltest::ImageInfo().channelLayout(0).bayerGrid(zv::eRGGB).width(9);
    ASSERT_FALSE(load(write(QStringLiteral("bad.txt"), "1,2\n3"), refused, nullptr));
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(refused.width, 0);
    EXPECT_EQ(refused.bayerGrid, zv::eBayerNone);
}

TEST_F(TextMatrixFiles, NamesWhatIsMissing)
{
    std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
    zv::SxImageBuf image;
    QString error;
    const QString path = m_dir.filePath(QStringLiteral("absent.txt"));

    // A wrong key is reported before the path is looked at.
    EXPECT_FALSE(loader->load({{QStringLiteral("file"), path}}, image, &error));
    EXPECT_EQ(error, QStringLiteral("File name is not specified."));
    EXPECT_FALSE(loader->load({{QStringLiteral("filename"), path}}, image, &error));
    EXPECT_EQ(error, QStringLiteral("Filename %1 does not exist.").arg(path));
    // A null message pointer is accepted.
    EXPECT_FALSE(loader->load({{QStringLiteral("filename"), path}}, image, nullptr));
    EXPECT_EQ(image.data, nullptr);

    // Keys besides the file name are ignored.
    const QString real = write(QStringLiteral("x.txt"), "4");
    ASSERT_TRUE(loader->load({{QStringLiteral("filename"), real}, {QStringLiteral("other"), 1}},
                             image, &error));
    EXPECT_EQ(reinterpret_cast<const double*>(image.data)[0], 4.0);
    zv::FreeBuffer(image);
}

// MAT files, in either letter case, go to the MAT reader: a plain double matrix becomes the
// image, element (r, c) at row r, column c; a file it cannot read leaves an empty record.
TEST_F(TextMatrixFiles, MatFilesGoToTheMatReader)
{
    const QString path = m_dir.filePath(QStringLiteral("m.MAT"));
    const double columns[] = {1, 4, 2, 5, 3, 6}; // [[1 2 3]; [4 5 6]] in column order
    void* mat = matlab::MatOpenWrite(path);
    ASSERT_NE(mat, nullptr);
    // Written as a 2 x 3 variable named m, so element (r, c) holds 3r + c + 1.
    ASSERT_TRUE(matlab::AddVar(mat, columns, 2, 3, QStringLiteral("m")));
    ASSERT_TRUE(matlab::MatClose(mat));

    zv::SxImageBuf image;
    ASSERT_TRUE(load(path, image, nullptr));
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    ASSERT_EQ(image.dataType, zv::eDouble);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(reinterpret_cast<const double*>(image.data + r * image.stride)[c],
                      3 * r + c + 1);
    zv::FreeBuffer(image);

    const QString text = write(QStringLiteral("text.mat"), "1,2,3");
    QString error;
    // A width preset here shows the failed load resetting it to 0.
    image.width = 5;
    EXPECT_FALSE(load(text, image, &error));
    EXPECT_EQ(error, QString::fromLatin1(kCannotLoad).arg(text));
    EXPECT_EQ(image.data, nullptr);
    EXPECT_EQ(image.width, 0);
}

TEST_F(TextMatrixFiles, TextsAreTranslatedInTheLoadersContext)
{
    // The expected texts carry angle brackets, so they must have passed through the translator
    // installed with the loader's class name as context.
    quiltest::MarkingTranslator translator("util::FileImageLoader");
    QCoreApplication::installTranslator(&translator);
    zv::SxImageBuf image;
    QString noName;
    QString absent;
    util::FileImageLoader loader;
    // An empty option map gives the no-name message.
    loader.load({}, image, &noName);
    loader.load({{QStringLiteral("filename"), QStringLiteral("/no/such/file.txt")}}, image,
                &absent);
    // Removed before the checks so that a failed expectation cannot leave it installed for later
    // tests.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(noName, QStringLiteral("<File name is not specified.>"));
    EXPECT_EQ(absent, QStringLiteral("<Filename /no/such/file.txt does not exist.>"));
}

TEST(FileImageLoader, EveryInstanceIsANewLoader)
{
    std::unique_ptr<util::ImageLoader> first(util::ImageLoader::instance());
    std::unique_ptr<util::ImageLoader> second(util::ImageLoader::instance());
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(dynamic_cast<util::FileImageLoader*>(second.get()), nullptr);
    // Destroying the first loader must not affect the second, which still loads a file.
    first.reset();

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("one.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1");
    file.close();
    zv::SxImageBuf image;
    EXPECT_TRUE(second->load({{QStringLiteral("filename"), file.fileName()}}, image, nullptr));
    zv::FreeBuffer(image);
}

TEST(FileImageLoader, CanBeCreatedByNameFromItsMetaObject)
{
    const QMetaObject& meta = util::FileImageLoader::staticMetaObject;
    EXPECT_STREQ(meta.className(), "util::FileImageLoader");
    const int info = meta.indexOfClassInfo("CustomName");
    ASSERT_GE(info, 0);
    EXPECT_STREQ(meta.classInfo(info).value(), "File Image Loader");
    // newInstance needs an invokable constructor; this checks that the class can be created by
    // name through its meta-object.
    std::unique_ptr<QObject> made(meta.newInstance());
    EXPECT_NE(qobject_cast<util::FileImageLoader*>(made.get()), nullptr);
}

} // namespace
