/*
 * Tests the MATLAB image classes through their public interfaces: the layout metadata item with
 * its XML saver and loader, the registrations added by util::Init, and the image saver and loader
 * that write and read .mat files. The metadata tests build items or DOM elements by hand, then
 * compare the fields and the captured log lines. The file tests use the MatClasses fixture, whose
 * helpers run the saver's open, save and close in that order and the loader's setInputFile, load
 * and data(0), all inside a temporary directory. The mattest helpers list a written file's
 * variables and read their samples back, so each test checks both what is on disk and what the
 * loader rebuilds from it.
 */
#include "logcapture.h"
#include "mattest.h"

#include "vek_utils/mat/matfile.h"
#include "vek_utils/mat/matimageloader.h"
#include "vek_utils/mat/matimagemetadata.h"
#include "vek_utils/mat/matimagesaver.h"
#include "vek_utils/mat/matmetadataio.h"
#include "vek_utils/utilinit.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/metadata/metadata.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDomDocument>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using mattest::ErrorLine;
using mattest::Get;
using mattest::ListVars;
using mattest::Numbered;
using mattest::SxVar;

// Returns the first item whose dynamic type passes qobject_cast to T, or null when none does; any
// later item of the same class is never looked at.
template <class T> const T* Find(const zv::CxMetadata& list)
{
    for (zv::IxMetadataItem* item : list.metadata())
        if (const T* found = qobject_cast<const T*>(item))
            return found;
    return nullptr;
}

// The element of one metadata item with the given inner XML.
QDomElement ItemElement(QDomDocument& doc, const QString& content)
{
    // Wraps the content in a zv_metadata root whose class attribute names the layout item,
    // replacing whatever doc held before; the returned element lives in doc, so doc must outlive
    // it.
    doc.setContent(QStringLiteral("<zv_metadata class=\"matlab::CxMatlabImageMetadata\">%1"
                                  "</zv_metadata>")
                       .arg(content));
    return doc.documentElement();
}

// Inner XML of a complete layout item with fixed counts 3 and 4, so the loader cases below differ
// only in the reverse_rows text.
QString Counts(const QString& reverse)
{
    return QStringLiteral("<reverse_rows>%1</reverse_rows><orig_channels>3</orig_channels>"
                          "<saved_channels>4</saved_channels>")
        .arg(reverse);
}

TEST(MatMetadata, CloneCopiesTheValues)
{
    // A fresh item has rows not reversed and both counts at zero, and each value set below differs
    // from these defaults, so the copy can only match if clone carried the values over.
    matlab::CxMatlabImageMetadata item;
    EXPECT_FALSE(item.reverseRows);
    EXPECT_EQ(item.imageChannels, 0);
    EXPECT_EQ(item.savedChannels, 0);
    item.reverseRows = true;
    item.imageChannels = 3;
    item.savedChannels = 4;
    // The unique_ptr owns the copy; the cast checks that the copy keeps the concrete class and not
    // just the interface.
    const std::unique_ptr<zv::IxMetadataItem> copy(item.clone());
    const auto* c = qobject_cast<const matlab::CxMatlabImageMetadata*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->reverseRows);
    EXPECT_EQ(c->imageChannels, 3);
    EXPECT_EQ(c->savedChannels, 4);
}

TEST(MatMetadata, SaverWritesThreeElementsInOrder)
{
    matlab::CxMatlabMetadataSaver saver;
    matlab::CxMatlabImageMetadata item;
    item.reverseRows = true;
    item.imageChannels = 3;
    item.savedChannels = 12;
    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("zv_metadata"));
    doc.appendChild(element);
    // The saver appends three children in the order reverse_rows, orig_channels, saved_channels,
    // writing imageChannels under the orig_channels name; toString(-1) adds no indentation, so the
    // markup is compared exactly.
    ASSERT_TRUE(saver.save(doc, element, &item));
    EXPECT_EQ(doc.toString(-1),
              "<zv_metadata><reverse_rows>true</reverse_rows><orig_channels>3</orig_channels>"
              "<saved_channels>12</saved_channels></zv_metadata>");
    EXPECT_EQ(saver.supportedMetadataClasses(), QStringList{"matlab::CxMatlabImageMetadata"});

    // An item of another metadata class and a null item are both refused.
    zv::CxCommonImageMetadata foreign;
    EXPECT_FALSE(saver.save(doc, element, &foreign));
    EXPECT_FALSE(saver.save(doc, element, nullptr));
}

TEST(MatMetadata, LoaderReadsTheElements)
{
    // Each case holds the inner XML, the expected result of load, the three field values expected
    // afterwards and the exact error lines the log should hold.
    struct Case {
        QString content;
        bool result;
        bool reverse;
        int orig;
        int saved;
        QStringList errors;
    };
    // Traced: " TRUE " gives true, so the text is trimmed and compared without regard to case,
    // while "yes" gives false, so only the word true sets the flag. In the nested case the
    // saved_channels inside <a> comes first in document order, and its 7 wins over the later 8.
    const std::vector<Case> cases = {
        {Counts("true"), true, true, 3, 4, {}},
        {Counts(" TRUE "), true, true, 3, 4, {}},
        {Counts("yes"), true, false, 3, 4, {}},
        {Counts("false"), true, false, 3, 4, {}},
        // Missing element: logged, false, the others still read.
        {"<reverse_rows>true</reverse_rows><saved_channels>4</saved_channels>",
         false,
         true,
         9,
         4,
         {ErrorLine("Missing 'orig_channels' tag.")}},
        {"",
         false,
         true,
         9,
         9,
         {ErrorLine("Missing 'reverse_rows' tag."), ErrorLine("Missing 'orig_channels' tag."),
          ErrorLine("Missing 'saved_channels' tag.")}},
        // Empty elements leave the fields alone; text that is no number reads as 0.
        {"<reverse_rows/><orig_channels/><saved_channels>x</saved_channels>", true, true, 9, 0, {}},
        // The first element of the name anywhere below.
        {"<a><saved_channels>7</saved_channels></a><reverse_rows>false</reverse_rows>"
         "<orig_channels>2</orig_channels><saved_channels>8</saved_channels>",
         true,
         false,
         2,
         7,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        QDomDocument doc;
        const QDomElement element = ItemElement(doc, c.content);
        matlab::CxMatlabImageMetadata item;
        // Every field starts at true, 9 and 9, values that no case writes, so a field still at 9
        // shows that the loader left it alone.
        item.reverseRows = true;
        item.imageChannels = 9;
        item.savedChannels = 9;
        // The capture is created inside the loop, so each case compares only its own log lines.
        quiltest::LogCapture log;
        matlab::CxMatlabMetadataLoader loader;
        EXPECT_EQ(loader.load(element, &item), c.result);
        EXPECT_EQ(item.reverseRows, c.reverse);
        EXPECT_EQ(item.imageChannels, c.orig);
        EXPECT_EQ(item.savedChannels, c.saved);
        EXPECT_EQ(log.lines(), c.errors);
    }

    matlab::CxMatlabMetadataLoader loader;
    QDomDocument doc;
    zv::CxCommonImageMetadata foreign;
    // Even with valid content, loading into another class or into null is refused; ItemElement
    // replaces doc's content, so one document serves both calls.
    EXPECT_FALSE(loader.load(ItemElement(doc, Counts("true")), &foreign));
    EXPECT_FALSE(loader.load(ItemElement(doc, Counts("true")), nullptr));
    EXPECT_EQ(loader.supportedMetadataClasses(), QStringList{"matlab::CxMatlabImageMetadata"});
}

TEST(MatMetadata, ListRoundTrip)
{
    // The round trip through loadFromXml relies on the registration done by mattest::RegisterOnce;
    // the fixtures below also call it in SetUp.
    mattest::RegisterOnce();
    zv::CxMetadata list;
    // The item goes to the list by raw pointer and is not deleted here.
    auto* item = new matlab::CxMatlabImageMetadata;
    item->reverseRows = true;
    item->imageChannels = 1;
    item->savedChannels = 4;
    list.addMetadata(item);
    zv::CxMetadata back;
    // Reading the unindented XML into a separate list checks that the layout class is recreated
    // from its stored class name with all three fields.
    ASSERT_TRUE(back.loadFromXml(list.saveToXml(-1)));
    const auto* read = Find<matlab::CxMatlabImageMetadata>(back);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->reverseRows);
    EXPECT_EQ(read->imageChannels, 1);
    EXPECT_EQ(read->savedChannels, 4);
}

TEST(MatLibrary, InitRegistersTheFiveClassesInOrder)
{
    zv::CxRtti* registry = zv::CxRtti::instance();
    // Gathers every registered handle under every interface and sorts them, so the handles added
    // by Init can be found by comparing against the earlier set, and they come out in handle
    // order.
    auto handles = [registry] {
        std::vector<zv::TxRttiItem> all;
        for (const QList<zv::TxRttiItem>& items : registry->itemsByInterface())
            all.insert(all.end(), items.begin(), items.end());
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::vector<zv::TxRttiItem> before = handles();
    // Init must succeed and add exactly these five interface and name pairs; anything registered
    // earlier is filtered out through before.
    EXPECT_TRUE(util::Init());
    std::vector<std::pair<QString, QString>> added;
    for (zv::TxRttiItem h : handles())
        if (std::find(before.begin(), before.end(), h) == before.end())
            added.emplace_back(registry->interfaceForItem(h), registry->itemName(h));
    const std::vector<std::pair<QString, QString>> expected = {
        {"IxImageDataLoader", "Matlab Image Loader"},
        {"IxImageDataSaver", "Matlab Image Saver"},
        {"IxMetadataLoader", "Matlab Image Metadata Loader"},
        {"IxMetadataSaver", "MATLAB Image Metadata Saver"},
        {"IxMetadata", "Matlab Image Metadata"},
    };
    // The names are compared exactly, case included.
    EXPECT_EQ(added, expected);
    EXPECT_TRUE(registry->classesForInterface("IxImageDataLoader", false)
                    .contains("matlab::CxMatlabImageLoader"));
    EXPECT_TRUE(registry->classesForInterface("IxMetadata", false)
                    .contains("matlab::CxMatlabImageMetadata"));
    // Finish succeeds, yet the saver class is still reported as registered afterwards.
    EXPECT_TRUE(util::Finish());
    EXPECT_TRUE(registry->isClassRegistered("matlab::CxMatlabImageSaver"));
}

// Each test gets its own temporary directory and runs after the registrations from RegisterOnce.
class MatClasses : public ::testing::Test
{
protected:
    void SetUp() override { mattest::RegisterOnce(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Runs open, save of frame 0 and close on a fresh saver, and the && stops at the first
    // failure; success therefore includes the check made on closing.
    bool save(const zv::CxImageData& data, const QString& file,
              const QMap<QString, QVariant>& options = {})
    {
        matlab::CxMatlabImageSaver saver;
        saver.setOutputFile(file);
        saver.setOptions(options);
        return saver.open() && saver.save(&data, 0) && saver.close();
    }

    // The image the loader hands out, owned by the caller; null when loading fails.
    std::unique_ptr<zv::CxImageData> load(const QString& file)
    {
        matlab::CxMatlabImageLoader loader;
        loader.setInputFile(file);
        if (!loader.load())
            return nullptr;
        return std::unique_ptr<zv::CxImageData>(qobject_cast<zv::CxImageData*>(loader.data(0)));
    }

    static zv::CxMetadata StoredMetadata(const QString& file)
    {
        zv::CxMetadata list;
        // The layout written along with an image is stored as text in the zv_image_metadata
        // variable. Parsing it here lets tests see what the saver recorded without going through
        // the loader. The result of loadFromXml is not checked, so callers test what Find returns
        // against null.
        list.loadFromXml(QString::fromStdString(mattest::ReadText(file, "zv_image_metadata")));
        return list;
    }

    QTemporaryDir m_dir;
};

TEST_F(MatClasses, ColourImageRoundTrip)
{
    // 3 x 2 colour, memory B, G, R: logical channel k of pixel (r, c) is 10r + c + 1 + 100k.
    zv::CxImageData data;
    // Logical channel k goes into memory slot 2 - k; for example, pixel (1, 2) of logical channel
    // 0 holds 10 + 2 + 1 = 13 in slot 2.
    zv::SxImageBuf img = Numbered<quint8>(3, 2, 3, zv::eUInt8, zv::ePixel);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                mattest::Set<quint8>(img, 2 - k, r, c, quint8(100 * k + 10 * r + c + 1));
    data.setImageShallow(img, 0, 0, QDateTime());
    // A camera item travels with the image, so the test can check that foreign metadata survives
    // the file.
    auto* camera = new zv::CxCommonImageMetadata;
    camera->cameraModel = QStringLiteral("M1");
    data.metadata().addMetadata(camera);

    const QString file = path(QStringLiteral("rgb.mat"));
    ASSERT_TRUE(save(data, file));
    // Each channel becomes its own 2 x 3 uint8 matrix, named with a 1-based index after the
    // default zv_image prefix; the layout XML follows as a fourth variable, which is checked and
    // removed before the comparison.
    const std::vector<SxVar> vars = {{"zv_image_channel_1", 2, 3, MAT_C_UINT8},
                                     {"zv_image_channel_2", 2, 3, MAT_C_UINT8},
                                     {"zv_image_channel_3", 2, 3, MAT_C_UINT8}};
    std::vector<SxVar> listed = ListVars(file);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.back().name, "zv_image_metadata");
    listed.pop_back();
    EXPECT_EQ(listed, vars);
    // Bottom row first: matrix (0, c) of the red plane is pixel (1, c).
    EXPECT_EQ(mattest::ReadVar<quint8>(file, "zv_image_channel_1"),
              (std::vector<quint8>{11, 1, 12, 2, 13, 3}));
    const zv::CxMetadata stored = StoredMetadata(file);
    const auto* layout = Find<matlab::CxMatlabImageMetadata>(stored);
    ASSERT_NE(layout, nullptr);
    // Reversal is on by default, and a three-channel colour image is saved as three planes, so
    // both counts are 3.
    EXPECT_TRUE(layout->reverseRows);
    EXPECT_EQ(layout->imageChannels, 3);
    EXPECT_EQ(layout->savedChannels, 3);
    // The saved object's own list is left as it was.
    EXPECT_EQ(data.metadata().metadata().size(), 1);

    const std::unique_ptr<zv::CxImageData> loaded = load(file);
    ASSERT_NE(loaded, nullptr);
    const zv::SxImageBuf& out = loaded->image();
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.channels, 3);
    // The loader rebuilds the colour image as planar with the channels in logical order, not in
    // the B, G, R pixel layout that was saved, and the stored row reversal is undone, so Get reads
    // the source values straight from plane k.
    EXPECT_EQ(out.packing, zv::ePlanar);
    EXPECT_EQ(out.dataType, zv::eUInt8);
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(Get<quint8>(out, k, r, c), 100 * k + 10 * r + c + 1);
    const auto* common = Find<zv::CxCommonImageMetadata>(loaded->metadata());
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->cameraModel, "M1");
    // The layout item read from the file also lands in the loaded metadata, next to the camera
    // item.
    EXPECT_NE(Find<matlab::CxMatlabImageMetadata>(loaded->metadata()), nullptr);
}

TEST_F(MatClasses, MosaicIsRebuilt)
{
    // Without raw mode, a one-channel mosaic is split into four half-size planes, giving five
    // variables with the metadata, and the layout records 1 image channel against 4 saved ones.
    // The loader must interleave the planes back into the 6 x 4 mosaic, sample for sample, with
    // its grid restored.
    for (zv::ExBayerGrid grid : {zv::eBGGR, zv::eRGGB, zv::eGBRG, zv::eGRBG}) {
        SCOPED_TRACE(grid);
        zv::CxImageData data;
        data.setImageShallow(Numbered<quint16>(6, 4, 1, zv::eUInt16, zv::ePixel, grid), 0, 0,
                             QDateTime());
        // Every grid uses the same path, and each pass checks the file it has just written.
        const QString file = path(QStringLiteral("raw.mat"));
        ASSERT_TRUE(save(data, file));
        EXPECT_EQ(ListVars(file).size(), 5u);
        const zv::CxMetadata stored = StoredMetadata(file);
        const auto* common = Find<zv::CxCommonImageMetadata>(stored);
        ASSERT_NE(common, nullptr);
        EXPECT_EQ(common->bayerGrid, grid);
        EXPECT_EQ(Find<matlab::CxMatlabImageMetadata>(stored)->savedChannels, 4);
        EXPECT_EQ(Find<matlab::CxMatlabImageMetadata>(stored)->imageChannels, 1);

        const std::unique_ptr<zv::CxImageData> loaded = load(file);
        ASSERT_NE(loaded, nullptr);
        const zv::SxImageBuf& out = loaded->image();
        EXPECT_EQ(out.width, 6);
        EXPECT_EQ(out.height, 4);
        EXPECT_EQ(out.channels, 1);
        EXPECT_EQ(out.packing, zv::ePixel);
        EXPECT_EQ(out.bayerGrid, grid);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 6; ++c)
                EXPECT_EQ(Get<quint16>(out, 0, r, c), 10 * r + c + 1);
    }
}

TEST_F(MatClasses, SaverOptions)
{
    zv::CxImageData data;
    data.setImageShallow(Numbered<qint16>(3, 2, 1, zv::eInt16, zv::ePixel), 0, 0, QDateTime());

    const QString empty = path(QStringLiteral("empty.mat"));
    // An empty matname falls back to the zv_image prefix, so the file loads as usual.
    ASSERT_TRUE(save(data, empty, {{"matname", QString()}}));
    EXPECT_EQ(ListVars(empty).front().name, "zv_image_channel_1");
    EXPECT_NE(load(empty), nullptr);

    const QString res = path(QStringLiteral("res.mat"));
    // A one-channel int16 image gives one plane, named from matname, plus the metadata.
    ASSERT_TRUE(save(data, res, {{"matname", "res"}}));
    const std::vector<SxVar> vars = ListVars(res);
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_EQ(vars[0].name, "res_channel_1");
    EXPECT_EQ(vars[1].name, "zv_image_metadata");
    // The metadata names one plane, which the loader looks for under "zv_image".
    EXPECT_EQ(load(res), nullptr);

    const QString upright = path(QStringLiteral("upright.mat"));
    // With reverse_rows false, image row 0 stays matrix row 0, so in column order (0, 0) = 1 and
    // (1, 0) = 11; the flag is stored as false, so the loader does not flip the rows.
    ASSERT_TRUE(save(data, upright, {{"reverse_rows", false}}));
    EXPECT_EQ(mattest::ReadVar<qint16>(upright, "zv_image_channel_1"),
              (std::vector<qint16>{1, 11, 2, 12, 3, 13}));
    EXPECT_NE(
        mattest::ReadText(upright, "zv_image_metadata").find("<reverse_rows>false</reverse_rows>"),
        std::string::npos);
    const std::unique_ptr<zv::CxImageData> loaded = load(upright);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Get<qint16>(loaded->image(), 0, 0, 0), 1);
    // The one-channel int16 image comes back planar, with a colour depth of 16 taken from its
    // sample type.
    EXPECT_EQ(loaded->image().packing, zv::ePlanar);
    EXPECT_EQ(loaded->image().colorBitDepth, 16);
}

TEST_F(MatClasses, SaverRefusals)
{
    // A fresh saver keeps the output path it is given, offers no options widget and no default
    // options, and supports exactly one single-image format.
    matlab::CxMatlabImageSaver saver;
    saver.setOutputFile(path(QStringLiteral("none.mat")));
    EXPECT_EQ(saver.outputFile(), path(QStringLiteral("none.mat")));
    EXPECT_EQ(saver.widgetForSaveDlg(nullptr), nullptr);
    EXPECT_TRUE(saver.defaultOptions().isEmpty());
    ASSERT_EQ(saver.supportedDataFormats().size(), 1);
    EXPECT_EQ(saver.supportedDataFormats().first().signature, "MATLAB matrix (*.mat)");
    EXPECT_EQ(saver.supportedDataFormats().first().type, zv::CxDataFormat::eSingleImage);
    {
        quiltest::LogCapture log;
        // A null data object is refused; the capture collects whatever gets logged.
        EXPECT_FALSE(saver.save(nullptr, 0));
    }

    // A folder that does not exist, and an image without pixels.
    zv::CxImageData data;
    data.setImageShallow(Numbered<quint8>(3, 2, 1, zv::eUInt8, zv::ePixel), 0, 0, QDateTime());
    // A path inside a folder that does not exist fails somewhere in open, save or close.
    EXPECT_FALSE(save(data, path(QStringLiteral("no/such/folder.mat"))));
    zv::CxImageData nothing;
    quiltest::LogCapture log;
    // An object without pixels fails as well; its log lines are collected but not checked.
    EXPECT_FALSE(save(nothing, path(QStringLiteral("nothing.mat"))));

    // The MAT library takes every write to a full disk without complaint.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // /dev/full opens, but every write to it fails for lack of space; the saver must still
        // report failure, which comes from the check on closing that AFullDiskIsAFailure
        // exercises.
        EXPECT_FALSE(save(data, QStringLiteral("/dev/full")));
    }
}

TEST_F(MatClasses, LoaderState)
{
    matlab::CxMatlabImageLoader loader;
    // A fresh loader holds nothing: it is not loaded, has an empty path, one frame and no frame
    // rate, and data(0) is null.
    EXPECT_FALSE(loader.loaded());
    EXPECT_EQ(loader.inputFile(), QString());
    EXPECT_EQ(loader.sequenceSize(), 1);
    EXPECT_EQ(loader.loadedFps(), 0.0);
    ASSERT_EQ(loader.supportedDataFormats().size(), 1);
    EXPECT_EQ(loader.supportedDataFormats().first().signature, "MATLAB matrix (*.mat)");
    EXPECT_EQ(std::unique_ptr<zv::IxData>(loader.data(0)), nullptr);

    zv::CxImageData data;
    data.setImageShallow(Numbered<float>(3, 2, 1, zv::eFloat, zv::ePixel), 0, 0, QDateTime());
    const QString file = path(QStringLiteral("float.mat"));
    ASSERT_TRUE(save(data, file));
    loader.setInputFile(file);
    ASSERT_TRUE(loader.load());
    EXPECT_TRUE(loader.loaded());
    // Loading again replaces the held image; a failed load keeps it.
    ASSERT_TRUE(loader.load());
    loader.setInputFile(path(QStringLiteral("missing.mat")));
    // The missing file fails, but the float image from the earlier load is still held and is
    // handed out below.
    EXPECT_FALSE(loader.load());
    EXPECT_TRUE(loader.loaded());
    std::unique_ptr<zv::IxData> copy(loader.data(0));
    const auto* image = qobject_cast<const zv::CxImageData*>(copy.get());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->image().dataType, zv::eFloat);
    EXPECT_EQ(image->image().colorBitDepth, 32);
    // Numbered puts 10 * 1 + 2 + 1 = 13 at row 1, column 2, so the float samples come through
    // unchanged; the 32-bit depth follows from the float type.
    EXPECT_EQ(Get<float>(image->image(), 0, 1, 2), 13.0f);
    // unload drops the held image, after which data(0) is null again.
    loader.unload();
    EXPECT_FALSE(loader.loaded());
    EXPECT_EQ(std::unique_ptr<zv::IxData>(loader.data(0)), nullptr);
}

TEST_F(MatClasses, FormatManagerUsesTheRegisteredClasses)
{
    zv::SxImageBuf img = Numbered<quint8>(4, 3, 1, zv::eUInt8, zv::ePixel);
    const QString file = path(QStringLiteral("manager.mat"));
    // The generic manager saves and loads through the registered MATLAB classes; the layout item
    // in the loaded metadata shows that the MATLAB loader did the reading.
    ASSERT_TRUE(
        zv::CxImageFormatManager::saveImageToFile(file, img, nullptr, nullptr, false, QString()));
    zv::SxImageBuf out;
    zv::CxMetadata metadata;
    ASSERT_TRUE(zv::CxImageFormatManager::loadImageFromFile(file, out, &metadata));
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 3);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Get<quint8>(out, 0, r, c), Get<quint8>(img, 0, r, c));
    EXPECT_NE(Find<matlab::CxMatlabImageMetadata>(metadata), nullptr);
    // Both buffers were allocated outside any data object, so they are freed here by hand.
    zv::FreeBuffer(out);
    zv::FreeBuffer(img);
}

} // namespace
