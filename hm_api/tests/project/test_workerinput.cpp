// Reading and preprocessing of batch inputs from files written here byte by byte (PNG and
// TIFF encoded by hand, so that the expected samples and channel order do not depend on the
// reader under test). The framework's start-up loads the image-file plug-in from this
// program's application folder.

#include "hm_api/engine/calculators/inputdata.h"
#include "hm_api/engine/calculators/outputdata.h"
#include "hm_api/project/workerrun_p.h"

#include "vek_utils/imageloader.h"
#include "vek_utils/mat/matfilewriter.h"
#include "vek_utils/protocol.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/runtime/startup.h"

#include "imageinfo.h"
#include "markingtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using Samples = std::vector<double>;

// ---- Files ----

std::uint32_t Crc32(const QByteArray& bytes)
{
    // The register starts with all bits set and is inverted at the end, giving the CRC that PNG
    // stores after each chunk.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // Each of the eight steps shifts one bit out. The subtraction turns the low bit into a
        // mask of all ones or all zeros, so the constant is folded in only when that bit was set,
        // with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the most significant byte first, as PNG's length, size and CRC fields need. For example,
// 258 becomes the bytes 0, 0, 1, 2.
void AppendBig32(QByteArray& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

void AppendChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    // The length counts only the data, not the type or the CRC, so an empty chunk such as IEND
    // gets length 0.
    AppendBig32(out, std::uint32_t(data.size()));
    // The CRC covers the type and the data together, which is why they are joined before it is
    // computed.
    const QByteArray body = QByteArray(type) + data;
    out.append(body);
    AppendBig32(out, Crc32(body));
}

enum PngColour { ePngGrey = 0, ePngRGB = 2, ePngGreyAlpha = 4, ePngRGBA = 6 };

// Gives the samples per pixel of each colour type: grey 1, grey with alpha 2, RGB 3, RGBA 4. Any
// other value falls through to 4.
int PngChannels(PngColour colour)
{
    return colour == ePngGrey ? 1 : colour == ePngRGB ? 3 : colour == ePngGreyAlpha ? 2 : 4;
}

// samples: rows from the top, channels of a pixel side by side (R, G, B, A order).
bool WritePng(const QString& path, int width, int height, PngColour colour, int bits,
              const std::vector<int>& samples)
{
    const int channels = PngChannels(colour);
    // A mismatch only records a failure and the loop below still indexes the vector, so callers
    // must pass exactly width times height times channels samples.
    EXPECT_EQ(samples.size(), std::size_t(width * height * channels));
    QByteArray raw;
    // Each row starts with its own filter byte, so the stream holds height times (1 + width times
    // channels times bytes per sample) bytes. A 3 x 2 grey 8-bit image gives 2 x 4 = 8 bytes.
    for (int y = 0; y < height; ++y) {
        raw.append(char(0)); // no filter
        for (int i = 0; i < width * channels; ++i) {
            // Channels of one pixel lie side by side, so y * width * channels + i walks the input
            // in file order.
            const int v = samples[std::size_t(y * width * channels + i)];
            // Sixteen-bit samples go high byte first. For 8-bit images only the low byte is
            // written.
            if (bits == 16)
                raw.append(char((v >> 8) & 0xFF));
            raw.append(char(v & 0xFF));
        }
    }
    QByteArray header;
    AppendBig32(header, std::uint32_t(width));
    AppendBig32(header, std::uint32_t(height));
    // Bit depth and colour type come from the caller. The three bytes after them (compression,
    // filter method and interlacing) are always 0 here.
    header.append(char(bits)).append(char(colour)).append(char(0)).append(char(0)).append(char(0));

    // The length is passed so that exactly these eight signature bytes are taken.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    // qCompress puts a four-byte length before its zlib stream. Dropping it leaves the bare zlib
    // data that IDAT carries, and all rows go into this one chunk.
    AppendChunk(png, "IDAT", qCompress(raw).mid(4)); // without Qt's length prefix
    AppendChunk(png, "IEND", QByteArray());
    QFile file(path);
    // True only if the file opens and every byte is written. The callers turn false into a test
    // failure.
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

// An uncompressed 16-bit grey TIFF, little-endian, one strip; samples rows from the top.
bool WriteTiff16(const QString& path, int width, int height, const std::vector<int>& samples)
{
    EXPECT_EQ(samples.size(), std::size_t(width * height));
    // The file is little-endian, so every 16-bit value goes low byte first, and a 32-bit value is
    // its low half and then its high half.
    const auto le16 = [](QByteArray& out, int v) {
        out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    };
    const auto le32 = [&](QByteArray& out, std::uint32_t v) {
        le16(out, int(v & 0xFFFF));
        le16(out, int(v >> 16));
    };
    struct Entry {
        int tag;
        int type; // 3 short, 4 long
        std::uint32_t value;
    };
    // Samples follow the directory. The 8 header bytes, 2 for the entry count, nine 12-byte
    // entries and a 4-byte next-directory offset make 8 + 2 + 108 + 4 = 122. A change to the entry
    // count must change the 9 here; the size check further down catches a mismatch.
    const std::uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
    // Tags ascend. Width, height and the one strip's byte count (width times height times 2) come
    // from the arguments, and the strip starts at dataOffset.
    const std::vector<Entry> entries = {
        {256, 4, std::uint32_t(width)},
        {257, 4, std::uint32_t(height)},
        {258, 3, 16},
        {259, 3, 1},
        {262, 3, 1},
        {273, 4, dataOffset},
        {277, 3, 1},
        {278, 4, std::uint32_t(height)},
        {279, 4, std::uint32_t(width * height * 2)},
    };
    // The four header bytes are followed by offset 8, so the only directory starts right after the
    // header.
    QByteArray tiff("II*\0", 4);
    le32(tiff, 8);
    le16(tiff, int(entries.size()));
    for (const Entry& e : entries) {
        le16(tiff, e.tag);
        le16(tiff, e.type);
        le32(tiff, 1);
        // Every entry has count 1. A short value fills two bytes of the four-byte value field, and
        // two zero bytes pad the rest.
        if (e.type == 3) {
            le16(tiff, int(e.value));
            le16(tiff, 0);
        } else {
            le32(tiff, e.value);
        }
    }
    // A next-directory offset of zero ends the chain after this single directory.
    le32(tiff, 0);
    // Confirms that the samples start exactly at the offset recorded in the directory.
    EXPECT_EQ(std::uint32_t(tiff.size()), dataOffset);
    // Samples go out row by row from the top, as one contiguous strip.
    for (int v : samples)
        le16(tiff, v);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(tiff) == tiff.size();
}

// ---- Buffers ----

double SampleAt(const zv::SxImageBuf& buf, int plane, int x, int y)
{
    // In a planar buffer, each plane takes height rows of stride bytes, so row y of plane p is row
    // p * height + y. For example, plane 1, row 0 of a 2-row buffer is row 2. The arithmetic is
    // done in 64 bits so that the offset cannot overflow int.
    const unsigned char* row =
        buf.data + (std::int64_t(plane) * buf.height + y) * std::int64_t(buf.stride);
    switch (buf.dataType) {
    case zv::eUInt8:
        return row[x];
    case zv::eUInt16: {
        std::uint16_t v;
        // memcpy reads the sample without assuming that the row is aligned for its type.
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case zv::eDouble: {
        double v;
        std::memcpy(&v, row + 8 * x, 8);
        return v;
    }
    default:
        // Any other type fails the current test and yields -1, so the compared planes differ as
        // well.
        ADD_FAILURE() << "unexpected sample type " << buf.dataType;
        return -1;
    }
}

// Every plane of a planar buffer, rows from the top.
std::vector<Samples> Planes(const zv::SxImageBuf& buf)
{
    std::vector<Samples> planes;
    for (int p = 0; p < buf.channels; ++p) {
        Samples plane;
        // Rows go from the top with x fastest, the order in which the files were written, so
        // expectations read like the input lists.
        for (int y = 0; y < buf.height; ++y)
            for (int x = 0; x < buf.width; ++x)
                plane.push_back(SampleAt(buf, p, x, y));
        planes.push_back(plane);
    }
    return planes;
}

// Frees a buffer record that a test received.
struct Held {
    zv::SxImageBuf buf;
    Held() = default;
    // Copying is disabled so that exactly one Held frees a given buffer.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Also runs when an ASSERT ends the test early, so buffers are freed on every path.
    ~Held() { zv::FreeBuffer(buf); }
};

// ---- Fixture ----

class WorkerInput : public testing::Test
{
protected:
    // The core starts once, before the suite's first read, and is finished after its last test.
    static void SetUpTestSuite() { zv::InitCore(false); }
    static void TearDownTestSuite() { zv::FinishCore(); }

    void SetUp() override
    {
        // All files of a test go into this temporary folder, which is removed together with the
        // fixture.
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash matters because add() joins inputDir and the name with no separator.
        params.inputDir = m_dir.path() + QLatin1Char('/');
        // Each test starts with an 8-bit series depth; tests with deeper samples raise it before
        // reading.
        params.preprocessing.colorBitDepth = 8;
    }

    // Adds a file name to the input list; its full path.
    QString add(const QString& name)
    {
        // Files are numbered in the order they are added, so the first file is index 0 for the
        // read calls.
        params.inputFiles.append(name);
        return params.inputDir + name;
    }
    QString png(const QString& name, int width, int height, PngColour colour, int bits,
                const std::vector<int>& samples)
    {
        const QString path = add(name);
        EXPECT_TRUE(WritePng(path, width, height, colour, bits, samples));
        return path;
    }
    QString tiff(const QString& name, int width, int height, const std::vector<int>& samples)
    {
        const QString path = add(name);
        EXPECT_TRUE(WriteTiff16(path, width, height, samples));
        return path;
    }

    // A new Run is built on each call, so changes to params made after writing the files still
    // reach the next read.
    hm::workerrun::Run run() { return hm::workerrun::Run{params, &protocol, nullptr}; }

    bool read(int index, hm::ImageType type, zv::SxImageBuf& out)
    {
        return hm::workerrun::ReadImage(run(), index, type, out);
    }

    // The protocol's lines without their time stamps.
    QStringList messages()
    {
        QStringList lines;
        for (const QString& line : protocol.getProtocol())
            lines.append(line.mid(line.indexOf(QStringLiteral("]: ")) + 3));
        return lines;
    }

    // A failed read: out untouched, the one message given.
    void expectRefused(int index, hm::ImageType type, const QString& message)
    {
        zv::SxImageBuf out;
        // No read produces this width, so an untouched record can be recognised.
        out.width = 77;
        EXPECT_FALSE(read(index, type, out));
        EXPECT_EQ(out.width, 77);
        EXPECT_EQ(out.data, nullptr);
        // There must be exactly one message with this text; an extra or a missing one fails the
        // test.
        EXPECT_EQ(messages(), QStringList{message});
    }

    QTemporaryDir m_dir;
    hm::Worker::WorkerParams params;
    // Each Run receives its address, so it gathers the messages of every read in the test.
    util::Protocol protocol;
};

// ---- Planes ----

TEST_F(WorkerInput, GreyImagesKeepTheirRowsAndSamples)
{
    // Index 0 is a 3 x 2 8-bit grey image with samples near both ends of the byte range.
    png(QStringLiteral("grey8.png"), 3, 2, ePngGrey, 8, {1, 2, 3, 200, 201, 202});
    // Index 1 has the same shape with 16-bit samples.
    tiff(QStringLiteral("grey16.tif"), 3, 2, {0, 4095, 16, 100, 2048, 7});

    Held grey8;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, grey8.buf));
    EXPECT_EQ(grey8.buf.packing, zv::ePlanar);
    EXPECT_EQ(grey8.buf.dataType, zv::eUInt8);
    EXPECT_EQ(grey8.buf.colorBitDepth, 8);
    EXPECT_EQ(Planes(grey8.buf), (std::vector<Samples>{{1, 2, 3, 200, 201, 202}}));

    // 4095 is the largest sample: a 12-bit image in 16-bit samples.
    params.preprocessing.colorBitDepth = 12;
    Held grey16;
    ASSERT_TRUE(read(1, hm::eImageRGBOrGray, grey16.buf));
    EXPECT_EQ(grey16.buf.packing, zv::ePlanar);
    EXPECT_EQ(grey16.buf.dataType, zv::eUInt16);
    EXPECT_EQ(grey16.buf.colorBitDepth, 12);
    EXPECT_EQ(Planes(grey16.buf), (std::vector<Samples>{{0, 4095, 16, 100, 2048, 7}}));
    // Neither read added a protocol message.
    EXPECT_TRUE(messages().isEmpty());
}

struct RgbCase {
    const char* name;
    int bits;
    // The largest sample at the case's bit depth.
    int top; // the value of a pure primary
    zv::ExImageDataType type;
};

// Gives each parameterised case a readable name in the test output.
std::ostream& operator<<(std::ostream& out, const RgbCase& c) { return out << c.name; }

class RgbPlanes : public WorkerInput, public testing::WithParamInterface<RgbCase>
{
};

// Pixel (0, 0) pure red, (1, 0) pure green, (0, 1) pure blue, (1, 1) mixed.
TEST_P(RgbPlanes, ComeOutRedGreenBlue)
{
    const RgbCase& c = GetParam();
    const int m = c.top;
    // Samples are R, G, B per pixel with pixels row by row, so each primary lands in exactly one
    // plane.
    png(QStringLiteral("rgb.png"), 2, 2, ePngRGB, c.bits, {m, 0, 0, 0, m, 0, 0, 0, m, 10, 20, 30});
    // The series depth matches the file, so the depth check does not refuse it.
    params.preprocessing.colorBitDepth = c.bits;

    Held out;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, out.buf));
    EXPECT_EQ(out.buf.channels, 3);
    EXPECT_EQ(out.buf.packing, zv::ePlanar);
    EXPECT_EQ(out.buf.dataType, c.type);
    EXPECT_EQ(out.buf.width, 2);
    EXPECT_EQ(out.buf.height, 2);
    // Each plane lists the pixels (0,0), (1,0), (0,1), (1,1). Red has m only at the first, green
    // at the second and blue at the third, and the mixed pixel adds 10, 20 and 30.
    EXPECT_EQ(Planes(out.buf),
              (std::vector<Samples>{
                  {double(m), 0, 0, 10}, {0, double(m), 0, 20}, {0, 0, double(m), 30}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RgbPlanes,
                         testing::Values(RgbCase{"eight_bit", 8, 255, zv::eUInt8},
                                         RgbCase{"sixteen_bit", 16, 65535, zv::eUInt16}));

// Cell corners of a 4 x 4 mosaic whose pixel (x, y) holds 10 y + x + 1, as 2 x 2 planes.
const Samples kTopLeft = {1, 3, 21, 23};
// Mosaic rows read 1–4, 11–14, 21–24 and 31–34. The top-left corners of the 2 x 2 cells hold 1, 3,
// 21 and 23; the other lists shift those corners one column right, one row down, or both.
const Samples kTopRight = {2, 4, 22, 24};
const Samples kBottomLeft = {11, 13, 31, 33};
const Samples kBottomRight = {12, 14, 32, 34};

// The value 10 y + x + 1 shows a sample's row and column at a glance, so pixel (3, 2) holds 24.
// The +1 keeps every sample nonzero.
std::vector<int> Mosaic(int width, int height)
{
    std::vector<int> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            samples.push_back(10 * y + x + 1);
    return samples;
}

struct BayerCase {
    zv::ExBayerGrid grid;
    std::vector<Samples> planes; // R, G1, B, G2
};

std::ostream& operator<<(std::ostream& out, const BayerCase& c) { return out << int(c.grid); }

class BayerPlanes : public WorkerInput, public testing::WithParamInterface<BayerCase>
{
};

TEST_P(BayerPlanes, SplitIntoRedGreenBlueGreen)
{
    const BayerCase& c = GetParam();
    // A 4 x 4 grey mosaic, read as a Bayer raw image.
    png(QStringLiteral("raw.png"), 4, 4, ePngGrey, 8, Mosaic(4, 4));
    params.preprocessing.bayerGrid = c.grid;

    Held out;
    ASSERT_TRUE(read(0, hm::eImageBayerRaw, out.buf));
    EXPECT_EQ(out.buf.channels, 4);
    EXPECT_EQ(out.buf.packing, zv::ePlanar);
    EXPECT_EQ(out.buf.bayerGrid, c.grid);
    // Each plane has one sample per 2 x 2 cell, so 4 x 4 photosites give 2 x 2 planes.
    EXPECT_EQ(out.buf.width, 2);
    EXPECT_EQ(out.buf.height, 2);
    EXPECT_EQ(out.buf.colorBitDepth, 8);
    EXPECT_EQ(Planes(out.buf), c.planes);
}

// RGGB has red top-left, G1 top-right, blue bottom-right and G2 bottom-left, and BGGR swaps red
// and blue. GBRG has G1 top-left, blue top-right, red bottom-left and G2 bottom-right, and GRBG
// swaps red and blue of that. In every grid, G1 is the green of the cell's top row.
INSTANTIATE_TEST_SUITE_P(
    Grids, BayerPlanes,
    testing::Values(BayerCase{zv::eBGGR, {kBottomRight, kTopRight, kTopLeft, kBottomLeft}},
                    BayerCase{zv::eRGGB, {kTopLeft, kTopRight, kBottomRight, kBottomLeft}},
                    BayerCase{zv::eGBRG, {kBottomLeft, kTopLeft, kTopRight, kBottomRight}},
                    BayerCase{zv::eGRBG, {kTopRight, kTopLeft, kBottomLeft, kBottomRight}}));

// ---- Crop ----

struct CropCase {
    const char* name;
    bool rgb;
    hm::ImageType type;
    bool crop;
    // Margins are counted in pixels from each edge. The kept width is 4 minus left and right, and
    // the height is 4 minus top and bottom.
    std::array<int, 4> margins; // left, top, right, bottom
    bool ok;
    // For raw cases this is counted in 2 x 2 cells, half the kept photosite width.
    int width;
    int height;
    std::vector<Samples> planes;
    // Compared only for raw rectangles.
    zv::ExBayerGrid grid = zv::eBayerNone; // of a raw rectangle's planes
};

std::ostream& operator<<(std::ostream& out, const CropCase& c) { return out << c.name; }

class Crop : public WorkerInput, public testing::WithParamInterface<CropCase>
{
};

// A 4 x 4 picture whose pixel (x, y) holds 10 y + x + 1 (grey), or that value, plus 100 and
// plus 200 in red, green and blue.
TEST_P(Crop, TakesTheRectangleInsideTheMargins)
{
    const CropCase& c = GetParam();
    const std::vector<int> grey = Mosaic(4, 4);
    std::vector<int> rgb;
    // Each grey value v becomes the pixel (v, v + 100, v + 200), so a plane's hundreds digit shows
    // its colour.
    for (int v : grey)
        rgb.insert(rgb.end(), {v, v + 100, v + 200});
    const QString path = c.rgb ? png(QStringLiteral("crop.png"), 4, 4, ePngRGB, 8, rgb)
                               : png(QStringLiteral("crop.png"), 4, 4, ePngGrey, 8, grey);
    // Every case uses an RGGB mosaic; raw reads take their cell layout from it.
    params.preprocessing.bayerGrid = zv::eRGGB;
    params.preprocessing.crop = c.crop;
    params.preprocessing.cropLeft = c.margins[0];
    params.preprocessing.cropTop = c.margins[1];
    params.preprocessing.cropRight = c.margins[2];
    params.preprocessing.cropBottom = c.margins[3];

    // A refused case expects only the preprocessing message with the full path, and no buffer.
    if (!c.ok) {
        expectRefused(0, c.type, QStringLiteral("Preprocessing failed for %1").arg(path));
        return;
    }
    Held out;
    ASSERT_TRUE(read(0, c.type, out.buf));
    EXPECT_EQ(out.buf.width, c.width);
    EXPECT_EQ(out.buf.height, c.height);
    EXPECT_EQ(out.buf.packing, zv::ePlanar);
    EXPECT_EQ(Planes(out.buf), c.planes);
    // Grey and RGB cases end here; raw cases also check the grid of the cropped planes.
    if (c.type != hm::eImageBayerRaw)
        return;
    EXPECT_EQ(out.buf.bayerGrid, c.grid);
    // Input data built from the cropped buffer must report the shifted grid. A second index of -1
    // asks for a single image, as in the pair test below.
    const std::unique_ptr<hm::InputData> input(
        hm::workerrun::CreateInputData(run(), c.type, out.buf, 0, -1));
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->bayerGrid(), c.grid);
}

// Take "grey" as an example. Margins 1, 1, 1, 0 keep columns 1–2 and rows 1–3, which gives the 2 x
// 3 samples 12, 13, 22, 23, 32 and 33. "raw_even" keeps rows 2–3, one row of two cells. Three
// cases are refused: "raw_odd_width" keeps 3 columns, which cannot form whole cells;
// "nothing_left" keeps none; and "negative_margin" has a margin below zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Crop,
    testing::Values(
        CropCase{"grey",
                 false,
                 hm::eImageRGBOrGray,
                 true,
                 {1, 1, 1, 0},
                 true,
                 2,
                 3,
                 {{12, 13, 22, 23, 32, 33}}},
        CropCase{"margins_ignored_without_crop",
                 false,
                 hm::eImageRGBOrGray,
                 false,
                 {1, 1, 1, 0},
                 true,
                 4,
                 4,
                 {{1, 2, 3, 4, 11, 12, 13, 14, 21, 22, 23, 24, 31, 32, 33, 34}}},
        CropCase{"rgb",
                 true,
                 hm::eImageRGBOrGray,
                 true,
                 {2, 0, 0, 2},
                 true,
                 2,
                 2,
                 {{3, 4, 13, 14}, {103, 104, 113, 114}, {203, 204, 213, 214}}},
        // Rows 2 and 3 of the mosaic, read from an RGGB cell at the rectangle's corner.
        CropCase{"raw_even",
                 false,
                 hm::eImageBayerRaw,
                 true,
                 {0, 2, 0, 0},
                 true,
                 2,
                 1,
                 {{21, 23}, {22, 24}, {32, 34}, {31, 33}},
                 zv::eRGGB},
        // Odd margins: the rectangle's cells start on another photosite of the RGGB mosaic.
        // Red and blue stay red and blue; G1 is the green of the rectangle's cell's top row.
        CropCase{"raw_odd_left",
                 false,
                 hm::eImageBayerRaw,
                 true,
                 {1, 0, 1, 0},
                 true,
                 1,
                 2,
                 {{3, 23}, {2, 22}, {12, 32}, {13, 33}},
                 zv::eGRBG},
        CropCase{"raw_odd_top",
                 false,
                 hm::eImageBayerRaw,
                 true,
                 {0, 1, 0, 1},
                 true,
                 2,
                 1,
                 {{21, 23}, {11, 13}, {12, 14}, {22, 24}},
                 zv::eGBRG},
        CropCase{"raw_odd_left_and_top",
                 false,
                 hm::eImageBayerRaw,
                 true,
                 {1, 1, 1, 1},
                 true,
                 1,
                 1,
                 {{23}, {13}, {12}, {22}},
                 zv::eBGGR},
        CropCase{"raw_odd_width", false, hm::eImageBayerRaw, true, {1, 0, 0, 0}, false, 0, 0, {}},
        CropCase{"nothing_left", false, hm::eImageRGBOrGray, true, {2, 0, 2, 0}, false, 0, 0, {}},
        CropCase{
            "negative_margin", false, hm::eImageRGBOrGray, true, {0, 0, -1, 0}, false, 0, 0, {}}));

// ---- Layouts that are not planes ----

struct AlphaCase {
    const char* name;
    PngColour colour;
    int bits;
};

std::ostream& operator<<(std::ostream& out, const AlphaCase& c) { return out << c.name; }

class AlphaInput : public WorkerInput, public testing::WithParamInterface<AlphaCase>
{
};

// Interleaved images with more than one channel but not three are refused, never relabelled
// as planes with their samples scrambled.
TEST_P(AlphaInput, IsRefused)
{
    const AlphaCase& c = GetParam();
    const int channels = PngChannels(c.colour);
    std::vector<int> samples;
    // The samples i * 10 + 1 are all distinct, so any reordering would show.
    for (int i = 0; i < 4 * channels; ++i)
        samples.push_back(i * 10 + 1);
    const QString path = png(QStringLiteral("alpha.png"), 2, 2, c.colour, c.bits, samples);

    // What the loader makes of it: interleaved samples, neither one channel nor three.
    {
        Held loaded;
        // The test owns the loader it receives and deletes it when the block ends.
        std::unique_ptr<util::ImageLoader> loader(util::ImageLoader::instance());
        ASSERT_TRUE(loader->load({{QStringLiteral("filename"), path}}, loaded.buf, nullptr));
        EXPECT_EQ(loaded.buf.packing, zv::ePixel);
        EXPECT_NE(loaded.buf.channels, 1);
        EXPECT_NE(loaded.buf.channels, 3);
    }

    // The series depth equals the file's depth, so only the layout can cause the refusal.
    params.preprocessing.colorBitDepth = c.bits;
    expectRefused(0, hm::eImageRGBOrGray, QStringLiteral("Preprocessing failed for %1").arg(path));
}

INSTANTIATE_TEST_SUITE_P(Cases, AlphaInput,
                         testing::Values(AlphaCase{"grey_alpha", ePngGreyAlpha, 8},
                                         AlphaCase{"rgba", ePngRGBA, 8},
                                         AlphaCase{"rgba16", ePngRGBA, 16}));

// Planes that arrive planar (here double planes of a MAT file) are taken as they are and
// copied for a crop; read as interleaved they would be scrambled.
TEST_F(WorkerInput, PlanarInputKeepsItsPlanes)
{
    zv::SxImageBuf planes;
    // Three wide, two high, with three double channels stored plane after plane.
    ASSERT_EQ(zv::AllocBuffer(planes, 3, 2, 3, zv::eDouble, 0, 64, zv::ePlanar, false,
                              zv::eNoCompression),
              0u);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // The hundreds digit gives the plane, the tens the row and the units the column.
                // For example, plane 2, row 1, column 0 holds 210.
                const double v = 100 * p + 10 * y + x;
                // Row p * 2 + y of stride bytes, then 8 bytes per double: the same layout SampleAt
                // reads.
                std::memcpy(planes.data + (p * 2 + y) * planes.stride + 8 * x, &v, 8);
            }
    const QString path = add(QStringLiteral("planes.mat"));
    ASSERT_TRUE(matlab::SaveEntropyImageToMat(planes, path, QStringLiteral("PIG"), false));
    // The buffer is freed at once; the reads below see only the file.
    zv::FreeBuffer(planes);
    // Double samples are recorded with a 64-bit series depth.
    params.preprocessing.colorBitDepth = 64;

    Held whole;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, whole.buf));
    EXPECT_EQ(whole.buf.packing, zv::ePlanar);
    EXPECT_EQ(whole.buf.dataType, zv::eDouble);
    EXPECT_EQ(Planes(whole.buf), (std::vector<Samples>{{0, 1, 2, 10, 11, 12},
                                                       {100, 101, 102, 110, 111, 112},
                                                       {200, 201, 202, 210, 211, 212}}));

    // Cropping 1 from the left and 1 from the bottom keeps columns 1 and 2 of row 0, so each plane
    // shrinks to two samples.
    params.preprocessing.crop = true;
    params.preprocessing.cropLeft = 1;
    params.preprocessing.cropBottom = 1;
    Held cropped;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, cropped.buf));
    EXPECT_EQ(cropped.buf.packing, zv::ePlanar);
    EXPECT_EQ(Planes(cropped.buf), (std::vector<Samples>{{1, 2}, {101, 102}, {201, 202}}));
    EXPECT_TRUE(messages().isEmpty());
}

// ---- Scaling ----

struct ScaleCase {
    const char* name;
    std::vector<int> samples; // 3 x 2, 16-bit grey
    // The series depth set in the parameters; the shift is counted from it.
    int seriesDepth;
    int scaled;
    zv::ExImageDataType type;
    int depth;
    Samples expected;
};

std::ostream& operator<<(std::ostream& out, const ScaleCase& c) { return out << c.name; }

class Scale : public WorkerInput, public testing::WithParamInterface<ScaleCase>
{
};

TEST_P(Scale, ShiftsToTheScaledDepth)
{
    const ScaleCase& c = GetParam();
    // Each case writes its own 3 x 2 16-bit grey TIFF.
    tiff(QStringLiteral("scale.tif"), 3, 2, c.samples);
    params.preprocessing.colorBitDepth = c.seriesDepth;
    params.preprocessing.scaledColorBitDepth = c.scaled;

    Held out;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, out.buf));
    EXPECT_EQ(out.buf.dataType, c.type);
    EXPECT_EQ(out.buf.colorBitDepth, c.depth);
    EXPECT_EQ(out.buf.packing, zv::ePlanar);
    EXPECT_EQ(Planes(out.buf), std::vector<Samples>{c.expected});
}

// Twelve-bit samples, with 4095 the largest.
const std::vector<int> k12Bit = {0, 4095, 16, 100, 2048, 15};
const std::vector<int> k16Bit = {0, 65535, 64, 1000, 32768, 63};

// Worked shifts: 4095 >> 4 = 255, 100 >> 4 = 6, 15 >> 4 = 0, and 65535 >> 6 = 1023, 1000 >> 6 =
// 15, 63 >> 6 = 0. A scaled depth equal to the series depth, above it, or zero leaves the samples
// and the 12-bit depth unchanged. The last case shows that the shift comes from the series depth,
// not from the largest sample.
INSTANTIATE_TEST_SUITE_P(
    Cases, Scale,
    testing::Values(
        // Right by 4, then 8-bit samples.
        ScaleCase{"12_to_8", k12Bit, 12, 8, zv::eUInt8, 8, {0, 255, 1, 6, 128, 0}},
        // Right by 6, still 16-bit samples.
        ScaleCase{"16_to_10", k16Bit, 16, 10, zv::eUInt16, 10, {0, 1023, 1, 15, 512, 0}},
        ScaleCase{"equal_depth", k12Bit, 12, 12, zv::eUInt16, 12, {0, 4095, 16, 100, 2048, 15}},
        ScaleCase{"above_depth", k12Bit, 12, 14, zv::eUInt16, 12, {0, 4095, 16, 100, 2048, 15}},
        ScaleCase{"zero", k12Bit, 12, 0, zv::eUInt16, 12, {0, 4095, 16, 100, 2048, 15}},
        // The 12-bit image recorded with the 16-bit series depth is shifted from 16.
        ScaleCase{
            "from_the_series_depth", k12Bit, 16, 12, zv::eUInt16, 12, {0, 255, 1, 6, 128, 0}}));

// Double samples (a text matrix) scaled over one range from zero: v * 255 / 5.
TEST_F(WorkerInput, DoubleSamplesScaleOntoTheScaledLevels)
{
    const QString path = add(QStringLiteral("matrix.txt"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Rows "0,1" and "2,5", so the largest value is 5.
        file.write("0,1\n2,5\n");
    }
    params.preprocessing.colorBitDepth = 64;

    Held unscaled;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, unscaled.buf));
    EXPECT_EQ(unscaled.buf.dataType, zv::eDouble);
    EXPECT_EQ(unscaled.buf.packing, zv::ePlanar);
    // With no scaled depth, the doubles come back unchanged.
    EXPECT_EQ(Planes(unscaled.buf), (std::vector<Samples>{{0, 1, 2, 5}}));

    // Scaling to 8 bits maps 0..5 onto 0..255, so 1 becomes 51, 2 becomes 102 and 5 becomes 255.
    params.preprocessing.scaledColorBitDepth = 8;
    Held scaled;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, scaled.buf));
    EXPECT_EQ(scaled.buf.dataType, zv::eUInt8);
    EXPECT_EQ(scaled.buf.colorBitDepth, 8);
    EXPECT_EQ(scaled.buf.packing, zv::ePlanar);
    EXPECT_EQ(Planes(scaled.buf), (std::vector<Samples>{{0, 51, 102, 255}}));
}

// ---- Bit depth of the series ----

TEST_F(WorkerInput, DeeperImagesThanTheSeriesAreRefused)
{
    png(QStringLiteral("grey8.png"), 2, 1, ePngGrey, 8, {3, 250});
    png(QStringLiteral("rgb8.png"), 1, 1, ePngRGB, 8, {255, 0, 7});
    // Index 2 holds the sample 40000, which needs more than 12 bits.
    tiff(QStringLiteral("grey16.tif"), 2, 1, {1, 40000});
    params.preprocessing.colorBitDepth = 12;

    // Shallower images are recorded with the series depth, their samples as they were.
    Held grey;
    ASSERT_TRUE(read(0, hm::eImageRGBOrGray, grey.buf));
    EXPECT_EQ(grey.buf.colorBitDepth, 12);
    // The samples stay 8-bit; only the recorded depth is raised to the series depth.
    EXPECT_EQ(grey.buf.dataType, zv::eUInt8);
    EXPECT_EQ(Planes(grey.buf), (std::vector<Samples>{{3, 250}}));
    Held rgb;
    ASSERT_TRUE(read(1, hm::eImageRGBOrGray, rgb.buf));
    EXPECT_EQ(rgb.buf.colorBitDepth, 12);
    EXPECT_EQ(rgb.buf.dataType, zv::eUInt8);
    EXPECT_EQ(Planes(rgb.buf), (std::vector<Samples>{{255}, {0}, {7}}));

    // The message names the file without its folder.
    expectRefused(2, hm::eImageRGBOrGray,
                  QStringLiteral("Invalid color bit depth of the image grey16.tif."));
}

TEST_F(WorkerInput, SeriesCheckAgainstTheReference)
{
    // The samples 1 and 4000 fit the 12-bit series depth, so the file passes that check on its
    // own.
    tiff(QStringLiteral("deep.tif"), 2, 1, {1, 4000});
    params.preprocessing.colorBitDepth = 12;
    zv::SxImageInfo reference;

    // A reference shallower than the series depth refuses the image before out or mask is written.
    reference.colorBitDepth = 8;
    zv::SxImageBuf out;
    zv::SxImageBuf mask;
    out.width = 77;
    mask.width = 78;
    EXPECT_FALSE(hm::workerrun::ReadAndPreprocessImage(run(), 0, hm::eImageRGBOrGray, out, mask,
                                                       true, reference));
    EXPECT_EQ(out.width, 77);
    EXPECT_EQ(mask.width, 78);
    // The message gives the image's recorded depth, which is the series depth 12, against the
    // reference's 8.
    EXPECT_EQ(messages(), QStringList{QStringLiteral(
                              "Invalid input image 'deep.tif' bit depth (12) - it doesn't match "
                              "the whole serie bit depth (8).")});

    // A deeper reference is accepted, and the image is recorded with the reference's depth, 14.
    reference.colorBitDepth = 14;
    Held image;
    Held unused;
    // With the flag false, no mask is allocated, as the null data check shows.
    ASSERT_TRUE(hm::workerrun::ReadAndPreprocessImage(run(), 0, hm::eImageRGBOrGray, image.buf,
                                                      unused.buf, false, reference));
    EXPECT_EQ(image.buf.colorBitDepth, 14);
    EXPECT_EQ(unused.buf.data, nullptr);
    EXPECT_EQ(Planes(image.buf), (std::vector<Samples>{{1, 4000}}));
}

// ---- Mask and input data ----

// Black, blue only, red only, black.
const std::vector<int> kZeroPixels = {0, 0, 0, 0, 0, 7, 5, 0, 0, 0, 0, 0};

TEST_F(WorkerInput, MaskSelectsAllOrThePixelsNotBlack)
{
    // A 2 x 2 RGB image whose pixels are black, blue 7, red 5 and black.
    png(QStringLiteral("zeros.png"), 2, 2, ePngRGB, 8, kZeroPixels);
    zv::SxImageInfo reference;
    reference.colorBitDepth = 8;

    for (bool removeZeroBin : {false, true}) {
        SCOPED_TRACE(removeZeroBin);
        params.preprocessing.removeZeroBin = removeZeroBin;
        Held image;
        Held mask;
        ASSERT_TRUE(hm::workerrun::ReadAndPreprocessImage(run(), 0, hm::eImageRGBOrGray, image.buf,
                                                          mask.buf, true, reference));
        EXPECT_EQ(mask.buf.channels, 1);
        EXPECT_EQ(mask.buf.dataType, zv::eUInt8);
        EXPECT_EQ(mask.buf.colorBitDepth, 8);
        EXPECT_EQ(mask.buf.packing, zv::ePlanar);
        EXPECT_EQ(mask.buf.width, 2);
        EXPECT_EQ(mask.buf.height, 2);
        // Without removeZeroBin every pixel is selected; with it, only the two pixels that have a
        // nonzero channel.
        EXPECT_EQ(Planes(mask.buf), (std::vector<Samples>{removeZeroBin ? Samples{0, 1, 1, 0}
                                                                        : Samples{1, 1, 1, 1}}));
    }
}

TEST_F(WorkerInput, PairTakesTheMaskOfItsFirstImage)
{
    png(QStringLiteral("first.png"), 2, 2, ePngRGB, 8, kZeroPixels);
    // Every pixel of the second image has three equal nonzero channels.
    png(QStringLiteral("second.png"), 2, 2, ePngRGB, 8, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4});
    params.preprocessing.removeZeroBin = true;
    // A grid is set although the images are RGB; the input data reports it as given.
    params.preprocessing.bayerGrid = zv::eGBRG;
    zv::SxImageInfo reference;
    reference.colorBitDepth = 8;

    std::unique_ptr<hm::InputData> pair(
        hm::workerrun::CreateInputData(run(), hm::eImageRGBOrGray, reference, 0, 1));
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->images().size(), 2);
    EXPECT_EQ(Planes(pair->images()[1]),
              (std::vector<Samples>{{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}}));
    EXPECT_EQ(Planes(pair->mask()), (std::vector<Samples>{{0, 1, 1, 0}}));
    // Two pixels of the first image are not black.
    EXPECT_EQ(pair->maskPixCount(), 2);
    EXPECT_EQ(pair->type(), hm::eImageRGBOrGray);
    EXPECT_EQ(pair->bayerGrid(), zv::eGBRG);

    // Reversed: the second image's mask would select all four pixels.
    std::unique_ptr<hm::InputData> reversed(
        hm::workerrun::CreateInputData(run(), hm::eImageRGBOrGray, reference, 1, 0));
    ASSERT_NE(reversed, nullptr);
    EXPECT_EQ(reversed->maskPixCount(), 4);

    std::unique_ptr<hm::InputData> single(
        hm::workerrun::CreateInputData(run(), hm::eImageRGBOrGray, reference, 0, -1));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->images().size(), 1);
    EXPECT_EQ(single->maskPixCount(), 2);
    EXPECT_TRUE(messages().isEmpty());
}

// Whatever was read before a failing read is released (the sanitizer build sees leaks).
TEST_F(WorkerInput, FailedReadsGiveNoInputData)
{
    png(QStringLiteral("good.png"), 2, 1, ePngGrey, 8, {1, 2});
    // The name is listed but the file is never written.
    const QString missing = add(QStringLiteral("missing.png"));
    zv::SxImageInfo reference;
    reference.colorBitDepth = 8;

    // The good image is read before the missing one fails, and it must be freed.
    EXPECT_EQ(hm::workerrun::CreateInputData(run(), hm::eImageRGBOrGray, reference, 0, 1), nullptr);
    EXPECT_EQ(hm::workerrun::CreateInputData(run(), hm::eImageRGBOrGray, reference, 1, 0), nullptr);
    const QString text = QStringLiteral("Filename %1 does not exist.").arg(missing);
    // Each call adds the same message, with the full path, once.
    EXPECT_EQ(messages(), (QStringList{text, text}));
}

TEST_F(WorkerInput, UnreadableFileGivesTheLoadersText)
{
    const QString path = add(QStringLiteral("broken.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Bytes that no image format matches.
        file.write("not an image at all");
    }
    expectRefused(0, hm::eImageRGBOrGray, QStringLiteral("Cannot load the %1.").arg(path));
}

TEST_F(WorkerInput, MessagesAreTranslatedAsTheWorkers)
{
    // Expected below is the message wrapped in angle brackets, so it went through the translator
    // installed for the hm::Worker context.
    quiltest::MarkingTranslator translator("hm::Worker");
    QCoreApplication::installTranslator(&translator);
    tiff(QStringLiteral("deep.tif"), 2, 1, {1, 40000});
    expectRefused(0, hm::eImageRGBOrGray,
                  QStringLiteral("<Invalid color bit depth of the image deep.tif.>"));
    // Removed again so that later tests see the plain texts.
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(WorkerInput, OutputDataOwnsABufferOfTheDescription)
{
    // A 3 x 2 planar description with two double channels.
    zv::SxImageInfo info = quiltest::ImageInfo(3, 2, 2, zv::eDouble, 64).packing(zv::ePlanar);
    std::unique_ptr<hm::OutputData> output(hm::workerrun::CreateOutputData(info));
    ASSERT_NE(output, nullptr);
    EXPECT_NE(output->image().data, nullptr);
    EXPECT_EQ(output->image().width, 3);
    EXPECT_EQ(output->image().height, 2);
    EXPECT_EQ(output->image().channels, 2);
    EXPECT_EQ(output->image().packing, zv::ePlanar);
    // The sums of a new output start at zero.
    EXPECT_EQ(output->PIE(1), 0.0);

    // A zero width describes no image, so no output data is made.
    info.width = 0;
    EXPECT_EQ(hm::workerrun::CreateOutputData(info), nullptr);
}

} // namespace
