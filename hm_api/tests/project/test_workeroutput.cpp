#include "hm_api/engine/calculators/calculator.h"
#include "hm_api/engine/calculators/cpurectanglecalculator.h"
#include "hm_api/engine/calculators/cpuwholeimagecalculator.h"
#include "hm_api/engine/metadata/imagemetadata.h"
#include "hm_api/engine/metadata/imagemetadatatags.h"
#include "hm_api/project/workerrun_p.h"
#include "hm_api/tests/engine/hmtest.h"
#include "hm_api/tests/project/pipes.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"
#include "zvcore/core/image/image.h"

#include "testsupport/filesizelimit.h"

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <matio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using FileItem = hm::ProjectItem::FileItem;
using Entry = std::tuple<QString, int, int>; // file name, type, sign

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// One input image (only its size matters to the writers) and the mask; bytes row by row.
std::unique_ptr<hm::InputData> Input(int width, int height,
                                     const std::vector<std::uint8_t>& mask = {})
{
    QList<zv::SxImageBuf> images{
        hmtest::Planar(width, height, 1, 8, std::vector<int>(std::size_t(width) * height, 0))};
    return std::make_unique<hm::InputData>(images, hmtest::Mask(width, height, mask),
                                           hm::eImageRGBOrGray, zv::eBayerNone);
}

// A result of double planes; samples plane after plane, rows from the top.
std::unique_ptr<hm::OutputData> Result(int width, int height, int planes,
                                       const std::vector<double>& samples)
{
    zv::SxImageBuf buf;
    EXPECT_EQ(zv::AllocBuffer(buf, width, height, planes, zv::eDouble, 0, 64, zv::ePlanar, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(buf.data + (std::size_t(p) * height + y) * buf.stride + 8 * x,
                            &samples[(std::size_t(p) * height + y) * width + x], 8);
    return std::make_unique<hm::OutputData>(buf);
}

struct MatVar {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> data; // column by column

    double at(std::size_t r, std::size_t c) const { return data[c * rows + r]; }
};

// Every double matrix of a MAT file, by name, as the MAT library reads it.
std::map<std::string, MatVar> ReadMat(const QString& path)
{
    std::map<std::string, MatVar> vars;
    mat_t* mat = Mat_Open(QFile::encodeName(path).constData(), MAT_ACC_RDONLY);
    EXPECT_NE(mat, nullptr) << path.toStdString();
    if (mat == nullptr)
        return vars;
    while (matvar_t* v = Mat_VarReadNext(mat)) {
        MatVar m;
        EXPECT_EQ(v->class_type, MAT_C_DOUBLE) << v->name;
        EXPECT_EQ(v->rank, 2) << v->name;
        m.rows = v->dims[0];
        m.cols = v->dims[1];
        const auto* d = static_cast<const double*>(v->data);
        m.data.assign(d, d + m.rows * m.cols);
        vars[v->name] = m;
        Mat_VarFree(v);
    }
    Mat_Close(mat);
    return vars;
}

std::vector<std::string> Names(const std::map<std::string, MatVar>& vars)
{
    std::vector<std::string> names;
    for (const auto& v : vars)
        names.push_back(v.first);
    return names;
}

// An image file as FreeImage reads it, with its rows put top-down: pixel (x, y) of the picture
// with y from its top; grey images have one channel, colour images red, green, blue.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::array<int, 3>> pixels;

    std::array<int, 3> at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

Picture ReadPicture(const QString& path)
{
    Picture pic;
    const QByteArray name = QFile::encodeName(path);
    FIBITMAP* dib = FreeImage_Load(FreeImage_GetFileType(name.constData()), name.constData());
    EXPECT_NE(dib, nullptr) << path.toStdString();
    if (dib == nullptr)
        return pic;
    pic.width = int(FreeImage_GetWidth(dib));
    pic.height = int(FreeImage_GetHeight(dib));
    const unsigned bpp = FreeImage_GetBPP(dib);
    pic.channels = bpp == 8 ? 1 : 3;
    for (int y = 0; y < pic.height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* row = FreeImage_GetScanLine(dib, pic.height - 1 - y);
        for (int x = 0; x < pic.width; ++x) {
            if (bpp == 8) {
                pic.pixels.push_back({row[x], 0, 0});
            } else {
                const BYTE* px = row + x * int(bpp / 8);
                pic.pixels.push_back({px[FI_RGBA_RED], px[FI_RGBA_GREEN], px[FI_RGBA_BLUE]});
            }
        }
    }
    FreeImage_Unload(dib);
    return pic;
}

hm::CalculationParams Params(hm::EntropyType type, bool pie = true, bool pied = true)
{
    hm::CalculationParams p;
    p.entType = type;
    p.calcPIE = pie;
    p.calcPIED = pied;
    return p;
}

class WorkerOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        params.inputDir = dir.path() + QLatin1Char('/');
        config.subdir = QStringLiteral("PIG_RGB-Whole");
        ASSERT_TRUE(QDir(dir.path()).mkdir(config.subdir));
        calculator.setControlParams({});
    }

    hm::workerrun::Run run() { return {params, &protocol, calc}; }
    QString folder() const
    {
        return dir.path() + QLatin1Char('/') + config.subdir + QLatin1Char('/');
    }
    QStringList files() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                                        QDir::Name);
    }
    QStringList messages()
    {
        QStringList lines;
        for (const QString& line : protocol.getProtocol())
            lines.append(line.mid(line.indexOf(QStringLiteral("]: ")) + 3));
        return lines;
    }
    std::vector<Entry> entries(const QString& key) const
    {
        std::vector<Entry> out;
        for (const FileItem& fi : config.item.processedFiles.value(key)) {
            EXPECT_TRUE(fi.md5sum.isEmpty());
            out.emplace_back(fi.filename, fi.type, fi.sign);
        }
        return out;
    }

    // The series tables of the configuration: count rows and one column per channel, column by
    // column; an empty table is not computed.
    void series(const std::vector<double>& pies, const std::vector<double>& pieds, int count,
                int channels)
    {
        config.pies = pies;
        config.pieds = pieds;
        config.count = count;
        config.channels = channels;
    }
    // withSeries: the position is the configuration's last, which also writes the series.
    bool save(hm::InputData& in, hm::OutputData& out, const hm::CalculationParams& cp,
              const QString& file1, const QString& file2 = {}, bool withSeries = false,
              hm::ImageType type = hm::eImageRGBOrGray)
    {
        config.calcParams = cp;
        config.imageType = type;
        return hm::workerrun::SaveOutput(run(), config, &in, &out, file1, file2, withSeries);
    }

    QTemporaryDir dir;
    hm::Worker::WorkerParams params;
    util::Protocol protocol;
    hm::CPUWholeImageCalculator calculator;
    const hm::Calculator* calc = &calculator;
    hm::workerrun::ConfigurationState config;
};

TEST_F(WorkerOutput, PigImagesMatFilesAndSeriesOfThreeImages)
{
    const hm::CalculationParams cp = Params(hm::ePIG_RGB);
    // Series tables of 3 positions x 3 channels, column by column; b failed and stays NaN.
    std::vector<double> pies{1, kNaN, 3, 4, kNaN, 6, 7, kNaN, 9};
    std::vector<double> pieds{-1, kNaN, -3, -4, kNaN, -6, -7, kNaN, -9};
    const QStringList inputs{QStringLiteral("a.png"), QStringLiteral("b.png"),
                             QStringLiteral("c.png")};
    series(pies, pieds, 3, 3);
    for (int i = 0; i < 3; ++i) {
        auto in = Input(2, 2);
        auto out = Result(2, 2, 3, {0, 1, 2, 3, 0, 2, 4, 6, 5, 5, 5, 0});
        for (int c = 0; c < 3; ++c) {
            out->setPIE(c, 10 * i + c);
            out->setPIED(c, 100 + c);
        }
        const bool last = i == 2;
        EXPECT_TRUE(save(*in, *out, cp, inputs[i], {}, last));
    }

    EXPECT_EQ(files(), QStringList({"PIE.mat", "a_PIG.mat", "a_PIG.tif", "b_PIG.mat", "b_PIG.tif",
                                    "c_PIG.mat", "c_PIG.tif"}));
    EXPECT_EQ(config.item.processedFiles.keys(), QStringList({"ALL", "a.png", "b.png", "c.png"}));
    EXPECT_EQ(entries("b.png"), (std::vector<Entry>{{"b_PIG.tif", FileItem::eEntropyImage, 0},
                                                    {"b_PIG.mat", FileItem::eMatFile, 0}}));
    EXPECT_EQ(entries("ALL"), (std::vector<Entry>{{"PIE.mat", FileItem::ePIEFile, 0}}));

    // The per-image file: planes, sums; no mosaic for a colour result.
    const auto b = ReadMat(folder() + "b_PIG.mat");
    EXPECT_EQ(Names(b), (std::vector<std::string>{"PIE", "PIED", "PIG_channel_1", "PIG_channel_2",
                                                  "PIG_channel_3"}));
    ASSERT_EQ(b.count("PIE"), 1u);
    EXPECT_EQ(b.at("PIE").rows, 1u);
    EXPECT_EQ(b.at("PIE").data, (std::vector<double>{10, 11, 12}));
    EXPECT_EQ(b.at("PIED").data, (std::vector<double>{100, 101, 102}));
    EXPECT_EQ(messages().count(QStringLiteral("Failed to convert the entropy to RAW format.")), 3);

    const auto series = ReadMat(folder() + "PIE.mat");
    EXPECT_EQ(Names(series), (std::vector<std::string>{"PIEDs", "PIEs"}));
    const MatVar& s = series.at("PIEs");
    ASSERT_EQ(s.rows, 3u);
    ASSERT_EQ(s.cols, 3u);
    for (std::size_t i = 0; i < pies.size(); ++i) {
        if (std::isnan(pies[i]))
            EXPECT_TRUE(std::isnan(s.data[i])) << i;
        else
            EXPECT_EQ(s.data[i], pies[i]) << i;
    }
    EXPECT_EQ(series.at("PIEDs").at(2, 1), -6);
    EXPECT_TRUE(std::isnan(series.at("PIEDs").at(1, 2)));
    const QStringList log = messages();
    const int created = log.indexOf(QStringLiteral("Creating PIE.mat..."));
    ASSERT_GE(created, 0);
    EXPECT_EQ(log.mid(created, 3),
              QStringList({"Creating PIE.mat...", "Saving PIE...", "Saving PIED..."}));
}

TEST_F(WorkerOutput, PdgPairsWritePositiveAndNegativeImagesAndOneMatFile)
{
    params.outputFormat = QStringLiteral("png");
    const hm::CalculationParams cp = Params(hm::ePDG_Gray);
    std::vector<double> pdges{0.5, 1.5};
    std::vector<double> pdgeds{2.5, 3.5};
    const QStringList inputs{QStringLiteral("a.png"), QStringLiteral("b.png"),
                             QStringLiteral("c.png")};
    series(pdges, pdgeds, 2, 1);
    for (int i = 0; i < 2; ++i) {
        auto in = Input(3, 2);
        auto out = Result(3, 2, 1, {-2, 0, 4, 2, -1, 1});
        const bool last = i == 1;
        EXPECT_TRUE(save(*in, *out, cp, inputs[i], inputs[i + 1], last));
    }

    EXPECT_EQ(files(), QStringList({"PDGE.mat", "a_PDG(+).png", "a_PDG(-).png", "a_PDG.mat",
                                    "b_PDG(+).png", "b_PDG(-).png", "b_PDG.mat"}));
    EXPECT_EQ(config.item.processedFiles.keys(), QStringList({"ALL", "a.png", "b.png"}));
    EXPECT_EQ(entries("a.png"), (std::vector<Entry>{{"a_PDG(+).png", FileItem::eEntropyImage, 1},
                                                    {"a_PDG(-).png", FileItem::eEntropyImage, 2},
                                                    {"a_PDG.mat", FileItem::eMatFile, 0}}));
    EXPECT_EQ(entries("ALL"), (std::vector<Entry>{{"PDGE.mat", FileItem::ePDGEFile, 0}}));

    // Each part stretched on its own: positives 0..4 by 63.75, magnitudes 0..2 by 127.5,
    // truncated.
    const Picture plus = ReadPicture(folder() + "a_PDG(+).png");
    const Picture minus = ReadPicture(folder() + "a_PDG(-).png");
    ASSERT_EQ(plus.channels, 1);
    const std::vector<int> wantPlus{0, 0, 255, 127, 0, 63};
    const std::vector<int> wantMinus{255, 0, 0, 0, 127, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(plus.at(i % 3, i / 3)[0], wantPlus[std::size_t(i)]) << i;
        EXPECT_EQ(minus.at(i % 3, i / 3)[0], wantMinus[std::size_t(i)]) << i;
    }

    // Only the plane: no sums, and no variable for the mosaic that a grey result has not.
    const auto mat = ReadMat(folder() + "a_PDG.mat");
    EXPECT_EQ(Names(mat), (std::vector<std::string>{"PDG_channel_1"}));
    const auto series = ReadMat(folder() + "PDGE.mat");
    EXPECT_EQ(Names(series), (std::vector<std::string>{"PDGEDs", "PDGEs"}));
    EXPECT_EQ(series.at("PDGEs").data, pdges);
    EXPECT_EQ(series.at("PDGEDs").rows, 2u);
    EXPECT_EQ(series.at("PDGEDs").data, pdgeds);
    EXPECT_TRUE(messages().contains(QStringLiteral("Saving PDGED...")));
}

TEST_F(WorkerOutput, NothingButTheSeriesWithoutSavedItems)
{
    params.savedItems = 0;
    struct Case {
        hm::EntropyType type;
        const char* file;
        const char* var;
        int fileType;
    };
    for (const Case& c : {Case{hm::ePIG_Gray, "PIE.mat", "PIEs", FileItem::ePIEFile},
                          Case{hm::ePDG_Gray, "PDGE.mat", "PDGEs", FileItem::ePDGEFile}}) {
        config.subdir = QString::fromLatin1(c.file).section('.', 0, 0);
        ASSERT_TRUE(QDir(dir.path()).mkdir(config.subdir));
        config.item = hm::ProjectItem();
        std::vector<double> pies{1.0, kNaN};
        auto in = Input(2, 1);
        auto out = Result(2, 1, 1, {1, 2});
        series(pies, {}, 2, 1);
        EXPECT_TRUE(save(*in, *out, Params(c.type, true, false), "a.png", "b.png", true));
        EXPECT_EQ(files(), QStringList({c.file}));
        EXPECT_EQ(config.item.processedFiles.keys(), QStringList({"ALL"}));
        EXPECT_EQ(entries("ALL"), (std::vector<Entry>{{c.file, c.fileType, 0}}));
        const auto series = ReadMat(folder() + c.file);
        EXPECT_EQ(Names(series), (std::vector<std::string>{c.var}));
        ASSERT_EQ(series.at(c.var).data.size(), 2u);
        EXPECT_EQ(series.at(c.var).data[0], 1.0);
        EXPECT_TRUE(std::isnan(series.at(c.var).data[1]));
    }
}

TEST_F(WorkerOutput, MetadataEmbeddedInTiffJpegAndPngOnly)
{
    params.savedItems = hm::eEntropyImages;
    params.preprocessing.colorBitDepth = 12;
    params.postprocessing.outputNormalization = 1;
    config.calcSettings.calcType = hm::eCross;
    struct Case {
        const char* format;
        hm::EntropyType type;
        bool tagged;
    };
    for (const Case& c : {Case{"bmp", hm::ePDG_RGB, false}, Case{"jpg", hm::ePDG_RGB, true},
                          Case{"png", hm::ePDG_RGB, true}, Case{"tif", hm::ePDG_RGB, true},
                          Case{"tif", hm::ePIG_Gray, true}}) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.type));
        params.outputFormat = QString::fromLatin1(c.format);
        const bool pig = hm::Calculator::isPIG(c.type);
        const int channels = pig ? 1 : 3;
        auto in = Input(2, 2);
        auto out = Result(2, 2, channels, std::vector<double>(4 * std::size_t(channels), -1.0));
        EXPECT_TRUE(save(*in, *out, Params(c.type), "a.png", pig ? QString() : "b.png"));
        const QString name = QStringLiteral("a_%1.%2").arg(pig ? "PIG" : "PDG(-)", c.format);
        ASSERT_TRUE(QFile::exists(folder() + name));
        zv::CxImage image(folder() + name);
        hm::ImageMetadata md;
        ASSERT_EQ(hm::LoadImageMetadata(image, md), c.tagged);
        if (!c.tagged)
            continue;
        EXPECT_EQ(md.inputImage1, params.inputDir + "a.png");
        EXPECT_EQ(md.inputImage2, pig ? QString() : params.inputDir + "b.png");
        EXPECT_EQ(md.pixelSizeInMicrons, 0.0);
        EXPECT_EQ(md.preprocessing.colorBitDepth, 12);
        EXPECT_EQ(md.calcParams.entType, c.type);
        EXPECT_EQ(md.calcSettings.calcType, hm::eCross);
        EXPECT_EQ(md.postprocessing.outputNormalization, 1);
    }
}

// One bright sample per plane in a known place: the picture must show it there, upright and in
// its colour.
TEST_F(WorkerOutput, ImagesUprightWithTheirColoursInPlace)
{
    params.outputFormat = QStringLiteral("png");
    params.savedItems = hm::eEntropyImages;
    params.preprocessing.bayerGrid = zv::eRGGB;
    using Px = std::array<int, 3>;
    struct Case {
        const char* what;
        int planes;
        hm::ImageType type;
        std::vector<double> samples; // 3 x 2 per plane
        std::vector<std::pair<std::pair<int, int>, Px>> bright;
    };
    const std::vector<Case> cases{
        {"grey", 1, hm::eImageRGBOrGray, {9, 0, 0, 0, 0, 0}, {{{0, 0}, {255, 0, 0}}}},
        {"colour",
         3,
         hm::eImageRGBOrGray,
         {1, 0, 0, 0, 0, 0, /**/ 0, 0, 1, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 1},
         {{{0, 0}, {255, 0, 0}}, {{2, 0}, {0, 255, 0}}, {{2, 1}, {0, 0, 255}}}},
        // Planes red, green 1, blue, green 2; both greens bright at the same cell.
        {"raw",
         4,
         hm::eImageBayerRaw,
         {1, 0, 0, 0, 0, 0, /**/ 0, 1, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 1, /**/ 0, 1, 0, 0, 0, 0},
         {{{0, 0}, {255, 0, 0}}, {{1, 0}, {0, 255, 0}}, {{2, 1}, {0, 0, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        config.item = hm::ProjectItem();
        auto in = Input(3, 2);
        auto out = Result(3, 2, c.planes, c.samples);
        ASSERT_TRUE(save(*in, *out, Params(c.planes == 1 ? hm::ePIG_Gray : hm::ePIG_RGB), "a.png",
                         {}, false, c.type));
        const Picture pic = ReadPicture(folder() + "a_PIG.png");
        EXPECT_EQ(pic.width, 3);
        EXPECT_EQ(pic.height, 2);
        EXPECT_EQ(pic.channels, c.planes == 1 ? 1 : 3);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                Px want{0, 0, 0};
                for (const auto& b : c.bright)
                    if (b.first == std::make_pair(x, y))
                        want = b.second;
                EXPECT_EQ(pic.at(x, y), want) << x << "," << y;
            }
    }

    // Four planes of anything but a raw input have no picture.
    config.item = hm::ProjectItem();
    auto in = Input(3, 2);
    auto out = Result(3, 2, 4, std::vector<double>(24, 1.0));
    EXPECT_FALSE(save(*in, *out, Params(hm::ePIG_RGB), "b.png"));
    EXPECT_TRUE(config.item.processedFiles.isEmpty());
    EXPECT_FALSE(QFile::exists(folder() + "b_PIG.png"));
}

// Ranges under the mask only; the masked-out pixel (2, 1) holds 100 and stays 0.
TEST_F(WorkerOutput, EightBitRangesPerChannelOrJoint)
{
    params.outputFormat = QStringLiteral("tif");
    params.savedItems = hm::eEntropyImages;
    const std::vector<double> samples{0,      1, 2, 3, 5, 100, /**/ 0, 3, 6, 9, 15, 100,
                                      /**/ 5, 4, 3, 2, 0, 100};
    struct Case {
        int normalization;
        std::vector<int> red, green, blue;
    };
    for (const Case& c :
         {Case{0, {0, 51, 102, 153, 255, 0}, {0, 51, 102, 153, 255, 0}, {255, 204, 153, 102, 0, 0}},
          Case{1, {0, 17, 34, 51, 85, 0}, {0, 51, 102, 153, 255, 0}, {85, 68, 51, 34, 0, 0}}}) {
        SCOPED_TRACE(c.normalization);
        params.postprocessing.outputNormalization = c.normalization;
        auto in = Input(3, 2, {1, 1, 1, 1, 1, 0});
        auto out = Result(3, 2, 3, samples);
        ASSERT_TRUE(save(*in, *out, Params(hm::ePIG_RGB), "a.png"));
        const Picture pic = ReadPicture(folder() + "a_PIG.tif");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pic.at(i % 3, i / 3),
                      (std::array<int, 3>{c.red[std::size_t(i)], c.green[std::size_t(i)],
                                          c.blue[std::size_t(i)]}))
                << i;
    }
}

// A calculator whose result is inset into the input: the mask is read at the result's place.
TEST_F(WorkerOutput, MaskViewFollowsTheOutputRectangle)
{
    hm::CPURectangleCalculator rectangle;
    ASSERT_TRUE(rectangle.setControlParams({{"hw", 1}, {"hh", 1}}));
    calc = &rectangle;
    params.outputFormat = QStringLiteral("png");
    params.savedItems = hm::eEntropyImages;
    // Input 5 x 4, result 3 x 2 from (1, 1); input pixel (3, 2) = result (2, 1) left out.
    std::vector<std::uint8_t> mask(20, 1);
    mask[2 * 5 + 3] = 0;
    auto in = Input(5, 4, mask);
    auto out = Result(3, 2, 1, {0, 1, 2, 3, 5, 100});
    ASSERT_TRUE(save(*in, *out, Params(hm::ePIG_Gray), "a.png"));
    const Picture pic = ReadPicture(folder() + "a_PIG.png");
    const std::vector<int> want{0, 51, 102, 153, 255, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pic.at(i % 3, i / 3)[0], want[std::size_t(i)]) << i;

    // A result that does not fit the rectangle is not written.
    auto wrong = Result(5, 4, 1, std::vector<double>(20, 1.0));
    EXPECT_FALSE(save(*in, *wrong, Params(hm::ePIG_Gray), "b.png"));
    EXPECT_FALSE(QFile::exists(folder() + "b_PIG.png"));
}

// Plane (x, y) of plane p = 100p + 10y + x + 1 on a 3 x 2 result.
double Numbered(int p, int x, int y) { return 100.0 * p + 10.0 * y + x + 1.0; }

TEST_F(WorkerOutput, MatPlanesAndMosaicWithAndWithoutRowReversal)
{
    params.savedItems = hm::eMatFiles;
    params.preprocessing.bayerGrid = zv::eRGGB;
    for (const bool reverse : {true, false}) {
        for (const int planes : {3, 4}) {
            SCOPED_TRACE(std::to_string(planes) + (reverse ? " reversed" : " in order"));
            params.reverseMatRows = reverse;
            std::vector<double> samples;
            for (int p = 0; p < planes; ++p)
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 3; ++x)
                        samples.push_back(Numbered(p, x, y));
            auto in = Input(3, 2);
            auto out = Result(3, 2, planes, samples);
            protocol.reset();
            const hm::ImageType type = planes == 4 ? hm::eImageBayerRaw : hm::eImageRGBOrGray;
            ASSERT_TRUE(
                save(*in, *out, Params(hm::ePIG_RGB, false, false), "a.png", {}, false, type));
            const auto vars = ReadMat(folder() + "a_PIG.mat");
            const std::vector<std::string> names =
                planes == 4
                    ? std::vector<std::string>{"PIG_RGGB", "PIG_channel_B", "PIG_channel_G1",
                                               "PIG_channel_G2", "PIG_channel_R"}
                    : std::vector<std::string>{"PIG_channel_1", "PIG_channel_2", "PIG_channel_3"};
            ASSERT_EQ(Names(vars), names);
            const std::vector<std::string> planeNames =
                planes == 4
                    ? std::vector<std::string>{"PIG_channel_R", "PIG_channel_G1", "PIG_channel_B",
                                               "PIG_channel_G2"}
                    : std::vector<std::string>{"PIG_channel_1", "PIG_channel_2", "PIG_channel_3"};
            for (int p = 0; p < planes; ++p) {
                const MatVar& v = vars.at(planeNames[std::size_t(p)]);
                ASSERT_EQ(v.rows, 2u);
                ASSERT_EQ(v.cols, 3u);
                for (int r = 0; r < 2; ++r)
                    for (int x = 0; x < 3; ++x)
                        EXPECT_EQ(v.at(std::size_t(r), std::size_t(x)),
                                  Numbered(p, x, reverse ? 1 - r : r));
            }
            EXPECT_EQ(messages().contains(QStringLiteral("Failed to convert the entropy to RAW "
                                                         "format.")),
                      planes == 3);
            if (planes != 4)
                continue;
            // RGGB cells: red top-left, green 1 top-right, green 2 bottom-left, blue
            // bottom-right.
            const MatVar& m = vars.at("PIG_RGGB");
            ASSERT_EQ(m.rows, 4u);
            ASSERT_EQ(m.cols, 6u);
            const int cellPlane[2][2] = {{0, 1}, {3, 2}};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 6; ++c) {
                    const int row = reverse ? 3 - r : r;
                    EXPECT_EQ(m.at(std::size_t(r), std::size_t(c)),
                              Numbered(cellPlane[row % 2][c % 2], c / 2, row / 2))
                        << r << "," << c;
                }
        }
    }
}

std::uint64_t g_allocatedBytes = 0;
void* CountedAlloc(std::uint64_t size)
{
    g_allocatedBytes += size;
    return std::malloc(size);
}
bool CountedCopy(void* dst, const void* src, std::uint64_t size, std::uint64_t, std::uint64_t)
{
    std::memcpy(dst, src, size);
    return true;
}

// Planes that make no mosaic (a colour result's three, or four without a Bayer grid) are told
// as before, without memory taken for a mosaic of them: four times the result, for every
// picture of a batch. What a 3 x 2 result's file takes is its reversed copy and its transposed
// planes, rows of 3 and 2 doubles: planes x 2 x 32 bytes and planes x 3 x 16 bytes.
TEST_F(WorkerOutput, PlanesThatMakeNoMosaicTakeNoMemoryForOne)
{
    struct Case {
        const char* name;
        int planes;
        zv::ExBayerGrid grid;
        hm::ImageType type;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {"colour", 3, zv::eRGGB, hm::eImageRGBOrGray, 3 * 64 + 3 * 48},
        {"raw without a grid", 4, zv::eBayerNone, hm::eImageBayerRaw, 4 * 64 + 4 * 48},
    };
    params.savedItems = hm::eMatFiles;
    params.reverseMatRows = true;
    params.exportMatChannelsSeparated = true;
    params.exportMatChannelsBayer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.preprocessing.bayerGrid = c.grid;
        auto in = Input(3, 2);
        auto out = Result(3, 2, c.planes, std::vector<double>(std::size_t(c.planes) * 6, 1.0));
        protocol.reset();
        g_allocatedBytes = 0;
        ASSERT_EQ(zv::SetMemoryFuncPtrs(&CountedAlloc, &std::free, &CountedCopy), zv::eStatusOk);
        const bool saved =
            save(*in, *out, Params(hm::ePIG_RGB, false, false), "a.png", {}, false, c.type);
        zv::SetDefaultMemoryFuncPtr();
        EXPECT_TRUE(saved);
        EXPECT_EQ(g_allocatedBytes, c.bytes);
        EXPECT_TRUE(
            messages().contains(QStringLiteral("Failed to convert the entropy to RAW format.")));
    }
}

TEST_F(WorkerOutput, FilesThatCannotBeCreated)
{
    // A folder in the way of the per-image file: the image before it stays written, but the
    // picture is not recorded.
    ASSERT_TRUE(QDir(folder()).mkdir("a_PIG.mat"));
    auto in = Input(2, 1);
    auto out = Result(2, 1, 1, {1, 2});
    series({1}, {}, 1, 1);
    EXPECT_FALSE(save(*in, *out, Params(hm::ePIG_Gray), "a.png", {}, true));
    EXPECT_TRUE(messages().contains(QStringLiteral("Cannot create a_PIG.mat.")));
    EXPECT_TRUE(QFile::exists(folder() + "a_PIG.tif"));
    EXPECT_TRUE(config.item.processedFiles.isEmpty());
    EXPECT_FALSE(QFile::exists(folder() + "PIE.mat"));

    // The series file of a PDG configuration: the per-image files are written and recorded,
    // the series is not.
    ASSERT_TRUE(QDir(folder()).mkdir("PDGE.mat"));
    config.item = hm::ProjectItem();
    protocol.reset();
    EXPECT_FALSE(save(*in, *out, Params(hm::ePDG_Gray), "a.png", "b.png", true));
    EXPECT_TRUE(
        messages().contains(QStringLiteral("Cannot create %1.").arg(folder() + "PDGE.mat")));
    EXPECT_EQ(config.item.processedFiles.keys(), QStringList({"a.png"}));
    EXPECT_EQ(config.item.processedFiles.value("a.png").size(), 3);
}

// A later success does not hide an earlier failure: the MAT file after the failed negative
// part is still written, but the pair, whose files are not all there, is not recorded.
TEST_F(WorkerOutput, FailedNegativeImageFailsTheResultButKeepsTheMatFile)
{
    ASSERT_TRUE(QDir(folder()).mkdir("a_PDG(-).tif"));
    auto in = Input(2, 1);
    auto out = Result(2, 1, 1, {1, -2});
    EXPECT_FALSE(save(*in, *out, Params(hm::ePDG_Gray), "a.png", "b.png"));
    EXPECT_EQ(files(), QStringList({"a_PDG(+).tif", "a_PDG(-).tif", "a_PDG.mat"}));
    EXPECT_EQ(Names(ReadMat(folder() + "a_PDG.mat")), (std::vector<std::string>{"PDG_channel_1"}));
    EXPECT_TRUE(config.item.processedFiles.isEmpty());
}

// A MAT file that does not reach the disk whole (here cut short by a cap on the file size, as
// on a full disk) is no success.
TEST_F(WorkerOutput, MatFileCutShortByAFullDiskFails)
{
    params.savedItems = hm::eMatFiles;
    auto in = Input(2, 1);
    auto out = Result(2, 1, 1, {1, 2});
    bool saved = true;
    {
        quiltest::FileSizeLimit limit(200);
        ASSERT_TRUE(limit.active());
        saved = save(*in, *out, Params(hm::ePIG_Gray), "a.png");
    }
    EXPECT_FALSE(saved);
    EXPECT_FALSE(messages().contains(QStringLiteral("Cannot create a_PIG.mat.")));
}

// A result of 64 x 48 pixels in three planes of spread values, which no image format
// compresses much: its picture takes some 9 KiB and more, its MAT file 72 KiB and more.
std::unique_ptr<hm::OutputData> LargeResult()
{
    std::vector<double> samples(64 * 48 * 3);
    std::uint32_t state = 12345;
    for (double& v : samples) {
        state = state * 1664525u + 1013904223u;
        v = double(state >> 8) - double(1u << 23);
    }
    return Result(64, 48, 3, samples);
}

// One file of a picture cut short, as on a full disk, by a cap on the file size that the
// files before it stay under: the picture fails, is not recorded, and nothing is left under
// the name of the file that was cut; the files before it stay whole.
TEST_F(WorkerOutput, PictureWithAFileCutShortIsNotRecorded)
{
    struct Case {
        const char* what;
        hm::EntropyType type;
        const char* format;
        rlim_t cap;
        const char* cut;
        QStringList left; // whole and readable
    };
    // A cap below the C runtime's buffer cuts the picture only when its file is closed.
    const Case cases[] = {
        {"PIG picture", hm::ePIG_RGB, "tif", 4096, "a_PIG.tif", {}},
        {"PIG picture as PNG, cut at the close", hm::ePIG_RGB, "png", 100, "a_PIG.png", {}},
        {"PIG picture as BMP, cut at the close", hm::ePIG_RGB, "bmp", 100, "a_PIG.bmp", {}},
        {"PIG MAT file", hm::ePIG_RGB, "tif", 32768, "a_PIG.mat", {"a_PIG.tif"}},
        {"PDG MAT file", hm::ePDG_RGB, "tif", 32768, "a_PDG.mat", {"a_PDG(+).tif", "a_PDG(-).tif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        params.outputFormat = QLatin1String(c.format);
        config.subdir = QString::fromLatin1(c.what).replace(' ', '_').replace(',', '_');
        ASSERT_TRUE(QDir(dir.path()).mkdir(config.subdir));
        config.item = hm::ProjectItem();
        auto in = Input(64, 48);
        auto out = LargeResult();
        const bool pig = hm::Calculator::isPIG(c.type);
        bool saved = true;
        {
            quiltest::FileSizeLimit limit(c.cap);
            ASSERT_TRUE(limit.active());
            saved = save(*in, *out, Params(c.type), "a.png", pig ? QString() : "b.png");
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(config.item.processedFiles.isEmpty());
        EXPECT_EQ(files(), c.left);
        for (const QString& name : c.left) {
            if (name.endsWith(".tif"))
                EXPECT_EQ(ReadPicture(folder() + name).width, 64) << name.toStdString();
        }
    }
}

// The series file cut short, as on a full disk, after every table went into it: each table
// is told lost with its own line, and the file is neither left nor recorded.
TEST_F(WorkerOutput, SeriesFileCutShortIsToldNotLeftNorRecorded)
{
    params.savedItems = 0;
    struct Case {
        hm::EntropyType type;
        bool pied;
        const char* file;
        QStringList lines; // from "Creating ..." on, %1 the file's path
    };
    const Case cases[] = {
        {hm::ePIG_Gray,
         true,
         "PIE.mat",
         {"Creating PIE.mat...", "Saving PIE...", "Saving PIED...",
          "The PIE was not saved to MAT file %1.", "The PIED was not saved to MAT file %1."}},
        {hm::ePIG_Gray,
         false,
         "PIE.mat",
         {"Creating PIE.mat...", "Saving PIE...", "The PIE was not saved to MAT file %1."}},
        {hm::ePDG_Gray,
         true,
         "PDGE.mat",
         {"Creating PDGE.mat...", "Saving PDGE...", "Saving PDGED...",
          "The PDGE was not saved to MAT file %1.", "The PDGED was not saved to MAT file %1."}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.pied ? " with PIED" : ""));
        config.subdir = QStringLiteral("series%1").arg(++n);
        ASSERT_TRUE(QDir(dir.path()).mkdir(config.subdir));
        config.item = hm::ProjectItem();
        protocol.reset();
        auto in = Input(2, 1);
        auto out = Result(2, 1, 1, {1, 2});
        series({1, 2, 3}, c.pied ? std::vector<double>{4, 5, 6} : std::vector<double>{}, 3, 1);
        bool saved = true;
        {
            // The MAT header fits, the first table does not; the library writes both into its
            // buffer and meets the cap only when the file is closed.
            quiltest::FileSizeLimit limit(150);
            ASSERT_TRUE(limit.active());
            saved = save(*in, *out, Params(c.type, true, c.pied), "a.png", "b.png", true);
        }
        EXPECT_FALSE(saved);
        QStringList want;
        for (const QString& line : c.lines)
            want.append(line.contains("%1") ? line.arg(folder() + c.file) : line);
        const QStringList log = messages();
        EXPECT_EQ(log.mid(log.indexOf(want.first())), want);
        EXPECT_TRUE(config.item.processedFiles.isEmpty());
        EXPECT_TRUE(files().isEmpty());
    }
}

// A file left by an earlier run under a result's name goes when the save that replaces it is
// cut short: it was being overwritten, and what is left of it is neither the old file nor the
// new one.
TEST_F(WorkerOutput, EarlierFileCutShortByAFailedSaveGoes)
{
    struct Case {
        const char* name;
        int savedItems;
    };
    const Case cases[] = {{"a_PIG.tif", hm::eEntropyImages}, {"a_PIG.mat", hm::eMatFiles}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.savedItems = c.savedItems;
        const QString path = folder() + c.name;
        {
            QFile earlier(path);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        config.item = hm::ProjectItem();
        auto in = Input(64, 48);
        auto out = LargeResult();
        bool saved = true;
        {
            quiltest::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.active());
            saved = save(*in, *out, Params(hm::ePIG_RGB), "a.png");
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(config.item.processedFiles.isEmpty());
        EXPECT_TRUE(files().isEmpty());
    }
}

// A result's name taken, when the file is written, by a link of any kind, a pipe or a device
// fails that file with its protocol line: the writers open by path and would write through
// it. The entry and what it names stay as they were.
TEST_F(WorkerOutput, NamesTakenByLinksOrPipesAreNeverWrittenThrough)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString out = outside.path();
    {
        QFile keep(out + "/keep.tif");
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("outside");
    }
    ASSERT_TRUE(QDir().mkpath(out + "/tree"));
    ASSERT_TRUE(hmtest::MakePipe(out + "/pipe"));
    const hmtest::PipeReader outsideReader(out + "/pipe");
    ASSERT_TRUE(outsideReader.isOpen());

    auto in = Input(2, 1);
    auto result = Result(2, 1, 1, {1, 2});
    const struct {
        QString name;
        std::function<bool()> write;
        QString message; // empty: the caller writes the line
    } writers[] = {
        {"a_PIG.tif",
         [&] {
             params.savedItems = hm::eEntropyImages;
             return save(*in, *result, Params(hm::ePIG_Gray), "a.png");
         },
         {}},
        {"a_PIG.mat",
         [&] {
             params.savedItems = hm::eMatFiles;
             return save(*in, *result, Params(hm::ePIG_Gray), "a.png");
         },
         "Cannot create a_PIG.mat."},
        {"PIE.mat",
         [&] {
             config.calcParams = Params(hm::ePIG_Gray);
             series({1}, {}, 1, 1);
             return hm::workerrun::SaveSeries(run(), config);
         },
         "Cannot create " + folder() + "PIE.mat."},
        {"hmsettings.xml", [&] { return hm::ProjectItem::save(folder(), config.item); }, {}},
    };
    // Link targets; an empty one puts a pipe itself in the name's place.
    const QStringList targets = {out + "/keep.tif", out + "/gone.tif", out + "/tree",
                                 out + "/pipe",     "/dev/null",       QString()};
    for (const auto& writer : writers) {
        const QString path = folder() + writer.name;
        for (const QString& target : targets) {
            // The MAT writer reads its file back, which would wait on a pipe for good.
            const bool pipe = target.isEmpty() || target.endsWith("/pipe");
            if (pipe && writer.name.endsWith(".mat"))
                continue;
            const std::string what = (writer.name + " -> " + target).toStdString();
            ASSERT_TRUE(target.isEmpty() ? hmtest::MakePipe(path) : QFile::link(target, path))
                << what;
            const hmtest::PipeReader reader(pipe ? path : QString());
            protocol.reset();
            config.item = hm::ProjectItem();
            EXPECT_FALSE(writer.write()) << what;
            if (!writer.message.isEmpty()) {
                EXPECT_TRUE(messages().contains(writer.message)) << what;
            }
            EXPECT_TRUE(config.item.processedFiles.isEmpty()) << what;
            if (target.isEmpty()) {
                EXPECT_TRUE(hmtest::IsPipe(path)) << what;
                EXPECT_TRUE(reader.nothingWritten()) << what;
            } else {
                EXPECT_EQ(QFileInfo(path).symLinkTarget(), target) << what;
            }
            ASSERT_TRUE(QFile::remove(path)) << what;
        }
    }
    EXPECT_EQ(
        QDir(out).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({"keep.tif", "pipe", "tree"}));
    QFile keep(out + "/keep.tif");
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), QByteArray("outside"));
    EXPECT_TRUE(QDir(out + "/tree").isEmpty());
    EXPECT_TRUE(outsideReader.nothingWritten());
}

} // namespace
