/*
 * Tests the free functions of the MATLAB file layer directly: opening a .mat file for writing,
 * adding double matrices, text and images under a name prefix, closing, and loading an image back
 * with its metadata. The MatFile fixture's writeImage runs MatOpenWrite, AddImage and MatClose on
 * a file in a temporary directory and returns the variables the library lists. The tests then
 * compare plane names, matrix sizes, sample order and the SxImageInfo that AddImage fills. Later
 * tests cover failure paths (null handles, duplicate names, full or truncated files, unreadable
 * metadata and files cut at every byte), each expected to fail without leaving an image behind.
 */
#include "logcapture.h"
#include "mattest.h"

#include "vek_utils/mat/matfile.h"
#include "vek_utils/mat/matfilereader.h"
#include "vek_utils/mat/matfilewriter.h"
#include "vek_utils/mat/matimagemetadata.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/metadata/metadata.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstddef>
#include <vector>

namespace {

using mattest::ListVars;
using mattest::Numbered;
using mattest::SxVar;

class MatFile : public ::testing::Test
{
protected:
    void SetUp() override { mattest::RegisterOnce(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes one image into a file of its own; the file's variables as listed by the library.
    std::vector<SxVar> writeImage(const zv::SxImageBuf& img, bool raw, bool reverse = false,
                                  zv::SxImageInfo* written = nullptr)
    {
        // Every call writes the same image.mat, so a test must read the file before its next
        // write; the EXPECTs record failures, but the listing is still returned.
        const QString file = path(QStringLiteral("image.mat"));
        void* mat = matlab::MatOpenWrite(file);
        EXPECT_NE(mat, nullptr);
        zv::SxImageInfo info;
        // AddImage fills info with the shape of what it wrote, and info is copied out only when
        // asked for.
        EXPECT_TRUE(matlab::AddImage(mat, img, QStringLiteral("N"), reverse, info, raw));
        EXPECT_TRUE(matlab::MatClose(mat));
        if (written != nullptr)
            *written = info;
        return ListVars(file);
    }

    QTemporaryDir m_dir;
};

TEST_F(MatFile, NullHandlesAreRefused)
{
    zv::SxImageBuf img = Numbered<quint8>(3, 2, 1, zv::eUInt8, zv::ePixel);
    zv::SxImageInfo written;
    const double value = 1;
    // Each write function refuses a null handle with false, a failed AddImage leaves written at
    // zero width, and opening a missing file for reading gives null.
    EXPECT_FALSE(matlab::AddVar(nullptr, &value, 1, 1, QStringLiteral("v")));
    EXPECT_FALSE(matlab::AddVar(nullptr, QStringLiteral("text"), QStringLiteral("t")));
    EXPECT_FALSE(matlab::AddImage(nullptr, img, QStringLiteral("N"), false, written, false));
    EXPECT_FALSE(matlab::MatClose(nullptr));
    EXPECT_EQ(matlab::MatOpenRead(path(QStringLiteral("missing.mat"))), nullptr);
    EXPECT_EQ(written.width, 0);
    zv::FreeBuffer(img);
}

// Plane names and matrix sizes for each way of writing a 6 x 4 image.
TEST_F(MatFile, PlaneNamesFollowTheLayout)
{
    const int uint16Class = MAT_C_UINT16;
    struct Case {
        int channels;
        zv::ExPixelPacking packing;
        zv::ExBayerGrid grid;
        bool raw;
        std::vector<SxVar> vars;
    };
    // Raw one-channel mosaics stay a single 4 x 6 matrix named by their grid, while without raw
    // mode the same mosaic splits into four 2 x 3 numbered planes. A four-channel planar image in
    // raw mode gets the R, G1, B and G2 names, and gets numbers otherwise. A raw image with no
    // grid also gets a numbered name. A 6 x 4 image always gives matrices of 4 rows and 6 columns.
    const std::vector<Case> cases = {
        {1, zv::ePixel, zv::eBGGR, true, {{"N_BGGR", 4, 6, uint16Class}}},
        {1, zv::ePixel, zv::eRGGB, true, {{"N_RGGB", 4, 6, uint16Class}}},
        {1, zv::ePixel, zv::eGBRG, true, {{"N_GBRG", 4, 6, uint16Class}}},
        {1, zv::ePixel, zv::eGRBG, true, {{"N_GRBG", 4, 6, uint16Class}}},
        {1,
         zv::ePixel,
         zv::eRGGB,
         false,
         {{"N_channel_1", 2, 3, uint16Class},
          {"N_channel_2", 2, 3, uint16Class},
          {"N_channel_3", 2, 3, uint16Class},
          {"N_channel_4", 2, 3, uint16Class}}},
        {4,
         zv::ePlanar,
         zv::eBayerNone,
         true,
         {{"N_channel_R", 4, 6, uint16Class},
          {"N_channel_G1", 4, 6, uint16Class},
          {"N_channel_B", 4, 6, uint16Class},
          {"N_channel_G2", 4, 6, uint16Class}}},
        {4,
         zv::ePlanar,
         zv::eBayerNone,
         false,
         {{"N_channel_1", 4, 6, uint16Class},
          {"N_channel_2", 4, 6, uint16Class},
          {"N_channel_3", 4, 6, uint16Class},
          {"N_channel_4", 4, 6, uint16Class}}},
        {3,
         zv::ePixel,
         zv::eBayerNone,
         false,
         {{"N_channel_1", 4, 6, uint16Class},
          {"N_channel_2", 4, 6, uint16Class},
          {"N_channel_3", 4, 6, uint16Class}}},
        {1, zv::ePixel, zv::eBayerNone, true, {{"N_channel_1", 4, 6, uint16Class}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "channels " << c.channels << " grid " << c.grid << " raw " << c.raw);
        zv::SxImageBuf img = Numbered<quint16>(6, 4, c.channels, zv::eUInt16, c.packing, c.grid);
        zv::SxImageInfo written;
        EXPECT_EQ(writeImage(img, c.raw, false, &written), c.vars);
        // written.channels counts the planes written, so it matches the number of variables: for
        // example 4 for the split mosaic and 1 for a raw one.
        EXPECT_EQ(written.channels, int(c.vars.size()));
        zv::FreeBuffer(img);
    }
}

TEST_F(MatFile, ReversedRowsPutTheBottomRowFirst)
{
    zv::SxImageBuf img = Numbered<quint8>(3, 2, 1, zv::eUInt8, zv::ePixel);
    // A snapshot of the caller's samples, compared afterwards to show that reversing the rows
    // leaves the source buffer untouched.
    const std::vector<unsigned char> before(img.data, img.data + img.dataSize);
    zv::SxImageInfo written;
    writeImage(img, false, true, &written);

    // Column order: element (r, c) at c * 2 + r; row 0 holds image row 1 (11 12 13).
    const std::vector<quint8> expected = {11, 1, 12, 2, 13, 3};
    EXPECT_EQ(mattest::ReadVar<quint8>(path(QStringLiteral("image.mat")), "N_channel_1"), expected);
    // written describes the matrix rather than the image: width 2 and height 3 are the image
    // height and width, and the stride of 2 is one column of two one-byte samples.
    EXPECT_EQ(written.width, 2);
    EXPECT_EQ(written.height, 3);
    EXPECT_EQ(written.channels, 1);
    EXPECT_EQ(written.dataType, zv::eUInt8);
    EXPECT_EQ(written.stride, 2);
    EXPECT_EQ(std::vector<unsigned char>(img.data, img.data + img.dataSize), before);
    zv::FreeBuffer(img);
}

TEST_F(MatFile, ComplexAndUnknownSamplesWriteNothing)
{
    for (zv::ExImageDataType type : {zv::eComplex, zv::eUnknownDataType}) {
        zv::SxImageBuf img;
        // The buffer is allocated as complex and only its type tag is changed, then restored
        // before FreeBuffer; neither type writes a variable or fills written.
        zv::AllocBuffer(img, 3, 2, 1, zv::eComplex, 0, 0, zv::ePixel, true, zv::eNoCompression);
        img.dataType = type;
        const QString file = path(QStringLiteral("complex.mat"));
        void* mat = matlab::MatOpenWrite(file);
        zv::SxImageInfo written;
        EXPECT_FALSE(matlab::AddImage(mat, img, QStringLiteral("N"), false, written, false));
        matlab::MatClose(mat);
        EXPECT_TRUE(ListVars(file).empty());
        EXPECT_EQ(written.width, 0);
        img.dataType = zv::eComplex;
        zv::FreeBuffer(img);
    }
}

TEST_F(MatFile, RawModeRefusesInterleavedColour)
{
    // Its further channels would be read as planes lying past the buffer.
    zv::SxImageBuf img = Numbered<quint8>(3, 2, 3, zv::eUInt8, zv::ePixel);
    // Raw mode takes each channel as a whole plane, and this interleaved three-channel image is
    // refused before anything is written.
    const QString file = path(QStringLiteral("raw.mat"));
    void* mat = matlab::MatOpenWrite(file);
    zv::SxImageInfo written;
    EXPECT_FALSE(matlab::AddImage(mat, img, QStringLiteral("N"), false, written, true));
    matlab::MatClose(mat);
    EXPECT_TRUE(ListVars(file).empty());
    zv::FreeBuffer(img);
}

TEST_F(MatFile, SixtyFourBitIntegersAreWrittenButNotRead)
{
    for (zv::ExImageDataType type : {zv::eInt64, zv::eUInt64}) {
        zv::SxImageBuf img = Numbered<qint64>(3, 2, 1, type, zv::ePixel);
        // Both 64-bit integer types write one matrix, but LoadImageFromMat refuses them and leaves
        // out with no data and zero width.
        ASSERT_EQ(writeImage(img, false).size(), 1u);
        zv::SxImageBuf out;
        EXPECT_FALSE(matlab::LoadImageFromMat(path(QStringLiteral("image.mat")), out, nullptr));
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.width, 0);
        zv::FreeBuffer(img);
    }
}

TEST_F(MatFile, TextVariables)
{
    const QString file = path(QStringLiteral("text.mat"));
    void* mat = matlab::MatOpenWrite(file);
    // An empty variable name is refused, while empty text is accepted as a 1 x 0 char matrix.
    EXPECT_FALSE(matlab::AddVar(mat, QStringLiteral("text"), QString()));
    EXPECT_TRUE(matlab::AddVar(mat, QString(), QStringLiteral("empty")));
    EXPECT_TRUE(matlab::AddVar(mat, QStringLiteral("abc"), QStringLiteral("abc")));
    // Characters beyond ASCII: the row counts characters, the file holds their UTF-8 bytes.
    EXPECT_TRUE(matlab::AddVar(mat, QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9"),
                               QStringLiteral("accents")));
    EXPECT_TRUE(matlab::MatClose(mat));
    // accents lists 3 columns, one per character, while ReadText returns all of its UTF-8 bytes.
    const std::vector<SxVar> expected = {
        {"empty", 1, 0, MAT_C_CHAR}, {"abc", 1, 3, MAT_C_CHAR}, {"accents", 1, 3, MAT_C_CHAR}};
    EXPECT_EQ(ListVars(file), expected);
    EXPECT_EQ(mattest::ReadText(file, "abc"), "abc");
    EXPECT_EQ(mattest::ReadText(file, "accents"), "\xc3\xa9\xc3\xa9\xc3\xa9");
}

TEST_F(MatFile, DoubleMatrices)
{
    const QString file = path(QStringLiteral("double.mat"));
    void* mat = matlab::MatOpenWrite(file);
    const double data[] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(matlab::AddVar(mat, data, 1, 6, QStringLiteral("row")));
    EXPECT_TRUE(matlab::AddVar(mat, data, 3, 2, QStringLiteral("m")));
    // A negative size or null data is refused with nothing written, so only two variables are
    // listed.
    EXPECT_FALSE(matlab::AddVar(mat, data, -1, 2, QStringLiteral("negative")));
    EXPECT_FALSE(matlab::AddVar(mat, nullptr, 2, 2, QStringLiteral("nodata")));
    EXPECT_TRUE(matlab::MatClose(mat));
    const std::vector<SxVar> expected = {{"row", 1, 6, MAT_C_DOUBLE}, {"m", 3, 2, MAT_C_DOUBLE}};
    EXPECT_EQ(ListVars(file), expected);

    // The first matrix of a file without metadata loads as a one-channel image.
    zv::SxImageBuf out;
    ASSERT_TRUE(matlab::LoadImageFromMat(file, out, nullptr));
    // row is 1 x 6, so the image is 6 wide and 1 high; double samples give a 64-bit depth, and
    // without metadata the one-channel result is ePixel.
    EXPECT_EQ(out.width, 6);
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.dataType, zv::eDouble);
    EXPECT_EQ(out.colorBitDepth, 64);
    EXPECT_EQ(out.packing, zv::ePixel);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(mattest::Get<double>(out, 0, 0, c), c + 1);
    zv::FreeBuffer(out);
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator tells these of every block it hands out and takes back.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          std::size_t),
                                                         void (*onFree)(const volatile void*));

// Switched on only around the AddVar call under test, so allocations made before and after it are
// not noted.
std::atomic<bool> g_noting{false};
std::atomic<std::size_t> g_largestBlock{0};
// Keeps the largest size requested while noting is on.
void NoteBlock(const volatile void*, std::size_t size)
{
    if (g_noting && size > g_largestBlock)
        g_largestBlock = size;
}
// Frees need no noting, but the hook install takes both functions.
void NoteFree(const volatile void*) {}
#endif

// A matrix goes into the file from the caller's samples: the library takes no block of the
// matrix's size for a copy of its own, which would be a whole plane for every variable of
// every picture of a batch.
TEST_F(MatFile, MatricesAreWrittenFromTheCallersSamples)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the allocator's hooks come with the address sanitizer";
#else
    // Being static, the install runs once however often the test runs; a zero result means the
    // hooks are not in place.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(&NoteBlock, &NoteFree);
    ASSERT_NE(installed, 0);
    // 512 x 384 doubles make 196608 samples, or 1572864 bytes.
    std::vector<double> data(512 * 384);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = double(i) / 7.0;
    const QString file = path(QStringLiteral("plane.mat"));
    void* mat = matlab::MatOpenWrite(file);
    g_largestBlock = 0;
    g_noting = true;
    const bool added = matlab::AddVar(mat, data.data(), 512, 384, QStringLiteral("plane"));
    g_noting = false;
    EXPECT_TRUE(added);
    EXPECT_TRUE(matlab::MatClose(mat));
    // The largest block must stay below half of the plane, 786432 bytes, so no whole copy of the
    // samples was allocated during AddVar.
    EXPECT_LT(g_largestBlock.load(), data.size() * sizeof(double) / 2);

    zv::SxImageBuf out;
    ASSERT_TRUE(matlab::LoadImageFromMat(file, out, nullptr));
    ASSERT_EQ(out.width, 384);
    ASSERT_EQ(out.height, 512);
    for (int r = 0; r < 512; r += 37)
        for (int c = 0; c < 384; c += 29)
            EXPECT_EQ(mattest::Get<double>(out, 0, r, c), data[std::size_t(c) * 512 + r]);
    zv::FreeBuffer(out);
#endif
}

// The library refuses to write a second variable of the same name; that failure must show.
TEST_F(MatFile, RefusedWritesAreFailures)
{
    const QString file = path(QStringLiteral("twice.mat"));
    void* mat = matlab::MatOpenWrite(file);
    const double value = 1;
    EXPECT_TRUE(matlab::AddVar(mat, &value, 1, 1, QStringLiteral("v")));
    // A second double named v and a second text named t each fail after the first one succeeded.
    EXPECT_FALSE(matlab::AddVar(mat, &value, 1, 1, QStringLiteral("v")));
    EXPECT_TRUE(matlab::AddVar(mat, QStringLiteral("a"), QStringLiteral("t")));
    EXPECT_FALSE(matlab::AddVar(mat, QStringLiteral("b"), QStringLiteral("t")));

    zv::SxImageBuf img = Numbered<float>(3, 2, 3, zv::eFloat, zv::ePlanar);
    zv::SxImageInfo written;
    // Taking N_channel_2 beforehand makes the image's second plane collide, so AddImage fails as a
    // whole and written stays unset.
    EXPECT_TRUE(matlab::AddVar(mat, &value, 1, 1, QStringLiteral("N_channel_2")));
    EXPECT_FALSE(matlab::AddImage(mat, img, QStringLiteral("N"), false, written, false));
    EXPECT_EQ(written.width, 0);
    EXPECT_TRUE(matlab::MatClose(mat));
    zv::FreeBuffer(img);
}

// The MAT library reports success for writes to a full disk and for the close that follows:
// the file is read back on closing. A file that holds every variable whole closes fine.
TEST_F(MatFile, AFullDiskIsAFailure)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    const double value = 1;
    void* mat = matlab::MatOpenWrite(QStringLiteral("/dev/full"));
    ASSERT_NE(mat, nullptr);
    // The result is not checked; the assertion rests on MatClose.
    matlab::AddVar(mat, &value, 1, 1, QStringLiteral("v"));
    EXPECT_FALSE(matlab::MatClose(mat));

    zv::SxImageBuf img = Numbered<double>(3, 2, 1, zv::eDouble, zv::ePixel);
    // SaveEntropyImageToMat opens, writes and closes in one call, so it inherits the failure on
    // closing; the same image saved to a real file succeeds.
    EXPECT_FALSE(matlab::SaveEntropyImageToMat(img, QStringLiteral("/dev/full"),
                                               QStringLiteral("PIG"), false));
    EXPECT_TRUE(matlab::SaveEntropyImageToMat(img, path(QStringLiteral("whole.mat")),
                                              QStringLiteral("PIG"), false));
    zv::FreeBuffer(img);

    // A read handle closes as the library says.
    void* read = matlab::MatOpenRead(path(QStringLiteral("whole.mat")));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(matlab::MatClose(read));
}

// A file cut short after it was written, as a full disk leaves it, fails on closing; so does
// one that lost its last variable whole.
TEST_F(MatFile, AFileCutShortWhileOpenIsAFailure)
{
    const double values[6] = {1, 2, 3, 4, 5, 6};
    for (const bool wholeVariable : {false, true}) {
        SCOPED_TRACE(wholeVariable ? "last variable lost" : "cut inside a variable");
        const QString file = path(QStringLiteral("cut.mat"));
        void* mat = matlab::MatOpenWrite(file);
        ASSERT_NE(mat, nullptr);
        ASSERT_TRUE(matlab::AddVar(mat, values, 2, 3, QStringLiteral("a")));
        // afterFirst is the file size once the first variable is flushed: cutting to it drops b
        // whole, and cutting 20 bytes past it leaves b partial. Either way MatClose must notice
        // the loss.
        const qint64 afterFirst = QFileInfo(file).size();
        ASSERT_TRUE(matlab::AddVar(mat, values, 3, 2, QStringLiteral("b")));
        // The library flushes each variable: cut the file through a second handle.
        QFile(file).resize(wholeVariable ? afterFirst : afterFirst + 20);
        EXPECT_FALSE(matlab::MatClose(mat));
    }
}

TEST_F(MatFile, EntropyPlanes)
{
    const QString file = path(QStringLiteral("pdg.mat"));
    zv::SxImageBuf img = Numbered<double>(3, 2, 2, zv::eDouble, zv::ePlanar);
    ASSERT_TRUE(matlab::SaveEntropyImageToMat(img, file, QStringLiteral("PDG"), false));

    zv::SxImageBuf out;
    zv::CxMetadata metadata;
    // PDG holds a two-channel planar image, which comes back planar with the samples in the order
    // written; the file carries no metadata, so the list stays empty.
    ASSERT_TRUE(matlab::LoadImageFromMat(file, out, &metadata));
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.packing, zv::ePlanar);
    EXPECT_EQ(out.dataType, zv::eDouble);
    for (int p = 0; p < 2; ++p)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(mattest::Get<double>(out, p, r, c), 100 * p + 10 * r + c + 1);
    EXPECT_TRUE(metadata.isEmpty());
    zv::FreeBuffer(out);

    // A single PIG plane is an interleaved one-channel image.
    zv::SxImageBuf one = Numbered<double>(3, 2, 1, zv::eDouble, zv::ePixel);
    ASSERT_TRUE(matlab::SaveEntropyImageToMat(one, file, QStringLiteral("PIG"), true));
    // LoadEntropyImageFromMat reads the named variable; the PIG save replaced the file, so the
    // later PDG load fails.
    ASSERT_TRUE(matlab::LoadEntropyImageFromMat(QStringLiteral("PIG"), file, out));
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.packing, zv::ePixel);
    // 11 is source row 1, column 0 (10 * 1 + 0 + 1), so the file's order is kept here.
    EXPECT_EQ(mattest::Get<double>(out, 0, 0, 0), 11); // rows stay as the file has them
    EXPECT_FALSE(matlab::LoadEntropyImageFromMat(QStringLiteral("PDG"), file, out));
    zv::FreeBuffer(out);
    zv::FreeBuffer(one);
    zv::FreeBuffer(img);
}

TEST_F(MatFile, UnreadableMetadataIsLoggedAndTheFirstMatrixLoads)
{
    const QString file = path(QStringLiteral("badmeta.mat"));
    void* mat = matlab::MatOpenWrite(file);
    const double data[] = {1, 2};
    EXPECT_TRUE(matlab::AddVar(mat, data, 1, 2, QStringLiteral("m")));
    EXPECT_TRUE(
        matlab::AddVar(mat, QStringLiteral("<not xml"), QStringLiteral("zv_image_metadata")));
    EXPECT_TRUE(matlab::MatClose(mat));

    quiltest::LogCapture log;
    zv::SxImageBuf out;
    zv::CxMetadata metadata;
    // The metadata text fails to parse, so one error is logged and the list stays empty, yet the
    // first matrix m still loads as a 2 x 1 image.
    ASSERT_TRUE(matlab::LoadImageFromMat(file, out, &metadata));
    EXPECT_TRUE(log.lines().contains(mattest::ErrorLine("Failed to load the image metadata.")));
    EXPECT_EQ(out.width, 2);
    EXPECT_TRUE(metadata.isEmpty());
    zv::FreeBuffer(out);
}

// The metadata text is read whole, however many bytes its characters take: cut after as
// many bytes as it has characters, it would no longer parse.
TEST_F(MatFile, MetadataTextBeyondAscii)
{
    const QString file = path(QStringLiteral("utf8.mat"));
    zv::SxImageBuf img = Numbered<quint8>(3, 2, 2, zv::eUInt8, zv::ePlanar);
    zv::CxMetadata stored;
    auto* item = new matlab::CxMatlabImageMetadata;
    // With savedChannels 2, the loader must parse the XML to read both planes as one planar image.
    item->savedChannels = 2;
    stored.addMetadata(item);
    QString xml = stored.saveToXml(-1);
    // Led by characters of two, three and four UTF-8 bytes, the last outside the BMP.
    xml.prepend(QString::fromUtf8("<!-- \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 -->"));
    void* mat = matlab::MatOpenWrite(file);
    zv::SxImageInfo written;
    EXPECT_TRUE(matlab::AddImage(mat, img, QStringLiteral("zv_image"), false, written, false));
    EXPECT_TRUE(matlab::AddVar(mat, xml, QStringLiteral("zv_image_metadata")));
    EXPECT_TRUE(matlab::MatClose(mat));
    // ReadText compares the whole text as bytes, so the variable holds every UTF-8 byte rather
    // than one per character.
    EXPECT_EQ(mattest::ReadText(file, "zv_image_metadata"), xml.toStdString());

    quiltest::LogCapture log;
    zv::SxImageBuf out;
    ASSERT_TRUE(matlab::LoadImageFromMat(file, out, nullptr));
    // No log lines, so the XML parsed.
    EXPECT_EQ(log.lines(), QStringList());
    EXPECT_EQ(out.channels, 2);
    EXPECT_EQ(out.packing, zv::ePlanar);
    zv::FreeBuffer(out);
    zv::FreeBuffer(img);
}

// The colour depth stored with the image: uint16 samples keep the larger of the depth their
// largest sample needs (1000: 10 bits) and a stored depth of 9 to 16; other stored depths are
// ignored.
TEST_F(MatFile, StoredColourDepth)
{
    struct Case {
        zv::ExImageDataType type;
        int stored;
        int expected;
    };
    // Traced: stored depths 0, 8 and 20 lie outside 9 to 16 and 9 is smaller than needed, so these
    // four give 10, because 1000 needs 10 bits (2^10 = 1024); 12 and 16 win. uint8 keeps 8
    // whatever is stored.
    const std::vector<Case> cases = {
        {zv::eUInt16, 0, 10}, {zv::eUInt16, 9, 10},  {zv::eUInt16, 12, 12}, {zv::eUInt16, 16, 16},
        {zv::eUInt16, 8, 10}, {zv::eUInt16, 20, 10}, {zv::eUInt8, 5, 8},    {zv::eUInt8, 12, 8},
    };
    const QString file = path(QStringLiteral("depth.mat"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " stored " << c.stored);
        zv::SxImageBuf img;
        zv::AllocBuffer(img, 3, 2, 1, c.type, 0, 0, zv::ePixel, true, zv::eNoCompression);
        // Only the uint16 buffer gets a sample, 1000 at row 1, column 2.
        if (c.type == zv::eUInt16)
            mattest::Set<quint16>(img, 0, 1, 2, 1000);
        zv::CxMetadata stored;
        auto* common = new zv::CxCommonImageMetadata;
        common->colorBitDepth = c.stored;
        stored.addMetadata(common);
        // Each case overwrites the same file.
        void* mat = matlab::MatOpenWrite(file);
        zv::SxImageInfo written;
        EXPECT_TRUE(matlab::AddImage(mat, img, QStringLiteral("m"), false, written, false));
        EXPECT_TRUE(matlab::AddVar(mat, stored.saveToXml(-1), QStringLiteral("zv_image_metadata")));
        EXPECT_TRUE(matlab::MatClose(mat));

        zv::SxImageBuf out;
        ASSERT_TRUE(matlab::LoadImageFromMat(file, out, nullptr));
        EXPECT_EQ(out.packing, zv::ePixel);
        EXPECT_EQ(out.colorBitDepth, c.expected);
        zv::FreeBuffer(out);
        zv::FreeBuffer(img);
    }
}

TEST_F(MatFile, MetadataIsHandedOverAlsoWhenPlanesFail)
{
    const QString file = path(QStringLiteral("missing_plane.mat"));
    zv::CxMetadata stored;
    auto* item = new matlab::CxMatlabImageMetadata;
    item->savedChannels = 2;
    item->imageChannels = 2;
    stored.addMetadata(item);
    zv::SxImageBuf img = Numbered<quint8>(3, 2, 1, zv::eUInt8, zv::ePixel);
    void* mat = matlab::MatOpenWrite(file);
    zv::SxImageInfo written;
    // The layout names two channels, but the one-channel image writes only zv_image_channel_1.
    // Loading the pixels therefore fails and out stays without data, while the metadata already
    // read is still handed to the caller.
    EXPECT_TRUE(matlab::AddImage(mat, img, QStringLiteral("zv_image"), false, written, false));
    EXPECT_TRUE(matlab::AddVar(mat, stored.saveToXml(-1), QStringLiteral("zv_image_metadata")));
    EXPECT_TRUE(matlab::MatClose(mat));

    zv::SxImageBuf out;
    zv::CxMetadata metadata;
    EXPECT_FALSE(matlab::LoadImageFromMat(file, out, &metadata));
    EXPECT_EQ(out.data, nullptr);
    const auto items = metadata.metadata();
    ASSERT_EQ(items.size(), 1);
    const auto* loaded = qobject_cast<const matlab::CxMatlabImageMetadata*>(items.first());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->savedChannels, 2);
    zv::FreeBuffer(img);
}

// Every cut of a file fails cleanly and leaves no image behind.
TEST_F(MatFile, CutFilesAreRefused)
{
    const QString whole = path(QStringLiteral("whole.mat"));
    zv::SxImageBuf img = Numbered<quint16>(5, 3, 2, zv::eUInt16, zv::ePlanar);
    zv::CxMetadata stored;
    auto* item = new matlab::CxMatlabImageMetadata;
    item->savedChannels = 2;
    stored.addMetadata(item);
    // Metadata first: a file cut between two variables then still misses a plane it names.
    void* mat = matlab::MatOpenWrite(whole);
    zv::SxImageInfo written;
    ASSERT_TRUE(matlab::AddVar(mat, stored.saveToXml(-1), QStringLiteral("zv_image_metadata")));
    ASSERT_TRUE(matlab::AddImage(mat, img, QStringLiteral("zv_image"), false, written, false));
    ASSERT_TRUE(matlab::MatClose(mat));
    zv::FreeBuffer(img);

    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    zv::SxImageBuf out;
    // The whole file loads with two channels, so each failure below comes from the cut alone.
    ASSERT_TRUE(matlab::LoadImageFromMat(whole, out, nullptr));
    EXPECT_EQ(out.channels, 2);
    zv::FreeBuffer(out);

    const QString cut = path(QStringLiteral("cut.mat"));
    // Every prefix from 0 bytes up to one byte short of the whole is tried, each written as a
    // fresh file.
    for (int size = 0; size < bytes.size(); ++size) {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.left(size));
        f.close();
        out.width = 7; // the record is released on failure
        EXPECT_FALSE(matlab::LoadImageFromMat(cut, out, nullptr)) << "cut at " << size;
        EXPECT_EQ(out.data, nullptr);
        // The width of 7 set before the call reads 0 afterwards, so out is reset on failure.
        EXPECT_EQ(out.width, 0);
    }
}

} // namespace
