/*
 * Exercises the data format manager and its static load and save helpers against fake loaders and
 * savers. Covered here: reading extensions from format signatures, looking up loaders and savers
 * by suffix or by format, preferred classes, per-format options with their XML and QSettings round
 * trips, and file dialog filter strings. Fake savers record each call, pointer and metadata value
 * in the shared Journal(), so tests check the order of calls and what the saver received. The last
 * tests switch registry items on and off, also from other threads, and check that lookups always
 * see a consistent list.
 */
#include "coretest.h"
#include "formatfakes.h"
#include "imageinfo.h"
#include "logcapture.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/metadata/imagemetadata.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace zvtest;
using zv::CxDataFormat;
using zv::CxImageFormatManager;
using zv::IxDataFormatManager;
using Options = IxDataFormatManager::TxOptions;

// Format-type masks used to filter signatures: kBoth accepts a format of either type, so a query
// with it also returns sequence-only formats.
const CxDataFormat::ExFormatTypes kSingle = CxDataFormat::eSingleImage;
const CxDataFormat::ExFormatTypes kBoth = CxDataFormat::eSingleImage | CxDataFormat::eImageSequence;

// Compares lookups by runtime class name from the Qt meta-object; a null object becomes "(none)",
// so a lookup that finds nothing still compares as a string and shows up readably in a failure
// message.
QString ClassOf(const QObject* object)
{
    return object ? QLatin1String(object->metaObject()->className()) : QString("(none)");
}

// Lets a lookup wrapped in a unique_ptr be compared directly; the pointer stays owned by the
// unique_ptr and is only read here.
template <class T> QString ClassOf(const std::unique_ptr<T>& object)
{
    return ClassOf(object.get());
}

// Fixture for the tests that use the registered fakes or the saver journal; tests without it only
// call static or list-based members.
class FormatManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterCommonMetadataOnce();
        RegisterFakesOnce();
        // The journal is global and every fake saver appends to it, so without this reset the
        // calls list and the fail flags of an earlier test would carry into this one.
        Journal() = SxSaverJournal();
    }
};

// A 4 x 2 planar raw image whose layout fields differ from the metadata item's defaults.
zv::SxImageBuf RawImage()
{
    // The builder sets the Bayer grid and the mosaic size that the save tests later expect to find
    // in the common item the saver receives.
    zv::SxImageBuf image =
        quiltest::ImageInfo().bayerGrid(zv::eRGGB).mosaicWidth(2).mosaicHeight(4);
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // returning void; a failed allocation is still reported.
    EXPECT_EQ(
        zv::AllocBuffer(image, 4, 2, 3, zv::eUInt16, 0, 12, zv::ePlanar, true, zv::eNoCompression),
        0u);
    // The caller owns the pixel buffer and must free it with FreeBuffer, which every test using
    // this image does.
    return image;
}

} // namespace

// Taken from the cases: the text after "*." up to the closing bracket, lower-cased, so a second
// pattern stays in it as " *.tiff". A signature whose bracket opens at its first character, has
// none, or closes before it opens comes back whole.
TEST(FormatSignature, ExtensionBetweenTheBrackets)
{
    const struct {
        QString signature;
        QString extension;
    } cases[] = {
        {"MATLAB matrix (*.mat)", "mat"}, {"Image sequence (*.sequence)", "sequence"},
        {"TIFF image (*.TIF)", "tif"},    {"Several (*.tif *.tiff)", "tif *.tiff"},
        {"Nothing inside ()", ""},        {"(*.mat)", "(*.mat)"},
        {"No Brackets", "No Brackets"},   {"Wrong )Order( (*.X)", "Wrong )Order( (*.X)"},
    };
    // The streamed signature names the failing case, since the table gives no other label.
    for (const auto& c : cases)
        EXPECT_EQ(IxDataFormatManager::fileExtFromFormatSignature(c.signature), c.extension)
            << c.signature.toStdString();
}

// findClassForFormat returns one class name for each matching signature, in list order, so a class
// with two matching signatures appears twice.
TEST(FormatSignature, CandidatesInListOrderWithRepeats)
{
    const QList<IxDataFormatManager::CxFormatItem> items = {
        {"X", {{"A (*.mat)", kSingle}, {"B (*.MAT)", kSingle}}},
        {"Y", {{"C (*.tif)", kSingle}, {"(*.png)", kSingle}}},
        {"Z", {{"D (*.Mat )", kSingle}}},
    };
    // The requested format is trimmed and compared without case, so " MAT " matches "mat", "MAT"
    // and the "Mat " read from "(*.Mat )".
    EXPECT_EQ(TestImageManager::findClassForFormat(items, " MAT "), (QStringList{"X", "X", "Z"}));
    EXPECT_EQ(TestImageManager::findClassForFormat(items, "tif"), QStringList{"Y"});
    // "(*.png)" opens its bracket at the first character, so its extension is the whole signature:
    // only the literal "(*.png)" matches it, as the next line shows.
    EXPECT_EQ(TestImageManager::findClassForFormat(items, "png"), QStringList());
    EXPECT_EQ(TestImageManager::findClassForFormat(items, "(*.png)"), QStringList{"Y"});
    EXPECT_EQ(TestImageManager::findClassForFormat(items, ""), QStringList());
}

TEST_F(FormatManager, LoaderForFileChoosesByLowerCaseSuffix)
{
    TestImageManager m;
    // loaderForFile hands over a new object, wrapped here in a unique_ptr, with its input file set
    // to the given path; the suffix is lower-cased before the lookup.
    const std::unique_ptr<zv::IxDataLoader> upper(m.loaderForFile("/in/x.FKA"));
    EXPECT_EQ(ClassOf(upper), "zvtest::CxFakeLoaderA");
    EXPECT_EQ(upper->inputFile(), "/in/x.FKA");

    // The signature's extension is lower-cased as well.
    EXPECT_EQ(ClassOf(std::unique_ptr<zv::IxDataLoader>(m.loaderForFile("/in/y.fkb"))),
              "zvtest::CxFakeLoaderB");

    // Looking up by format trims and lower-cases it as well but sets no input file.
    const std::unique_ptr<zv::IxDataLoader> byFormat(m.loaderForFormat(" FKA ", false));
    EXPECT_EQ(ClassOf(byFormat), "zvtest::CxFakeLoaderA");
    EXPECT_TRUE(byFormat->inputFile().isEmpty());

    // No suffix, an unknown one, and a class that is not an image loader find nothing.
    for (const QString path : {"/in/noext", "/in/x.unknownext", "/in/x.fkd", "/in.fka/x"}) {
        EXPECT_EQ(m.loaderForFile(path), nullptr) << path.toStdString();
        EXPECT_FALSE(m.hasLoaderForFile(path)) << path.toStdString();
    }
    EXPECT_TRUE(m.hasLoaderForFile("x.fkp"));
    EXPECT_TRUE(m.hasLoaderForFormat("FKB"));
    EXPECT_FALSE(m.hasLoaderForFormat("fkd"));
    // CxFakeLoaderA reads fka but no saver writes it, so the saver check is false even though a
    // loader exists.
    EXPECT_FALSE(m.hasSaverForFile("x.fka"));
    EXPECT_TRUE(m.hasSaverForFile("x.FKS"));
    EXPECT_TRUE(m.hasSaverForFormat("mat"));
}

TEST_F(FormatManager, PreferredLoaderAmongTheCandidates)
{
    TestImageManager m;
    // bufferCapable asks for a loader that can read from memory; classes without that ability are
    // skipped.
    auto loaderFor = [&m](const QString& format, bool bufferCapable) {
        return ClassOf(std::unique_ptr<zv::IxDataLoader>(m.loaderForFormat(format, bufferCapable)));
    };
    // With no preference the first candidate in registry order wins.
    EXPECT_EQ(loaderFor("fkp", false), "zvtest::CxFakeLoaderA"); // registry order

    // The stored key is the trimmed, lower-cased format and the class name is trimmed too, as the
    // map on the next line shows.
    m.setPreferredLoader(" FKP ", "  zvtest::CxFakeLoaderB ");
    EXPECT_EQ(m.preferredLoaders(), (QMap<QString, QString>{{"fkp", "zvtest::CxFakeLoaderB"}}));
    EXPECT_EQ(loaderFor("fkp", false), "zvtest::CxFakeLoaderB");
    EXPECT_EQ(ClassOf(std::unique_ptr<zv::IxDataLoader>(m.loaderForFile("y.FKP"))),
              "zvtest::CxFakeLoaderB");

    // A preferred class that is not among the candidates is ignored and the lookup falls back to
    // registry order.
    m.setPreferredLoader("fkp", "zvtest::CxFakeLoaderNone");
    EXPECT_EQ(loaderFor("fkp", false), "zvtest::CxFakeLoaderA");

    // Only B reads buffers: the preferred A is passed over.
    m.setPreferredLoader("fkp", "zvtest::CxFakeLoaderA");
    EXPECT_EQ(loaderFor("fkp", false), "zvtest::CxFakeLoaderA");
    EXPECT_EQ(loaderFor("fkp", true), "zvtest::CxFakeLoaderB");
    // No buffer-capable loader reads fka, so nothing is returned at all rather than a loader that
    // cannot read buffers.
    EXPECT_EQ(loaderFor("fka", true), "(none)");
}

TEST_F(FormatManager, PreferredSaverKeepsItsBlanks)
{
    TestImageManager m;
    auto saverFor = [&m](const QString& format) {
        return ClassOf(std::unique_ptr<zv::IxDataSaver>(m.saverForFormat(format, false)));
    };
    EXPECT_EQ(saverFor("fks"), "zvtest::CxFakeSaverS");
    // The format key is trimmed and lower-cased here as for loaders.
    m.setPreferredSaver(" FKS", "zvtest::CxFakeSaverT");
    EXPECT_EQ(saverFor("fks"), "zvtest::CxFakeSaverT");
    // Unlike loaders, the saver class name keeps its leading blank, so it matches no class and the
    // lookup falls back to CxFakeSaverS.
    m.setPreferredSaver("fks", " zvtest::CxFakeSaverT");
    EXPECT_EQ(m.preferredSavers(), (QMap<QString, QString>{{"fks", " zvtest::CxFakeSaverT"}}));
    EXPECT_EQ(saverFor("fks"), "zvtest::CxFakeSaverS");

    EXPECT_EQ(saverFor("fkbuf"), "zvtest::CxFakeBufferSaver");
    // CxFakeSaverS cannot write to a buffer, so the buffer-capable lookup for fks finds nothing.
    EXPECT_EQ(ClassOf(std::unique_ptr<zv::IxDataSaver>(m.saverForFormat("fks", true))), "(none)");
    // Format lookups set neither output file nor options.
    EXPECT_TRUE(Journal().calls.isEmpty());
}

TEST_F(FormatManager, SaverForFileGetsTheOptionsOfItsLowerCaseSuffixOnly)
{
    TestImageManager m;
    // Options are stored under the key exactly as given, so "MAT" is a key of its own that the
    // lower-cased suffix "mat" of a.mat does not hit; hence no setOptions call below.
    m.setFormatOptions("MAT", {{"quality", 90}});
    const std::unique_ptr<zv::IxDataSaver> first(m.saverForFile("/out/a.mat"));
    EXPECT_EQ(ClassOf(first), "zvtest::CxFakeSaverS");
    EXPECT_EQ(first->outputFile(), "/out/a.mat");
    EXPECT_EQ(Journal().calls, QStringList{"setOutputFile /out/a.mat"});

    Journal().calls.clear();
    m.setFormatOptions("mat", {{"quality", 75}, {"name", "x"}});
    const std::unique_ptr<zv::IxDataSaver> second(m.saverForFile("/out/b.MAT"));
    // With options stored under "mat", setOptions follows setOutputFile; the journal lists the
    // keys in order, name before quality.
    EXPECT_EQ(Journal().calls,
              (QStringList{"setOutputFile /out/b.MAT", "setOptions name=x,quality=75"}));

    Journal().calls.clear();
    // saverForFormat applies neither the output file nor the stored options.
    EXPECT_NE(std::unique_ptr<zv::IxDataSaver>(m.saverForFormat("mat", false)), nullptr);
    EXPECT_TRUE(Journal().calls.isEmpty());
    EXPECT_EQ(m.formatOptions("MAT"), (Options{{"quality", 90}}));
    // formatOptions is case-sensitive: "Mat" was never set and gives an empty map.
    EXPECT_EQ(m.formatOptions("Mat"), Options());
}

TEST(FormatOptionsXml, ExampleWrittenInKeyOrderAndReadBack)
{
    const Options options{{"quality", 90}, {"name", QString("x")}};
    QString text;
    // The XML is one line with no blanks between tags, which the next two checks pin down.
    ASSERT_TRUE(IxDataFormatManager::saveFormatOptionsToXML(options, text));
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_FALSE(text.contains("> ")) << text.toStdString();

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(text)) << text.toStdString();
    const QDomElement root = doc.documentElement();
    EXPECT_EQ(root.tagName(), "format_options");
    const struct {
        QString name;
        QString type;
        QString val;
    } expected[] = {{"name", "QString", "x"}, {"quality", "int", "90"}};
    QDomElement e = root.firstChildElement();
    for (const auto& x : expected) {
        ASSERT_FALSE(e.isNull());
        EXPECT_EQ(e.tagName(), x.name);
        // Exactly two attributes and no children: each option is one empty element carrying its
        // type name and its value as text.
        EXPECT_EQ(e.attributes().count(), 2);
        EXPECT_EQ(e.attribute("type"), x.type);
        EXPECT_EQ(e.attribute("val"), x.val);
        EXPECT_FALSE(e.hasChildNodes());
        e = e.nextSiblingElement();
    }
    EXPECT_TRUE(e.isNull());
    EXPECT_EQ(root.childNodes().count(), 2);

    Options read;
    ASSERT_TRUE(IxDataFormatManager::loadFormatOptionsFromXML(text, read));
    EXPECT_EQ(read, options);
    // The type attribute brings back the original type, so 90 returns as int rather than as a
    // string.
    EXPECT_EQ(read.value("quality").userType(), QMetaType::Int);
    EXPECT_EQ(read.value("name").userType(), QMetaType::QString);

    // Nothing to write leaves the text alone.
    QString untouched = "keep";
    // An empty map still reports success but leaves the output text as it was.
    EXPECT_TRUE(IxDataFormatManager::saveFormatOptionsToXML(Options(), untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(FormatOptionsXml, PlainValueTypesRoundTrip)
{
    // Values beyond 32 bits, signed and unsigned, and a string with XML special characters, which
    // must be escaped and read back unchanged.
    const Options options{
        {"b", true},
        {"f", false},
        {"i", -3},
        {"u", 4000000000u},
        {"ll", Q_INT64_C(-5000000000)},
        {"ull", Q_UINT64_C(18000000000000000000)},
        {"d", 0.1},
        {"s", QString("two words & <more>")},
    };
    QString text;
    ASSERT_TRUE(IxDataFormatManager::saveFormatOptionsToXML(options, text));
    Options read;
    ASSERT_TRUE(IxDataFormatManager::loadFormatOptionsFromXML(text, read));
    EXPECT_EQ(read, options);
    // Equality alone could pass with converted types, so each value's type is compared as well.
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        EXPECT_EQ(read.value(it.key()).userType(), it.value().userType()) << it.key().toStdString();
}

TEST(FormatOptionsXml, OptionsThatCannotBeReadAreDropped)
{
    // The root's name is not checked. Unreadable options are an empty int value, an empty or
    // missing type, a value that does not convert, and types outside the plain set. Text and
    // comment nodes are skipped.
    const QString text = "<any_root>"
                         "<empty type=\"int\" val=\"\"/>"
                         "<notype type=\"\" val=\"1\"/>"
                         "<noattr val=\"1\"/>"
                         "<notint type=\"int\" val=\"abc\"/>"
                         "<pointer type=\"QObject*\" val=\"0\"/>"
                         "<map type=\"QVariantMap\" val=\"x\"/>"
                         "<bytes type=\"QByteArray\" val=\"x\"/>"
                         "<list type=\"QStringList\" val=\"x\"/>"
                         "<lower type=\"qstring\" val=\"x\"/>"
                         "text between<!-- a comment -->"
                         "<kept type=\"double\" val=\"2.5\"/>"
                         "<old type=\"QString\" val=\"new\"/>"
                         "</any_root>";
    // Reading merges into the given map: "old" is overwritten, "other" stays, and dropped options
    // add nothing.
    Options options{{"old", QString("before")}, {"other", 1}};
    // Captures the log lines written while it exists, so the warnings can be compared below.
    quiltest::LogCapture log;
    ASSERT_TRUE(IxDataFormatManager::loadFormatOptionsFromXML(text, options));
    EXPECT_EQ(options, (Options{{"kept", 2.5}, {"old", QString("new")}, {"other", 1}}));
    // Types outside the plain ones are named; values that do not convert are dropped quietly.
    QStringList warnings;
    // Type names are matched with case, so "qstring" is reported as unsupported like the non-plain
    // types; only these five produce a warning.
    for (const auto& skipped :
         {std::make_pair("QObject*", "pointer"), std::make_pair("QVariantMap", "map"),
          std::make_pair("QByteArray", "bytes"), std::make_pair("QStringList", "list"),
          std::make_pair("qstring", "lower")})
        warnings.append(
            WarningLine(QStringLiteral("Unsupported type '%1' of the format option '%2'.")
                            .arg(skipped.first, skipped.second)));
    EXPECT_EQ(log.lines(), warnings);

    // Malformed XML returns false and leaves the three options from the earlier read untouched.
    EXPECT_FALSE(IxDataFormatManager::loadFormatOptionsFromXML("<format_options><a", options));
    EXPECT_EQ(options.size(), 3);
}

TEST_F(FormatManager, DialogFilters)
{
    TestListManager list;
    // With no registered formats both the load and the save filter are empty, whether or not the
    // leading all-formats entry is asked for.
    EXPECT_EQ(list.stringWithAllFormatForLoad(kBoth, true, ""), "");
    EXPECT_EQ(list.stringWithAllFormatForLoad(kBoth, false, ""), "");
    EXPECT_EQ(list.stringWithAllFormatForSave(kBoth, ""), "");

    list.loaders = {{"M", {{"MATLAB matrix (*.mat)", kSingle}}}};
    // The flag adds a leading "Data Files" entry gathering every pattern; entries are joined with
    // ";;".
    EXPECT_EQ(list.stringWithAllFormatForLoad(kSingle, true, ""),
              "Data Files (*.mat);;MATLAB matrix (*.mat)");
    EXPECT_EQ(list.stringWithAllFormatForLoad(kSingle, false, ""), "MATLAB matrix (*.mat)");

    // Empty signatures are left out; only signatures with a bracket after their first
    // character give a pattern to the leading entry.
    list.loaders = {{"P", {{"", kSingle}, {"(*.raw)", kSingle}, {"Plain text", kSingle}}},
                    {"Q", {{"Seq (*.sq)", CxDataFormat::eImageSequence}}},
                    {"R", {{"Two (*.a *.b)", kBoth}}}};
    // The sequence-only "Seq" is left out of a single-image query. Only "Two" places a bracket
    // after its first character, so only its patterns go into the leading entry.
    EXPECT_EQ(list.stringWithAllFormatForLoad(kSingle, true, ""),
              "Data Files (*.a *.b);;(*.raw);;Plain text;;Two (*.a *.b)");
    // For sequences the leading entry gathers "*.sq" and "*.a *.b" in list order.
    EXPECT_EQ(list.stringWithAllFormatForLoad(CxDataFormat::eImageSequence, true, ""),
              "Data Files (*.sq *.a *.b);;Seq (*.sq);;Two (*.a *.b)");
    list.loaders.removeLast();
    // Without a pattern no leading entry is written, even though the flag asks for it.
    EXPECT_EQ(list.stringWithAllFormatForLoad(kSingle, true, ""), "(*.raw);;Plain text");
    list.savers = list.loaders;
    // The save filter has no leading entry and lists each saver's signatures in list order.
    EXPECT_EQ(list.stringWithAllFormatForSave(kBoth, ""), "(*.raw);;Plain text;;Seq (*.sq)");

    // The image manager, narrowed by base class to its registered classes.
    TestImageManager images;
    // The base class name narrows the list to classes derived from it; the image manager calls its
    // leading entry "Images".
    EXPECT_EQ(images.stringWithAllFormatForLoad(kSingle, true, "zvtest::CxFakeMatLoader"),
              "Images (*.mat);;MATLAB matrix (*.mat)");
    EXPECT_EQ(images.formatsForLoad(kBoth, "zvtest::CxFakeLoaderA"),
              (QStringList{"Fake A (*.fka)", "Fake pair (*.fkp)", "Fake sequence (*.fkq)"}));
    EXPECT_EQ(images.formatsForLoad(CxDataFormat::eImageSequence, "zvtest::CxFakeLoaderA"),
              QStringList{"Fake sequence (*.fkq)"});
    // An unknown base class matches nothing, so the filter is empty.
    EXPECT_EQ(images.stringWithAllFormatForLoad(kBoth, true, "zvtest::NoSuchClass"), "");
    // The image loader interface as base takes in every image loader but leaves out the plain data
    // loader of fkd.
    const QStringList all = images.formatsForLoad(kSingle, "zv::IxImageDataLoader");
    EXPECT_TRUE(all.contains("Fake B (*.FKB)"));
    EXPECT_FALSE(all.contains("Fake data (*.fkd)"));
    EXPECT_EQ(images.stringWithAllFormatForSave(kSingle, "zvtest::CxFakeSaverS"),
              "Fake S (*.fks);;MATLAB matrix (*.mat)");
}

TEST_F(FormatManager, SettingsKeepTheOptionsPerFormat)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The INI file starts with keys that saving must leave alone and with keys loading must
    // handle: a stale format, broken XML, a lower-case prefix and an unrelated key.
    QSettings ini(dir.filePath("options.ini"), QSettings::IniFormat);
    ini.setValue("DataFormatOpt.stale",
                 "<format_options><s type=\"int\" val=\"5\"/></format_options>");
    ini.setValue("DataFormatOpt.broken", "<format_options><x");
    ini.setValue("dataformatopt.lower",
                 "<format_options><l type=\"int\" val=\"1\"/></format_options>");
    ini.setValue("Other", "1");

    TestListManager saving;
    // A comma, quotes and a semicolon check that the XML text survives INI escaping whole.
    saving.setFormatOptions("mat", {{"quality", 90}, {"name", QString("x, \"y\"; z")}});
    saving.setFormatOptions("MAT", {{"level", true}});
    // A format with empty options writes no key, as the key list below shows.
    saving.setFormatOptions("empty", {});
    saving.saveSettings(&ini);
    ini.sync();
    EXPECT_EQ(ini.status(), QSettings::NoError);

    QStringList keys = ini.allKeys();
    keys.sort();
    // "mat" and "MAT" are saved under separate keys, and keys already in the file are kept, not
    // cleared.
    EXPECT_EQ(keys, (QStringList{"DataFormatOpt.MAT", "DataFormatOpt.broken", "DataFormatOpt.mat",
                                 "DataFormatOpt.stale", "Other", "dataformatopt.lower"}));
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(ini.value("DataFormatOpt.mat").toString()));
    EXPECT_EQ(doc.documentElement().tagName(), "format_options");

    TestListManager loading;
    loading.setFormatOptions("kept", {{"a", 1}});
    // These options show how loading treats formats already in memory: "kept" is absent from the
    // file and stays, while "mat" is replaced by the file's value.
    loading.setFormatOptions("mat", {{"old", 1}});
    QSettings reread(dir.filePath("options.ini"), QSettings::IniFormat);
    loading.loadSettings(&reread);
    EXPECT_EQ(loading.formatOptions("mat"),
              (Options{{"quality", 90}, {"name", QString("x, \"y\"; z")}}));
    EXPECT_EQ(loading.formatOptions("mat").value("quality").userType(), QMetaType::Int);
    EXPECT_EQ(loading.formatOptions("MAT"), (Options{{"level", true}}));
    // The stale key is read like any other because it has the prefix with the right case.
    EXPECT_EQ(loading.formatOptions("stale"), (Options{{"s", 5}}));
    EXPECT_EQ(loading.formatOptions("kept"), (Options{{"a", 1}}));
    // Broken XML gives no options, and the lower-case prefix is not recognised as an options key.
    EXPECT_EQ(loading.formatOptions("broken"), Options());
    EXPECT_EQ(loading.formatOptions("lower"), Options());

    // A null settings object is accepted by both calls.
    loading.loadSettings(nullptr);
    loading.saveSettings(nullptr);
}

TEST_F(FormatManager, LoadImageFromFileHandsTheFrameOver)
{
    quiltest::LogCapture log;
    zv::SxImageBuf out;
    zv::CxMetadata metadata;
    // The fake loader fills a 3 x 2 frame; the buffer is handed to the caller, who frees it after
    // the checks.
    ASSERT_TRUE(CxImageFormatManager::loadImageFromFile("/in/pic.fka", out, &metadata));
    ASSERT_NE(out.data, nullptr);
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.bayerGrid, zv::eGBRG);
    EXPECT_EQ(out.data[0], 1);
    EXPECT_EQ(out.data[out.stride + 2], 13);
    const auto* common = qobject_cast<const zv::CxCommonImageMetadata*>(
        metadata.findMetadataByClassName("zv::CxCommonImageMetadata"));
    ASSERT_NE(common, nullptr);
    // The fake loader records the file name and its own class in the common item, which shows the
    // metadata came from the chosen loader.
    EXPECT_EQ(common->cameraModel, "pic.fka");
    EXPECT_EQ(common->software, "zvtest::CxFakeLoaderA");
    zv::FreeBuffer(out);

    // Without a list for the metadata it goes with the frame.
    ASSERT_TRUE(CxImageFormatManager::loadImageFromFile("/in/pic.fkb", out, nullptr));
    EXPECT_EQ(out.data[out.stride], 11);
    zv::FreeBuffer(out);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(FormatManager, LoadImageFailures)
{
    const struct {
        QString path;
        QStringList lines;
    } cases[] = {
        {"x.png", {ErrorLine("No loader found for x.png.")}},
        {"/in/noext", {ErrorLine("No loader found for /in/noext.")}},
        {"/in/fail.fka", {}},
        {"/in/blank.fka", {}},
    };
    for (const auto& c : cases) {
        quiltest::LogCapture log;
        zv::SxImageBuf out;
        zv::CxMetadata metadata;
        EXPECT_FALSE(CxImageFormatManager::loadImageFromFile(c.path, out, &metadata))
            << c.path.toStdString();
        EXPECT_EQ(log.lines(), c.lines);
        // On any failure the output buffer stays null and the metadata list empty.
        EXPECT_EQ(out.data, nullptr);
        EXPECT_TRUE(metadata.isEmpty());
        EXPECT_TRUE(c.lines.isEmpty() || log.types().value(0) == QtCriticalMsg);
    }
}

TEST_F(FormatManager, LoadDataFromFile)
{
    quiltest::LogCapture log;
    // The returned object is new and owned by the caller; on failure null comes back.
    const std::unique_ptr<zv::CxImageData> data(
        CxImageFormatManager::loadDataFromFile("/in/d.fka"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->image().data[1], 2);
    EXPECT_FALSE(data->metadata().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());

    const struct {
        QString path;
        QStringList lines;
    } failures[] = {
        {"x.png", {ErrorLine("No loader found for x.png.")}},
        {"/in/fail.fka", {ErrorLine("Failed to load the /in/fail.fka.")}},
        {"/in/blank.fka", {}},
    };
    for (const auto& c : failures) {
        quiltest::LogCapture failing;
        EXPECT_EQ(CxImageFormatManager::loadDataFromFile(c.path), nullptr);
        EXPECT_EQ(failing.lines(), c.lines);
    }
}

TEST_F(FormatManager, LoadImageFromBufferNeedsABufferLoader)
{
    quiltest::LogCapture log;
    zv::SxImageBuf out;
    zv::CxMetadata metadata;
    // A comes first for fkp but reads no buffers.
    ASSERT_TRUE(CxImageFormatManager::loadImageFromBuffer("frame", " FKP", out, &metadata));
    const auto* common = qobject_cast<const zv::CxCommonImageMetadata*>(
        metadata.findMetadataByClassName("zv::CxCommonImageMetadata"));
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->cameraModel, "frame");
    EXPECT_EQ(common->software, "zvtest::CxFakeLoaderB");
    zv::FreeBuffer(out);
    EXPECT_TRUE(log.lines().isEmpty());

    EXPECT_FALSE(CxImageFormatManager::loadImageFromBuffer("frame", "fka", out, nullptr));
    // A loader failure on a buffer fails without a log line; only the missing fka buffer loader is
    // reported.
    EXPECT_FALSE(CxImageFormatManager::loadImageFromBuffer("fail", "fkb", out, nullptr));
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("No loader found for format fka.")});
}

TEST_F(FormatManager, SaveImageToFileLendsTheImageWithItsRawLayout)
{
    zv::SxImageBuf image = RawImage();
    // Stored options on the singleton; this test clears them again at its end, since the instance
    // persists across tests.
    CxImageFormatManager::instance()->setFormatOptions("fks", {{"q", 1}});
    const Options given{{"q", 2}};

    for (const bool withCommonItem : {false, true}) {
        SCOPED_TRACE(withCommonItem);
        Journal() = SxSaverJournal();
        zv::CxMetadata metadata;
        if (withCommonItem) {
            auto* item = new zv::CxCommonImageMetadata;
            item->cameraModel = "cam";
            item->bayerGrid = zv::eBGGR;
            item->dataType = zv::eFloat;
            item->colorBitDepth = 7;
            metadata.addMetadata(item);
        }
        quiltest::LogCapture log;
        const QDateTime before = QDateTime::currentDateTime();
        EXPECT_TRUE(CxImageFormatManager::saveImageToFile("/out/a.fks", image, &metadata, &given,
                                                          false, "sub"));
        EXPECT_TRUE(log.lines().isEmpty());

        const SxSaverJournal& j = Journal();
        // Stored options for the suffix are applied before the given ones, so the given q=2 comes
        // last; then open, save of frame 0, close.
        EXPECT_EQ(j.calls, (QStringList{"setOutputFile /out/a.fks", "setOptions q=1",
                                        "setOptions q=2", "open", "save 0", "close"}));
        // The saver gets the caller's pixel pointer itself, not a copy.
        EXPECT_EQ(j.pixels, image.data);
        EXPECT_EQ(j.frameNo, 0);
        EXPECT_EQ(j.timestamp, 0u);
        EXPECT_GE(j.dateTime, before);
        EXPECT_LE(j.dateTime, QDateTime::currentDateTime());
        EXPECT_FALSE(j.separate);
        EXPECT_EQ(j.subdir, "sub");
        EXPECT_EQ(j.commonItems, 1);
        // The raw layout fields come from the image and override the caller's item, which set
        // eBGGR, while camera, data type and bit depth keep the item's values or defaults.
        EXPECT_EQ(j.common.bayerGrid, zv::eRGGB);
        EXPECT_EQ(j.common.pixelPacking, zv::ePlanar);
        EXPECT_EQ(j.common.mosaicWidth, 2);
        EXPECT_EQ(j.common.mosaicHeight, 4);
        EXPECT_EQ(j.common.cameraModel, withCommonItem ? "cam" : "");
        EXPECT_EQ(j.common.dataType, withCommonItem ? zv::eFloat : zv::eUnknownDataType);
        EXPECT_EQ(j.common.colorBitDepth, withCommonItem ? 7 : 0);

        // The caller's list is copied, not changed.
        const auto* own = qobject_cast<const zv::CxCommonImageMetadata*>(
            metadata.findMetadataByClassName("zv::CxCommonImageMetadata"));
        EXPECT_EQ(own != nullptr, withCommonItem);
        // The saver worked on its own copy of the list, so the caller's item keeps eBGGR.
        EXPECT_EQ(own ? own->bayerGrid : zv::eBGGR, zv::eBGGR);
    }
    CxImageFormatManager::instance()->setFormatOptions("fks", {});

    // The pixels are still the caller's.
    image.data[image.dataSize - 1] = 7;
    zv::FreeBuffer(image);
}

TEST_F(FormatManager, SaveImageToFileSetsTheRawLayoutOfTheFirstCommonItemOnly)
{
    zv::SxImageBuf image = RawImage();
    zv::CxMetadata metadata;
    for (const zv::ExBayerGrid grid : {zv::eBGGR, zv::eGRBG}) {
        auto* item = new zv::CxCommonImageMetadata;
        item->bayerGrid = grid;
        metadata.addMetadata(item);
    }
    EXPECT_TRUE(CxImageFormatManager::saveImageToFile("/out/two.fks", image, &metadata, nullptr,
                                                      false, QString()));
    EXPECT_EQ(Journal().commonItems, 2);
    // Only the first common item gets the image's grid; the second keeps eGRBG.
    EXPECT_EQ(Journal().commonGrids, (QList<zv::ExBayerGrid>{zv::eRGGB, zv::eGRBG}));
    zv::FreeBuffer(image);
}

TEST_F(FormatManager, SaveImageToFileReportsEveryFailedStep)
{
    zv::SxImageBuf image = RawImage();
    const QStringList all{"setOutputFile /out/b.fks", "open", "save 0", "close"};
    const struct {
        bool failOpen, failSave, failClose;
        bool result;
        QStringList calls;
        QStringList lines;
    } cases[] = {
        {false, false, false, true, all, {}},
        {true, false, false, false, all.mid(0, 2), {}},
        {false, true, false, false, all, {ErrorLine("Failed to save the data.")}},
        {false, false, true, false, all, {}},
    };
    for (const auto& c : cases) {
        Journal() = SxSaverJournal();
        Journal().failOpen = c.failOpen;
        Journal().failSave = c.failSave;
        Journal().failClose = c.failClose;
        quiltest::LogCapture log;
        EXPECT_EQ(CxImageFormatManager::saveImageToFile("/out/b.fks", image, nullptr, nullptr,
                                                        false, QString()),
                  c.result)
            << c.failOpen << c.failSave << c.failClose;
        EXPECT_EQ(Journal().calls, c.calls);
        EXPECT_EQ(log.lines(), c.lines);
    }

    Journal() = SxSaverJournal();
    quiltest::LogCapture log;
    EXPECT_FALSE(CxImageFormatManager::saveImageToFile("/out/x.png", image, nullptr, nullptr, false,
                                                       QString()));
    zv::SxImageBuf empty;
    // An empty image fails before any saver is created: no log line and no journal calls.
    EXPECT_FALSE(CxImageFormatManager::saveImageToFile("/out/c.fks", empty, nullptr, nullptr, false,
                                                       QString()));
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("No saver found for /out/x.png.")});
    EXPECT_TRUE(Journal().calls.isEmpty());
    zv::FreeBuffer(image);
}

TEST_F(FormatManager, SaveImageToBuffer)
{
    zv::SxImageBuf image = RawImage();
    CxImageFormatManager::instance()->setFormatOptions("fkbuf", {{"q", 1}});
    const Options given{{"q", 2}};
    quiltest::LogCapture log;
    QByteArray out;
    // Only the given options reach the saver, not the ones stored under "fkbuf", and no output
    // file is set; the format reaches the saver as written.
    EXPECT_TRUE(CxImageFormatManager::saveImageToBuffer(image, "FKBUF", out, nullptr, &given));
    EXPECT_EQ(out, "written");
    EXPECT_EQ(Journal().calls, (QStringList{"setOptions q=2", "saveToBuffer FKBUF 0"}));
    EXPECT_EQ(Journal().pixels, image.data);
    EXPECT_EQ(Journal().commonItems, 1);
    EXPECT_EQ(Journal().common.bayerGrid, zv::eRGGB);
    CxImageFormatManager::instance()->setFormatOptions("fkbuf", {});

    Journal() = SxSaverJournal();
    Journal().failSave = true;
    // A failing buffer save returns false without a log line.
    EXPECT_FALSE(CxImageFormatManager::saveImageToBuffer(image, "fkbuf", out, nullptr, nullptr));
    // The fks saver cannot write buffers, which is reported as a missing saver.
    EXPECT_FALSE(CxImageFormatManager::saveImageToBuffer(image, "fks", out, nullptr, nullptr));
    zv::SxImageBuf empty;
    EXPECT_FALSE(CxImageFormatManager::saveImageToBuffer(empty, "fkbuf", out, nullptr, nullptr));
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("No saver found for format fks.")});
    // The single call is from the failing save; the empty image reached no saver.
    EXPECT_EQ(Journal().calls, QStringList{"saveToBuffer fkbuf 0"});
    zv::FreeBuffer(image);
}

TEST_F(FormatManager, SaveDataToFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    zv::CxImageData data;
    // The image is handed to data, which frees it, so this test calls no FreeBuffer.
    data.setImageShallow(RawImage(), 5, 9, QDateTime());
    auto* item = new zv::CxCommonImageMetadata;
    item->cameraModel = "cam";
    data.metadata().addMetadata(item);

    quiltest::LogCapture log;
    // The short form asks for no separate metadata file and passes an empty sub-folder.
    EXPECT_TRUE(CxImageFormatManager::saveDataToFile(dir.filePath("a.fks"), &data, nullptr));
    EXPECT_FALSE(Journal().separate);
    EXPECT_EQ(Journal().subdir, "");
    EXPECT_EQ(Journal().pixels, data.image().data);
    EXPECT_EQ(Journal().common.cameraModel, "cam");
    EXPECT_EQ(Journal().frameNo, 0);

    // With the side file asked for, the saver writes it into the sub-folder.
    EXPECT_TRUE(
        CxImageFormatManager::saveDataToFile(dir.filePath("b.fks"), &data, true, "meta", nullptr));
    EXPECT_TRUE(Journal().separate);
    EXPECT_EQ(Journal().subdir, "meta");
    EXPECT_TRUE(QFile::exists(dir.filePath("meta/b.metadata")));

    // Both forms reject null data with the same logged error.
    EXPECT_FALSE(CxImageFormatManager::saveDataToFile("a.fks", nullptr, nullptr));
    EXPECT_FALSE(CxImageFormatManager::saveDataToFile("a.fks", nullptr, true, "m", nullptr));
    EXPECT_EQ(log.lines(),
              (QStringList{ErrorLine("The data is null."), ErrorLine("The data is null.")}));
    // data still owns its pixels and frees them.
    EXPECT_NE(data.image().data, nullptr);
}

TEST_F(FormatManager, SwitchingAClassOffRebuildsTheList)
{
    zv::CxRtti* registry = zv::CxRtti::instance();
    CxImageFormatManager* m = CxImageFormatManager::instance();
    // Finds a registry handle by interface and item name; 0 means not found, which the asserts
    // below stop on.
    auto handleOf = [registry](const QString& interfaceName, const QString& name) {
        for (zv::TxRttiItem item : registry->itemsByInterface().value(interfaceName))
            if (registry->itemName(item) == name)
                return item;
        return zv::TxRttiItem(0);
    };
    const zv::TxRttiItem loader = handleOf("IxImageDataLoader", "Fake Switch Loader");
    const zv::TxRttiItem saver = handleOf("IxImageDataSaver", "Fake Switch Saver");
    ASSERT_NE(loader, 0u);
    ASSERT_NE(saver, 0u);

    EXPECT_TRUE(m->hasLoaderForFormat("fksw"));
    EXPECT_TRUE(m->hasSaverForFormat("fkss"));
    EXPECT_TRUE(m->formatsForLoad(kSingle, "").contains("Fake switch (*.fksw)"));

    // Switching the loader off removes its format from lookups and filters at once, without
    // touching other loaders or the savers.
    registry->setItemEnabled(loader, false);
    EXPECT_FALSE(m->hasLoaderForFormat("fksw"));
    EXPECT_FALSE(m->formatsForLoad(kSingle, "").contains("Fake switch (*.fksw)"));
    EXPECT_TRUE(m->hasLoaderForFormat("fka"));
    EXPECT_TRUE(m->hasSaverForFormat("fkss"));

    registry->setItemEnabled(saver, false);
    EXPECT_FALSE(m->hasSaverForFormat("fkss"));
    EXPECT_TRUE(m->hasSaverForFormat("fks"));

    // Switching both back on restores them, so later tests see the full lists.
    registry->setItemEnabled(loader, true);
    registry->setItemEnabled(saver, true);
    EXPECT_TRUE(m->hasLoaderForFormat("fksw"));
    EXPECT_TRUE(m->hasSaverForFormat("fkss"));
}

TEST_F(FormatManager, ClassSwitchedFromAnotherThread)
{
    zv::CxRtti* registry = zv::CxRtti::instance();
    CxImageFormatManager* m = CxImageFormatManager::instance();
    zv::TxRttiItem loader = 0;
    zv::TxRttiItem saver = 0;
    for (zv::TxRttiItem item : registry->itemsByInterface().value("IxImageDataLoader"))
        if (registry->itemName(item) == "Fake Switch Loader")
            loader = item;
    for (zv::TxRttiItem item : registry->itemsByInterface().value("IxImageDataSaver"))
        if (registry->itemName(item) == "Fake Switch Saver")
            saver = item;
    ASSERT_NE(loader, 0u);
    ASSERT_NE(saver, 0u);

    // No event loop runs here: the list is reset in the switching thread itself.
    EXPECT_TRUE(m->hasLoaderForFormat("fksw"));
    // Each switch runs in its own thread, joined before the check, so the change is complete
    // before the lookup.
    std::thread([registry, loader] { registry->setItemEnabled(loader, false); }).join();
    EXPECT_FALSE(m->hasLoaderForFormat("fksw"));
    std::thread([registry, loader] { registry->setItemEnabled(loader, true); }).join();
    EXPECT_TRUE(m->hasLoaderForFormat("fksw"));

    // Notices from another thread while lookups run here neither block nor spoil a lookup.
    std::atomic<bool> stop{false};
    // Sends enable notices in a loop until stopped while this thread keeps looking up; the loader
    // and saver stay enabled, so every lookup must still succeed.
    std::thread notifier([registry, loader, saver, &stop] {
        while (!stop) {
            emit registry->itemEnableStateChanged(loader, true);
            emit registry->itemEnableStateChanged(saver, true);
        }
    });
    int wrong = 0;
    for (int i = 0; i < 300; ++i) {
        if (ClassOf(std::unique_ptr<zv::IxDataLoader>(m->loaderForFile("a.fksw"))) !=
            "zvtest::CxFakeSwitchLoader")
            ++wrong;
        if (!m->hasSaverForFormat("fkss") ||
            !m->formatsForLoad(kSingle, "").contains("Fake A (*.fka)"))
            ++wrong;
    }
    // The flag is atomic so the notifier sees it; joining before the check ensures no notice is
    // still running.
    stop = true;
    notifier.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(FormatManager, LookupsWhileAnotherThreadResetsTheLists)
{
    TestImageManager m;
    std::atomic<int> wrong{0};
    std::atomic<int> running{4};
    std::vector<std::thread> threads;
    // Four workers look up and set the preferred loader for fkp, alternating A and B; since fka
    // has one candidate, the preference never changes the expected results.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&m, &wrong, &running, t] {
            for (int i = 0; i < 150; ++i) {
                const std::unique_ptr<zv::IxDataLoader> loader(m.loaderForFile("a.fka"));
                if (ClassOf(loader) != "zvtest::CxFakeLoaderA")
                    ++wrong;
                if (!m.hasSaverForFormat("fks"))
                    ++wrong;
                if (!m.formatsForLoad(kSingle, "").contains("Fake B (*.FKB)"))
                    ++wrong;
                m.setPreferredLoader("fkp",
                                     t % 2 ? "zvtest::CxFakeLoaderA" : "zvtest::CxFakeLoaderB");
                // Every worker writes the same key, so the map must always hold exactly one entry.
                if (m.preferredLoaders().size() != 1)
                    ++wrong;
            }
            // Lets the resetting thread below stop once all workers have finished.
            --running;
        });
    threads.emplace_back([&m, &running] {
        // Resets both lists and rewrites options until every worker is done, capped at 100000
        // rounds; the yield gives the workers time between resets.
        for (int i = 0; running > 0 && i < 100000; ++i) {
            m.resetFormatsForLoad();
            m.resetFormatsForSave();
            m.setFormatOptions("fks", {{"n", i}});
            std::this_thread::yield();
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
