/*
 * Tests how hm::ProjectItem writes its settings record to an hmsettings.xml file or a
 * QDomDocument, reads it back, counts inputs and picks outputs by type. FullItem sets every field
 * away from its default, and the ExpectSame helpers compare records field by field, so a round
 * trip through save and load catches any field that is dropped or changed. Hand-written documents
 * built by Settings from the default blocks probe the loader: which faults end a load with false,
 * which only skip one entry and add its message to the error text, and which values stay as they
 * were. Further tests cover the exact written text, locale independence, replacing and failing
 * writes, error texts and their translation, UTF-8 names and XML escaping.
 */
#include "hm_api/project/projectitem.h"

#include "hm_api/tests/engine/recordexpect.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/markingtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>

namespace {

using FileItem = hm::ProjectItem::FileItem;

// Builds one output entry. md5 defaults to an empty string, which the loader accepts, unlike a
// missing md5sum attribute.
FileItem FileEntry(const QString& filename, qint32 type, qint32 sign, const QString& md5 = {})
{
    FileItem fi;
    fi.filename = filename;
    fi.md5sum = md5;
    fi.type = type;
    fi.sign = sign;
    return fi;
}

// Every field away from its default.
hm::ProjectItem FullItem()
{
    hm::ProjectItem item;
    item.preprocessing.imageType = hm::eImageBayerRaw;
    item.preprocessing.inputDataType = 2;
    item.preprocessing.colorBitDepth = 12;
    item.preprocessing.scaledColorBitDepth = 10;
    item.preprocessing.bayerGrid = zv::ExBayerGrid(1);
    item.preprocessing.crop = true;
    item.preprocessing.cropLeft = 1;
    item.preprocessing.cropTop = 2;
    item.preprocessing.cropRight = 3;
    item.preprocessing.cropBottom = 4;
    item.preprocessing.removeZeroBin = true;
    item.calcParams.entType = hm::ePDG_Gray;
    item.calcParams.formula = hm::eRenyi;
    item.calcParams.formulaParams = {{QStringLiteral("logbase"), 10.0},
                                     {QStringLiteral("alpha"), 0.1}};
    item.calcParams.calcPIE = false;
    item.calcParams.calcPIED = true;
    item.calcParams.calcG1G2Separated = false;
    item.calcSettings.calcType = hm::eEllipse;
    item.calcSettings.ctrParams = {
        {QStringLiteral("a"), 5}, {QStringLiteral("b"), 3}, {QStringLiteral("phi"), 0.3}};
    item.postprocessing.outputNormalization = 1;
    // 0.1 + 0.2 is 0.30000000000000004, so the exact comparison after a round trip passes only if
    // the value is written with all the digits a double needs.
    item.pixelSizeInMicrons = 0.1 + 0.2; // not a short decimal
    item.processedFiles.insert(
        QStringLiteral("a.tif"),
        {FileEntry(QStringLiteral("a_PDG(+).tif"), 0, 1, QStringLiteral("ab12")),
         FileEntry(QStringLiteral("a_PDG(-).tif"), 0, 2),
         FileEntry(QStringLiteral("a_PDG.mat"), 1, 0)});
    item.processedFiles.insert(QStringLiteral("b.tif"), {});
    // The ALL key holds the only type 2 entry, which CountsAndTypes expects back from
    // itemsByType(ePIEFile).
    item.processedFiles.insert(QStringLiteral("ALL"), {FileEntry(QStringLiteral("PIE.mat"), 2, 0)});
    return item;
}

void ExpectSameEntries(const QList<FileItem>& expected, const QList<FileItem>& actual,
                       const std::string& where)
{
    // ASSERT returns only from this helper. A size mismatch therefore stops the loop from indexing
    // past either list, while the calling test carries on.
    ASSERT_EQ(actual.size(), expected.size()) << where;
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].filename, expected[i].filename) << where << " " << i;
        EXPECT_EQ(actual[i].md5sum, expected[i].md5sum) << where << " " << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << where << " " << i;
        EXPECT_EQ(actual[i].sign, expected[i].sign) << where << " " << i;
    }
}

void ExpectSameFiles(const QMap<QString, QList<FileItem>>& expected,
                     const QMap<QString, QList<FileItem>>& actual)
{
    // Keys are compared first. value() then yields an empty list for a key that actual lacks, so
    // that case also shows up as a size mismatch.
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        ExpectSameEntries(it.value(), actual.value(it.key()), it.key().toStdString());
}

void ExpectSameItem(const hm::ProjectItem& e, const hm::ProjectItem& a)
{
    hmtest::ExpectSame(e.preprocessing, a.preprocessing);
    hmtest::ExpectSame(e.calcParams, a.calcParams);
    hmtest::ExpectSame(e.calcSettings, a.calcSettings);
    EXPECT_EQ(a.postprocessing.outputNormalization, e.postprocessing.outputNormalization);
    // This is exact double equality, which needs the written text to keep every digit.
    EXPECT_EQ(a.pixelSizeInMicrons, e.pixelSizeInMicrons);
    ExpectSameFiles(e.processedFiles, a.processedFiles);
}

QDomDocument Parse(const QString& text)
{
    QDomDocument doc;
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros need a void function. On a
    // parse failure the empty document is returned, and later checks fail.
    EXPECT_TRUE(doc.setContent(text)) << text.toStdString();
    return doc;
}

// The four blocks with default values, for documents written by hand.
const char* const kBlocks = R"(
 <preprocessing>
  <imageType value="0" colorBitDepth="8" inputDataType="0"/>
  <crop value="0"/>
  <removeZeroBin value="0"/>
 </preprocessing>
 <calcParams>
  <entType value="3"/>
  <formula value="0" logbase="2"/>
 </calcParams>
 <calcSettings>
  <calcType value="0"/>
  <probType value="0"/>
 </calcSettings>
 <postprocessing>
  <outputNormalization value="0"/>
 </postprocessing>
)";

// A settings document of the default blocks followed by the given text.
QDomDocument Settings(const QString& tail)
{
    // Documents built here lack scaledColorBitDepth and the calcPIE, calcPIED and
    // calcG1G2Separated elements that save writes, yet the tests load them successfully, so the
    // loader does not require those.
    return Parse(QStringLiteral("<hm_settings>") + QString::fromUtf8(kBlocks) + tail +
                 QStringLiteral("</hm_settings>"));
}

// Loads a document into item; the message goes to error.
bool Load(QDomDocument doc, hm::ProjectItem& item, QString& error)
{
    // Presetting a stale text lets a test that expects an empty string prove that load clears it,
    // and lets a message check prove the message is not appended to old text.
    error = QStringLiteral("stale");
    return hm::ProjectItem::load(doc, item, &error);
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // EXPECT keeps the value return possible; if the open fails, readAll yields empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT here leaves only this helper, so the calling test goes on after a failed write.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Attributes carry no order: each start tag's attributes sorted, the rest kept as it is.
QString SortedAttributes(const QString& xml)
{
    // Group 1 is the tag name, group 2 the run of name="value" attributes, and group 3 the
    // optional slash of a self-closing tag. End tags start with </ and never match, so they are
    // copied as plain text.
    static const QRegularExpression tag(
        QStringLiteral(R"(<(\w+)((?:\s+[\w:]+="[^"]*")*)\s*(/?)>)"));
    static const QRegularExpression attribute(QStringLiteral(R"([\w:]+="[^"]*")"));
    QString out;
    int last = 0;
    auto tags = tag.globalMatch(xml);
    while (tags.hasNext()) {
        const QRegularExpressionMatch m = tags.next();
        QStringList attributes;
        auto it = attribute.globalMatch(m.captured(2));
        while (it.hasNext())
            attributes.append(it.next().captured(0));
        attributes.sort();
        // Text between matches, including indentation and end tags, is copied unchanged from the
        // end of the previous match.
        out += xml.mid(last, m.capturedStart() - last);
        out += QLatin1Char('<') + m.captured(1);
        for (const QString& a : attributes)
            out += QLatin1Char(' ') + a;
        out += m.captured(3) + QLatin1Char('>');
        last = m.capturedEnd();
    }
    return out + xml.mid(last);
}

class ProjectItemFile : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp skips the test body, so no test runs without its scratch folder.
    void SetUp() override { ASSERT_TRUE(scratch.isValid()); }
    QString dir() const { return scratch.path(); }
    // The fixed name the record is saved under inside the project folder. The temporary folder and
    // everything in it are removed when the fixture is destroyed.
    QString file() const { return scratch.filePath(QStringLiteral("hmsettings.xml")); }
    QTemporaryDir scratch;
};

TEST_F(ProjectItemFile, RoundTripFieldByField)
{
    const hm::ProjectItem written = FullItem();
    ASSERT_TRUE(hm::ProjectItem::save(dir(), written));

    hm::ProjectItem read;
    // This stale entry must not survive the load, which shows that load replaces processedFiles
    // rather than merging into it.
    read.processedFiles.insert(QStringLiteral("old.tif"),
                               {FileEntry(QStringLiteral("x.tif"), 0, 0)});
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(hm::ProjectItem::load(dir(), read, &error));
    EXPECT_EQ(error, QString());
    ExpectSameItem(written, read);
    // The key with an empty list comes back as such.
    ASSERT_TRUE(read.processedFiles.contains(QStringLiteral("b.tif")));
    EXPECT_TRUE(read.processedFiles.value(QStringLiteral("b.tif")).isEmpty());

    // Saving again replaces the file with the same text.
    const QByteArray first = ReadAll(file());
    ASSERT_TRUE(hm::ProjectItem::save(dir(), read));
    EXPECT_EQ(ReadAll(file()), first);
}

TEST_F(ProjectItemFile, LongerOldFileIsReplaced)
{
    // The old file is far larger than the new record. A size below 20000 afterwards shows the file
    // was replaced, not overwritten in place with the old tail left behind.
    WriteAll(file(), QByteArray(20000, ' ') + "<junk/>");
    hm::ProjectItem item;
    item.pixelSizeInMicrons = 2.5;
    ASSERT_TRUE(hm::ProjectItem::save(dir(), item));
    EXPECT_LT(QFileInfo(file()).size(), 20000);
    hm::ProjectItem read;
    // A null error pointer is accepted.
    EXPECT_TRUE(hm::ProjectItem::load(dir(), read, nullptr));
    EXPECT_EQ(read.pixelSizeInMicrons, 2.5);
}

// The exact text of a small record (attribute order aside), also under a locale with a
// decimal comma.
TEST_F(ProjectItemFile, WrittenText)
{
    // Taken before the switch, so the default locale can be restored afterwards.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    hm::ProjectItem item;
    item.pixelSizeInMicrons = 0.5;
    item.processedFiles.insert(QStringLiteral("a.tif"),
                               {FileEntry(QStringLiteral("a_PIG.tif"), 0, 0)});
    item.processedFiles.insert(QStringLiteral("b.tif"), {});
    const bool saveOk = hm::ProjectItem::save(dir(), item);
    // Restored before the ASSERT, which would otherwise return from the test and leave the German
    // locale set for later tests.
    QLocale::setDefault(saved);
    ASSERT_TRUE(saveOk);

    // With the German locale active, pixelSizeInMicrons must still read 0.5. The empty b.tif list
    // is written as a self-closing processedItem, and each level is indented by one more space.
    const char* const expected = R"(<hm_settings>
 <preprocessing>
  <imageType value="0" colorBitDepth="8" inputDataType="0" scaledColorBitDepth="0"/>
  <crop value="0"/>
  <removeZeroBin value="0"/>
 </preprocessing>
 <calcParams>
  <entType value="3"/>
  <formula value="0" logbase="2"/>
  <calcPIE value="1"/>
  <calcPIED value="1"/>
  <calcG1G2Separated value="1"/>
 </calcParams>
 <calcSettings>
  <calcType value="0"/>
  <probType value="0"/>
 </calcSettings>
 <postprocessing>
  <outputNormalization value="0"/>
 </postprocessing>
 <pixelSizeInMicrons value="0.5"/>
 <processedFiles>
  <processedItem inputFile="a.tif">
   <fileItem filename="a_PIG.tif" md5sum="" type="0" sign="0"/>
  </processedItem>
  <processedItem inputFile="b.tif"/>
 </processedFiles>
</hm_settings>
)";
    const QString text = QString::fromUtf8(ReadAll(file()));
    // Both sides go through SortedAttributes and become std::string, so a mismatch prints as
    // readable text.
    EXPECT_EQ(SortedAttributes(text).toStdString(),
              SortedAttributes(QString::fromUtf8(expected)).toStdString());
}

TEST_F(ProjectItemFile, NoProcessedFilesElementWhenEmpty)
{
    hm::ProjectItem item;
    QDomDocument doc;
    // When saving into a document, processedFiles is omitted for an empty map, while
    // pixelSizeInMicrons is always written.
    ASSERT_TRUE(hm::ProjectItem::save(doc, item));
    EXPECT_TRUE(doc.elementsByTagName(QStringLiteral("processedFiles")).isEmpty());
    EXPECT_FALSE(doc.elementsByTagName(QStringLiteral("pixelSizeInMicrons")).isEmpty());

    ASSERT_TRUE(hm::ProjectItem::save(dir(), item));
    // Loading into a full record shows that an absent processedFiles element clears the map, and
    // that the default size 0.0 is written and read back.
    hm::ProjectItem read = FullItem();
    QString error;
    ASSERT_TRUE(hm::ProjectItem::load(dir(), read, &error));
    EXPECT_EQ(error, QString());
    EXPECT_TRUE(read.processedFiles.isEmpty());
    EXPECT_EQ(read.pixelSizeInMicrons, 0.0);
}

TEST(ProjectItemDocument, SaveEmptiesTheDocument)
{
    // The root of this document is not hm_settings and it holds other content; save must discard
    // all of it rather than add to it.
    QDomDocument doc = Parse(QStringLiteral("<other><hm_settings/></other>"));
    ASSERT_TRUE(hm::ProjectItem::save(doc, FullItem()));
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("hm_settings"));
    EXPECT_TRUE(doc.elementsByTagName(QStringLiteral("other")).isEmpty());
    EXPECT_EQ(doc.elementsByTagName(QStringLiteral("hm_settings")).size(), 1);
    // The children must appear in this fixed order.
    const QStringList children = {"preprocessing",  "calcParams",         "calcSettings",
                                  "postprocessing", "pixelSizeInMicrons", "processedFiles"};
    QStringList tags;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        tags.append(e.tagName());
    EXPECT_EQ(tags, children);

    hm::ProjectItem read;
    QString error;
    ASSERT_TRUE(Load(doc, read, error));
    ExpectSameItem(FullItem(), read);
}

TEST(ProjectItemRecord, CountsAndTypes)
{
    const hm::ProjectItem item = FullItem();
    EXPECT_EQ(item.inputsCount(), 2);
    EXPECT_EQ(hm::ProjectItem().inputsCount(), 0);

    // The expectations pair ePIEFile with type 2 and eEntropyImage with type 0, and entries are
    // collected across all keys.
    ExpectSameEntries(item.itemsByType(FileItem::ePIEFile), {FileEntry("PIE.mat", 2, 0)}, "PIE");
    ExpectSameEntries(item.itemsByType(FileItem::eEntropyImage),
                      {FileEntry("a_PDG(+).tif", 0, 1, "ab12"), FileEntry("a_PDG(-).tif", 0, 2)},
                      "images");
    EXPECT_TRUE(item.itemsByType(FileItem::ePDGEFile).isEmpty());

    // Keys in map order, whatever the order of insertion.
    hm::ProjectItem two;
    two.processedFiles.insert("z.tif", {FileEntry("z.mat", 1, 0)});
    two.processedFiles.insert("m.tif", {FileEntry("m1.mat", 1, 0), FileEntry("m2.mat", 1, 0)});
    // Entries are concatenated key by key in the map's sorted order, so m.tif comes before z.tif,
    // and each list keeps its own order.
    ExpectSameEntries(
        two.itemsByType(FileItem::eMatFile),
        {FileEntry("m1.mat", 1, 0), FileEntry("m2.mat", 1, 0), FileEntry("z.mat", 1, 0)}, "order");
}

struct FileItemCase {
    const char* attributes;
    qint32 type;
    qint32 sign;
};

TEST(ProjectItemDocument, TypeAndSignFromTheFileName)
{
    // Read from the expectations: without a sign attribute, the sign comes from the name up to its
    // first dot, 1 if it ends in (+) and 2 if it ends in (-). So image(+).part(-).tif gives 1 and
    // image(+)x.tif gives 0, and a sign attribute wins. PIE.mat and PDGE.mat force types 2 and 3
    // whatever the attribute says, matched on the same name part and with case. So PIE.old.mat is
    // 2, while pie.mat and PIE2.mat keep 1.
    const FileItemCase cases[] = {
        {R"a(filename="image_PDG(-).tif" md5sum="" type="0")a", 0, 2},
        {R"a(filename="image_PDG(+).mat" md5sum="" type="1")a", 1, 1},
        {R"a(filename="image_PIG.tif" md5sum="" type="0")a", 0, 0},
        {R"a(filename="image(+)x.tif" md5sum="" type="0")a", 0, 0},
        {R"a(filename="image(+)" md5sum="" type="0")a", 0, 1},
        {R"a(filename="image(+).part(-).tif" md5sum="" type="0")a", 0, 1},
        {R"a(filename="image(-).tif" md5sum="" type="0" sign="0")a", 0, 0},
        {R"a(filename="image.tif" md5sum="" type="0" sign="2")a", 0, 2},
        {R"a(filename="PIE.mat" md5sum="" type="0")a", 2, 0},
        {R"a(filename="PDGE.mat" md5sum="" type="1")a", 3, 0},
        {R"a(filename="PIE.old.mat" md5sum="" type="1")a", 2, 0},
        {R"a(filename="pie.mat" md5sum="" type="1")a", 1, 0},
        {R"a(filename="PIE2.mat" md5sum="" type="1")a", 1, 0},
        {R"a(filename="x.mat" md5sum="" type="3")a", 3, 0},
    };
    for (const FileItemCase& c : cases) {
        // Each case is one fileItem under input a.tif, placed after the default blocks.
        const QString xml = QStringLiteral(R"(<processedFiles><processedItem inputFile="a.tif">)"
                                           R"(<fileItem %1/></processedItem></processedFiles>)")
                                .arg(QString::fromUtf8(c.attributes));
        hm::ProjectItem item;
        QString error;
        ASSERT_TRUE(Load(Settings(xml), item, error)) << c.attributes;
        EXPECT_EQ(error, QString()) << c.attributes;
        const QList<FileItem> list = item.processedFiles.value(QStringLiteral("a.tif"));
        ASSERT_EQ(list.size(), 1) << c.attributes;
        EXPECT_EQ(list[0].type, c.type) << c.attributes;
        EXPECT_EQ(list[0].sign, c.sign) << c.attributes;
    }
}

struct BadEntryCase {
    const char* attributes;
    const char* message;
};

// A bad entry is left out with its message; its neighbours and the record still load.
TEST(ProjectItemDocument, BadFileEntriesAreSkipped)
{
    // md5sum and filename must be present, though md5sum may be empty. type must be a plain
    // decimal integer, so one and 0x1 fail. sign is optional but must parse when given. Each
    // message names the attribute and the element and ends with a space.
    const BadEntryCase cases[] = {
        {R"(filename="x.tif" type="0")", "Invalid attribute md5sum of element fileItem. "},
        {R"(md5sum="" type="0")", "Invalid attribute filename of element fileItem. "},
        {R"(filename="x.tif" md5sum="")", "Invalid attribute type of element fileItem. "},
        {R"(filename="x.tif" md5sum="" type="one")",
         "Invalid attribute type of element fileItem. "},
        {R"(filename="x.tif" md5sum="" type="0x1")",
         "Invalid attribute type of element fileItem. "},
        {R"(filename="x.tif" md5sum="" type="0" sign="")",
         "Invalid attribute sign of element fileItem. "},
        {R"(filename="x.tif" md5sum="" type="0" sign="+")",
         "Invalid attribute sign of element fileItem. "},
        // Output names are single file names inside the sub-folder.
        {R"(filename="../x.tif" md5sum="" type="0")",
         "Invalid attribute filename of element fileItem. "},
        {R"(filename="" md5sum="" type="0")", "Invalid attribute filename of element fileItem. "},
        {R"(filename="sub\x.tif" md5sum="" type="0")",
         "Invalid attribute filename of element fileItem. "},
    };
    for (const BadEntryCase& c : cases) {
        // The bad entry sits between two good ones, so the check shows that its neighbours and
        // their order are kept.
        const QString xml =
            QStringLiteral(R"(<processedFiles><processedItem inputFile="a.tif">)"
                           R"(<fileItem filename="first.tif" md5sum="m1" type="0" sign="0"/>)"
                           R"(<fileItem %1/>)"
                           R"(<fileItem filename="last.mat" md5sum="m2" type="1" sign="0"/>)"
                           R"(</processedItem></processedFiles>)")
                .arg(QString::fromUtf8(c.attributes));
        hm::ProjectItem item;
        QString error;
        // The load still returns true, and the error holds exactly this entry's message.
        EXPECT_TRUE(Load(Settings(xml), item, error)) << c.attributes;
        EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.attributes;
        ExpectSameEntries(item.processedFiles.value(QStringLiteral("a.tif")),
                          {FileEntry("first.tif", 0, 0, "m1"), FileEntry("last.mat", 1, 0, "m2")},
                          c.attributes);
    }
}

TEST(ProjectItemDocument, BadInputNamesAreSkipped)
{
    // Three inputs are rejected: an empty name, a missing attribute and a relative name that
    // leaves the folder, each adding the same message. a.tif appears twice.
    const QString xml = QStringLiteral(R"(<processedFiles>
        <processedItem inputFile=""><fileItem filename="e.tif" md5sum="" type="0"/></processedItem>
        <processedItem><fileItem filename="n.tif" md5sum="" type="0"/></processedItem>
        <processedItem inputFile="../up.tif"/>
        <processedItem inputFile="a.tif"><fileItem filename="old.tif" md5sum="" type="0"/></processedItem>
        <processedItem inputFile="b.tif"><fileItem filename="b.tif" md5sum="" type="0"/></processedItem>
        <processedItem inputFile="a.tif"><fileItem filename="new.tif" md5sum="" type="0"/></processedItem>
        </processedFiles>)");
    hm::ProjectItem item;
    QString error;
    EXPECT_TRUE(Load(Settings(xml), item, error));
    const QString text = QStringLiteral("Invalid attribute inputFile of element processedItem. ");
    EXPECT_EQ(error, text + text + text);
    // A repeated key keeps the later list.
    EXPECT_EQ(item.processedFiles.keys(), (QStringList{"a.tif", "b.tif"}));
    ExpectSameEntries(item.processedFiles.value("a.tif"), {FileEntry("new.tif", 0, 0)}, "a.tif");
    // An output that has the same name as its input is accepted.
    ExpectSameEntries(item.processedFiles.value("b.tif"), {FileEntry("b.tif", 0, 0)}, "b.tif");
}

TEST(ProjectItemDocument, SettingsNestedDeeperStillLoad)
{
    // An hm_settings element two levels below the document root is still found.
    const QString xml = QStringLiteral("<project><wrap><hm_settings>") +
                        QString::fromUtf8(kBlocks) +
                        QStringLiteral(R"(<pixelSizeInMicrons value="1.25"/>)"
                                       R"(</hm_settings></wrap></project>)");
    hm::ProjectItem item;
    QString error;
    ASSERT_TRUE(Load(Parse(xml), item, error));
    EXPECT_EQ(error, QString());
    EXPECT_EQ(item.pixelSizeInMicrons, 1.25);
    // entType 3 from the default blocks reads as ePIG_RGB.
    EXPECT_EQ(item.calcParams.entType, hm::ePIG_RGB);
}

TEST(ProjectItemDocument, MissingOrBadParts)
{
    hm::ProjectItem item;
    QString error;
    // The root is named hm_setting, so no hm_settings element is found and nothing is read.
    EXPECT_FALSE(Load(Parse(QStringLiteral("<hm_setting/>")), item, error));
    EXPECT_EQ(error, QStringLiteral("Invalid project file. Missing 'hm_settings' element."));

    // A missing block ends the load; earlier blocks are read, later ones keep their values.
    QString blocks = QString::fromUtf8(kBlocks);
    // DotMatchesEverythingOption lets the pattern span the newlines, so the whole calcSettings
    // block is removed.
    blocks.replace(QRegularExpression(QStringLiteral("<calcSettings>.*</calcSettings>"),
                                      QRegularExpression::DotMatchesEverythingOption),
                   QString());
    item = FullItem();
    EXPECT_FALSE(Load(Parse("<hm_settings>" + blocks + "</hm_settings>"), item, error));
    EXPECT_EQ(error, QStringLiteral("Missing element calcSettings. "));
    // FullItem's ePDG_Gray became ePIG_RGB from the default blocks, while eEllipse, normalization
    // 1 and the three processedFiles keys are still FullItem's.
    EXPECT_EQ(item.calcParams.entType, hm::ePIG_RGB);
    EXPECT_EQ(item.calcSettings.calcType, hm::eEllipse);
    EXPECT_EQ(item.postprocessing.outputNormalization, 1);
    EXPECT_EQ(item.processedFiles.size(), 3);

    // A failing block reader ends the load with its own message.
    blocks = QString::fromUtf8(kBlocks);
    // Without logbase the formula element fails. item is not reset here, so this part checks only
    // the message.
    blocks.replace(QStringLiteral(R"(logbase="2")"), QString());
    EXPECT_FALSE(Load(Parse("<hm_settings>" + blocks + "</hm_settings>"), item, error));
    EXPECT_EQ(error, QStringLiteral("Invalid attribute logbase of element formula. "));

    // The pixel size is optional but must parse when present.
    item = FullItem();
    const double before = item.pixelSizeInMicrons;
    // With no pixelSizeInMicrons the old size stays, but the absent processedFiles element still
    // empties the map.
    ASSERT_TRUE(Load(Settings({}), item, error));
    EXPECT_EQ(item.pixelSizeInMicrons, before);
    EXPECT_TRUE(item.processedFiles.isEmpty());
    // A decimal comma and a missing value attribute both fail. processedFiles keeps FullItem's
    // three keys, so the load stops before it reaches them.
    for (const char* bad : {R"(<pixelSizeInMicrons value="0,5"/>)", "<pixelSizeInMicrons/>"}) {
        item = FullItem();
        EXPECT_FALSE(Load(Settings(QString::fromUtf8(bad)), item, error)) << bad;
        EXPECT_EQ(error, QStringLiteral("Invalid attribute value of element pixelSizeInMicrons. "))
            << bad;
        EXPECT_EQ(item.processedFiles.size(), 3) << bad;
    }
}

TEST_F(ProjectItemFile, TrailingSeparatorNamesTheSameFile)
{
    const hm::ProjectItem item = FullItem();
    // The record is saved under each spelling of the folder and then loaded back under both.
    for (const QString& suffix : {QString(), QStringLiteral("/")}) {
        // Removing the file first makes the exists check prove that this save wrote it.
        QFile::remove(file());
        ASSERT_TRUE(hm::ProjectItem::save(dir() + suffix, item)) << suffix.toStdString();
        EXPECT_TRUE(QFileInfo::exists(file())) << suffix.toStdString();
        for (const QString& other : {QString(), QStringLiteral("/")}) {
            hm::ProjectItem read;
            QString error;
            EXPECT_TRUE(hm::ProjectItem::load(dir() + other, read, &error))
                << suffix.toStdString() << other.toStdString() << error.toStdString();
        }
    }
    // A trailing backslash is part of a folder's name, here one that does not exist.
    const QString other = dir() + QLatin1Char('\\');
    EXPECT_FALSE(hm::ProjectItem::save(other, item));
    hm::ProjectItem read;
    EXPECT_FALSE(hm::ProjectItem::load(other, read, nullptr));
    // Nothing landed beside the folder.
    QDir parent = QFileInfo(dir()).dir();
    // A wildcard for any entry in the parent folder whose name starts with the folder's name and
    // contains hmsettings.
    EXPECT_TRUE(parent.entryList({QFileInfo(dir()).fileName() + "*hmsettings*"}).isEmpty());
}

TEST_F(ProjectItemFile, MissingFolderWritesNothing)
{
    const QString missing = scratch.filePath(QStringLiteral("missing"));
    // save does not create the folder.
    EXPECT_FALSE(hm::ProjectItem::save(missing, FullItem()));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The scratch folder stays empty, so nothing was written anywhere inside it.
    EXPECT_TRUE(QDir(dir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A write that fails part way (files capped at a few bytes, as on a full disk) is not reported
// as a saved record, and the old file stays as it was, with nothing left beside it.
TEST_F(ProjectItemFile, FailedWriteKeepsTheOldFile)
{
    hm::ProjectItem old;
    old.pixelSizeInMicrons = 1.5;
    ASSERT_TRUE(hm::ProjectItem::save(dir(), old));
    const QByteArray before = ReadAll(file());
    {
        // Scoped so that the cap is lifted before the old file is read back.
        quiltest::FileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(hm::ProjectItem::save(dir(), FullItem()));
    }
    EXPECT_EQ(ReadAll(file()), before);
    // Hidden and system entries are listed too, so a leftover temporary file of any kind would
    // show up.
    EXPECT_EQ(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                    QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("hmsettings.xml")});
}

TEST_F(ProjectItemFile, LoadFailureTexts)
{
    hm::ProjectItem item;
    QString error;
    const QString missing = scratch.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(hm::ProjectItem::load(missing, item, &error));
    // The message names the settings file inside the given folder.
    EXPECT_EQ(error, "File '" + missing + "/hmsettings.xml' does not exist.");
    // A null error pointer is accepted on failure as well.
    EXPECT_FALSE(hm::ProjectItem::load(missing, item, nullptr));

    // An unclosed document fails to parse.
    WriteAll(file(), "<hm_settings><preprocessing>");
    EXPECT_FALSE(hm::ProjectItem::load(dir(), item, &error));
    EXPECT_EQ(error, "Cannot parse the settings file " + file() + ".");

    QFile::remove(file());
    // A folder with the settings file's name makes the open fail, which gives the open message
    // instead of the missing-file one.
    ASSERT_TRUE(QDir(dir()).mkdir(QStringLiteral("hmsettings.xml")));
    EXPECT_FALSE(hm::ProjectItem::load(dir(), item, &error));
    EXPECT_EQ(error, "Cannot open the settins file " + file() + ".");

    // Reading a written file empties the text.
    ASSERT_TRUE(QDir(dir()).rmdir(QStringLiteral("hmsettings.xml")));
    ASSERT_TRUE(hm::ProjectItem::save(dir(), item));
    error = QStringLiteral("stale");
    EXPECT_TRUE(hm::ProjectItem::load(dir(), item, &error));
    EXPECT_EQ(error, QString());
}

TEST_F(ProjectItemFile, TextsTranslatedInTheirContext)
{
    quiltest::MarkingTranslator translator("hm::ProjectItem");
    // The translator is installed before the three failures and removed before the checks. It is a
    // local object, so it must be removed before it goes out of scope.
    QCoreApplication::installTranslator(&translator);
    hm::ProjectItem item;
    QString missingError;
    hm::ProjectItem::load(scratch.filePath("missing"), item, &missingError);
    WriteAll(file(), "not xml");
    QString parseError;
    hm::ProjectItem::load(dir(), item, &parseError);
    QString rootError;
    Load(Parse("<x/>"), item, rootError);
    QCoreApplication::removeTranslator(&translator);

    // The angle brackets come from the translator installed for the hm::ProjectItem context, which
    // shows that each text passes through translation.
    EXPECT_EQ(missingError,
              "<File '" + scratch.filePath("missing") + "/hmsettings.xml' does not exist.>");
    EXPECT_EQ(parseError, "<Cannot parse the settings file " + file() + ".>");
    EXPECT_EQ(rootError, "<Invalid project file. Missing 'hm_settings' element.>");
}

TEST_F(ProjectItemFile, NonAsciiNamesRoundTripAsUtf8)
{
    hm::ProjectItem item;
    const QString input = QString::fromUtf8("Übersicht_ä.tif");
    const QString output = QString::fromUtf8("Größe_µ_日本(+).tif");
    // Non-ASCII letters appear in the input key, the output name and the md5.
    item.processedFiles.insert(input, {FileEntry(output, 0, 1, QString::fromUtf8("é"))});
    ASSERT_TRUE(hm::ProjectItem::save(dir(), item));

    const QByteArray bytes = ReadAll(file());
    // The names must appear in the file as raw UTF-8 bytes, not as character references.
    EXPECT_TRUE(bytes.contains("Gr\xC3\xB6\xC3\x9F"
                               "e_\xC2\xB5_\xE6\x97\xA5\xE6\x9C\xAC(+).tif"));
    EXPECT_TRUE(bytes.contains("\xC3\x9C"
                               "bersicht_\xC3\xA4.tif"));
    // The file starts directly with the root element, without an XML declaration.
    EXPECT_FALSE(bytes.startsWith("<?xml"));

    hm::ProjectItem read;
    QString error;
    ASSERT_TRUE(hm::ProjectItem::load(dir(), read, &error)) << error.toStdString();
    ExpectSameFiles(item.processedFiles, read.processedFiles);
}

TEST_F(ProjectItemFile, WrittenFileIsWellFormed)
{
    // A fixed path; the test is skipped where that program is not installed.
    const QString xmllint = QStringLiteral("/usr/bin/xmllint");
    if (!QFileInfo(xmllint).isExecutable())
        GTEST_SKIP() << "xmllint is not installed";
    hm::ProjectItem item = FullItem();
    // A quote, less-than, ampersand, greater-than and apostrophe in names and the md5 must all be
    // escaped for the file to parse.
    item.processedFiles.insert(QString::fromUtf8("q\"<&>'ü.tif"),
                               {FileEntry("r&s.tif", 0, 0, "<>")});
    ASSERT_TRUE(hm::ProjectItem::save(dir(), item));

    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), file()});
    // Waits up to 30 seconds for the check to finish.
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitStatus(), QProcess::NormalExit);
    // With --noout nothing is printed on success, so a non-zero exit code means the file is not
    // well-formed, and the reason is on stderr.
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    hm::ProjectItem read;
    ASSERT_TRUE(hm::ProjectItem::load(dir(), read, nullptr));
    // The special characters come back unchanged.
    ExpectSameItem(item, read);
}

} // namespace
