// Image files read and written through the framework's image format manager after its
// start-up, which loads the image-file plug-in from this program's own application folder.
// Files are made and checked with the toolkit's own PNG codec.

#include "vek_utils/imagefile.h"
#include "vek_utils/imageloader.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/metadata/metadata.h"
#include "zvcore/core/runtime/startup.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Rows of a grey picture, top row first.
const std::vector<std::vector<std::uint8_t>> kPicture = {{1, 2, 3}, {200, 201, 202}};

// Writes through scanLine because Qt pads each image row to a multiple of four bytes, so a 3-byte
// row is not contiguous with the next.
QImage Picture()
{
    QImage image(3, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.scanLine(y)[x] = kPicture[std::size_t(y)][std::size_t(x)];
    return image;
}

// Copies each row's first width bytes, stepping by stride so row padding is dropped; the 64-bit
// cast keeps the offset product from overflowing int. It reads one byte per sample, so it fits
// only one-channel 8-bit images.
std::vector<std::vector<std::uint8_t>> Rows(const zv::SxImageBuf& image)
{
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.data + std::int64_t(y) * image.stride;
        rows.emplace_back(row, row + image.width);
    }
    return rows;
}

class ImageFiles : public testing::Test
{
protected:
    // The core is started once before the suite's first test and finished after its last, so all
    // tests share one started core.
    static void SetUpTestSuite() { zv::InitCore(false); }
    static void TearDownTestSuite() { zv::FinishCore(); }

    // Each test gets its own fixture and so its own temporary folder, removed with it.
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    QTemporaryDir m_dir;
};

TEST_F(ImageFiles, LoadGivesTheTopRowFirst)
{
    const QString file = path("grey.png");
    ASSERT_TRUE(Picture().save(file));

    zv::SxImageBuf image;
    zv::CxMetadata metadata;
    // The loader fills the buffer, which must be released with FreeBuffer before the record is
    // reused.
    ASSERT_TRUE(util::LoadImageFromFile(file, image, &metadata));
    EXPECT_EQ(image.dataType, zv::eUInt8);
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(Rows(image), kPicture);
    zv::FreeBuffer(image);

    // The same file through the generic loader, which takes the path under the key filename and
    // returns an object the caller owns.
    std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
    QString error;
    ASSERT_TRUE(loader->load({{QStringLiteral("filename"), file}}, image, &error));
    EXPECT_EQ(Rows(image), kPicture);
    zv::FreeBuffer(image);
}

TEST_F(ImageFiles, SaveWritesAnUprightFile)
{
    zv::SxImageBuf image;
    // The test requires a result of 0 before filling the 3 x 2 one-channel 8-bit buffer row by row
    // through its stride.
    ASSERT_EQ(
        zv::AllocBuffer(image, 3, 2, 1, zv::eUInt8, 0, 8, zv::ePixel, false, zv::eNoCompression),
        0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.data[std::int64_t(y) * image.stride + x] =
                kPicture[std::size_t(y)][std::size_t(x)];

    const QString file = path("saved.png");
    const QMap<QString, QVariant> options;
    EXPECT_TRUE(util::SaveImageToFile(file, image, nullptr, &options));
    zv::FreeBuffer(image);

    // Converting to 8-bit grey lets the bytes be compared whatever pixel format the saver chose.
    const QImage written = QImage(file).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(written.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(written.scanLine(y)[x], kPicture[std::size_t(y)][std::size_t(x)]);
}

TEST_F(ImageFiles, NoSaverOrLoaderForTheSuffix)
{
    zv::SxImageBuf image;
    ASSERT_EQ(
        zv::AllocBuffer(image, 2, 2, 1, zv::eUInt8, 0, 8, zv::ePixel, true, zv::eNoCompression),
        0u);
    // An unknown suffix makes the save fail before any file is created.
    EXPECT_FALSE(util::SaveImageToFile(path("picture.qqq"), image, nullptr, nullptr));
    EXPECT_FALSE(QFile::exists(path("picture.qqq")));
    zv::FreeBuffer(image);

    // A picture without a suffix goes to the format manager, which has no loader for it.
    const QString bare = path("data");
    // The format is named explicitly because Qt cannot infer it from a name without a suffix.
    ASSERT_TRUE(Picture().save(bare, "PNG"));
    EXPECT_FALSE(util::LoadImageFromFile(bare, image, nullptr));
    std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
    QString error;
    EXPECT_FALSE(loader->load({{QStringLiteral("filename"), bare}}, image, &error));
    EXPECT_EQ(error, QStringLiteral("Cannot load the %1.").arg(bare));
    // A failed load leaves no buffer to free.
    EXPECT_EQ(image.data, nullptr);
}

} // namespace
