/*
 * Exercises hm::Project and hm::ProjectItem on temporary folders: the two constructors and their
 * defaults, the scan of an input folder, reading and writing the project file hmproj.xml and
 * settings-only files, and the ordered list of configurations, each read from hmsettings.xml in a
 * subfolder of the project folder. Tests build files with SettingsXml, ProjectXml and the
 * fixture's helpers, then open them through the folder constructor, load() or loadSettings(). They
 * then compare fields, item keys, input names and the error text, which collects one message for
 * each skipped name or configuration. Other tests cap file sizes or put links in place of written
 * files, and check that earlier files and link targets stay unchanged.
 */
#include "hm_api/project/project.h"

#include "hm_api/tests/engine/recordexpect.h"
#include "zvcore/tests/core/coretest.h" // readable Qt strings in failure messages

#include "testsupport/filesizelimit.h"
#include "testsupport/markingtranslator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Inputs = QList<hm::Project::InputImage>;

std::string S(const QString& s) { return s.toStdString(); }

// Creates the parent folders first, so paths such as broken/hmsettings.xml need no mkpath of their
// own; the fatal assertions end only this helper, and the calling test runs on.
void Write(const QString& path, const QByteArray& bytes)
{
    ASSERT_TRUE(QFileInfo(path).dir().mkpath(QStringLiteral(".")));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << S(path);
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened is reported and yields empty bytes, which then fail the caller's
// comparison.
QByteArray Read(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << S(path);
    return f.readAll();
}

// Collects the names in order and expects each second member, the checksum, to be empty, as it is
// for scanned files and for names listed with an empty md5sum; the one test with a listed checksum
// compares the whole list instead.
QStringList Names(const Inputs& inputs)
{
    QStringList out;
    for (const auto& input : inputs) {
        out << input.first;
        EXPECT_TRUE(input.second.isEmpty()) << S(input.first);
    }
    return out;
}

// Keys in stored order, which follows the outputs list or the order of addNewItem calls.
QStringList Keys(const hm::Project& p)
{
    QStringList out;
    for (const auto& item : p.items())
        out << item.first;
    return out;
}

// A configuration file whose entropy type tells which file was read.
QByteArray SettingsXml(int entType)
{
    return QStringLiteral("<hm_settings>\n"
                          " <preprocessing>\n"
                          "  <imageType value=\"0\" colorBitDepth=\"8\" inputDataType=\"2\"/>\n"
                          "  <crop value=\"0\"/>\n"
                          "  <removeZeroBin value=\"0\"/>\n"
                          " </preprocessing>\n"
                          " <calcParams>\n"
                          "  <entType value=\"%1\"/>\n"
                          "  <formula value=\"0\" logbase=\"2\"/>\n"
                          " </calcParams>\n"
                          " <calcSettings>\n"
                          "  <calcType value=\"0\"/>\n"
                          "  <probType value=\"0\"/>\n"
                          " </calcSettings>\n"
                          " <postprocessing>\n"
                          "  <outputNormalization value=\"0\"/>\n"
                          " </postprocessing>\n"
                          "</hm_settings>\n")
        .arg(entType)
        .toUtf8();
}

// A project file: the version attribute (none when null), then the given body.
QByteArray ProjectXml(const char* version, const QString& body)
{
    // A null version leaves the attribute out, which the version tests tell apart from an empty
    // one.
    const QString open =
        version ? QStringLiteral("<hm_project version=\"%1\">\n").arg(QString::fromUtf8(version))
                : QStringLiteral("<hm_project>\n");
    return (open + body + QStringLiteral("</hm_project>\n")).toUtf8();
}

// Both blocks that a project file must carry; colour depth 12, data type 4, removeZeroBin 1 and
// normalization 1 differ from a fresh Preprocessing and postprocessing, so a test can tell values
// read from the file from defaults.
const QString kBlocks = QStringLiteral(" <preprocessing>\n"
                                       "  <imageType value=\"0\" colorBitDepth=\"12\" "
                                       "inputDataType=\"4\"/>\n"
                                       "  <crop value=\"0\"/>\n"
                                       "  <removeZeroBin value=\"1\"/>\n"
                                       " </preprocessing>\n"
                                       " <postprocessing>\n"
                                       "  <outputNormalization value=\"1\"/>\n"
                                       " </postprocessing>\n");

// Settings that differ from both constructors' defaults, and a listed input and output.
const QString kFullBody = kBlocks + QStringLiteral(" <outputFormat value=\"png\"/>\n"
                                                   " <notProcessed value=\"1\"/>\n"
                                                   " <savedItems value=\"2\"/>\n"
                                                   " <calcPIE value=\"0\"/>\n"
                                                   " <calcG1G2Separated value=\"0\"/>\n"
                                                   " <inputDataLocation value=\"0\"/>\n"
                                                   " <inputImages>\n"
                                                   "  <inputFile filename=\"listed.png\" "
                                                   "md5sum=\"abc\"/>\n"
                                                   " </inputImages>\n"
                                                   " <outputs>\n"
                                                   "  <subdir value=\"conf\"/>\n"
                                                   " </outputs>\n");

class ProjectTest : public ::testing::Test
{
protected:
    // Every helper builds its paths inside tmp, so the test stops here if the folder could not be
    // created.
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }

    QString path(const QString& rel) const { return tmp.filePath(rel); }
    void touch(const QString& rel) { Write(path(rel), QByteArray("x")); }
    void writeProject(const QByteArray& xml) { Write(path(QStringLiteral("hmproj.xml")), xml); }
    // Makes rel a configuration folder, which a test then lists in outputs or passes to
    // addNewItem.
    void writeConfig(const QString& rel, int entType)
    {
        Write(path(rel + QStringLiteral("/hmsettings.xml")), SettingsXml(entType));
    }
    QString dir() const { return tmp.path(); }

    QTemporaryDir tmp;
};

TEST_F(ProjectTest, ConstructorsSetTheirDefaults)
{
    const hm::Project blank;
    const hm::Project opened(dir());
    // Both constructors share these values; a folder opened without hmproj.xml keeps them too.
    for (const hm::Project* p : {&blank, &opened}) {
        EXPECT_EQ(p->outputFormat, QStringLiteral("tif"));
        EXPECT_TRUE(p->notProcessed);
        EXPECT_EQ(p->savedItems, 3);
        EXPECT_TRUE(p->exportMatChannelsSeparated);
        EXPECT_TRUE(p->exportMatChannelsBayer);
        EXPECT_FALSE(p->reverseMatRows);
        EXPECT_TRUE(p->calcG1G2Separated);
        EXPECT_EQ(p->inputDataLocation, 0);
        EXPECT_TRUE(p->isEmpty());
        EXPECT_FALSE(p->exists());
        hmtest::ExpectSame(hm::Preprocessing(), p->preprocessing);
        EXPECT_EQ(p->postprocessing.outputNormalization, 0);
    }
    // Among the checked values, the two constructors differ in calcPIE, calcPIED and the folder:
    // an opened project turns the first two on.
    EXPECT_FALSE(blank.calcPIE);
    EXPECT_FALSE(blank.calcPIED);
    EXPECT_TRUE(blank.inputDirname().isEmpty());
    EXPECT_TRUE(opened.calcPIE);
    EXPECT_TRUE(opened.calcPIED);
    // The folder is stored with one trailing slash, added when it is missing and not doubled when
    // present; a trailing backslash stays part of the name, so such a name gains a slash after the
    // backslash.
    EXPECT_EQ(opened.inputDirname(), dir() + QLatin1Char('/'));
    EXPECT_EQ(hm::Project(dir() + QLatin1Char('/')).inputDirname(), dir() + QLatin1Char('/'));
    // A trailing backslash belongs to the folder's name.
    EXPECT_EQ(hm::Project(dir() + QLatin1Char('\\')).inputDirname(), dir() + QStringLiteral("\\/"));
}

// "in\" beside "in" is a folder of its own: its input scan, its project file and the records
// of its configurations lie inside it.
TEST_F(ProjectTest, FolderNameEndingInABackslashIsAFolderOfItsOwn)
{
    // Two sibling folders, in and in\, each hold an image and a configuration named conf with a
    // different entropy type, so each read shows which folder it came from.
    const QString own = path(QStringLiteral("in\\"));
    touch(QStringLiteral("in/plain.png"));
    touch(QStringLiteral("in\\/own.png"));
    writeConfig(QStringLiteral("in/conf"), hm::ePIG_Gray);
    writeConfig(QStringLiteral("in\\/conf"), hm::ePDG_RGB);

    hm::Project p(own);
    EXPECT_EQ(p.inputDirname(), own + QLatin1Char('/'));
    EXPECT_EQ(Names(p.inputImages()), QStringList{"own.png"});
    ASSERT_TRUE(p.addNewItem(QStringLiteral("conf"), hm::ProjectItem()));
    ASSERT_TRUE(p.save());
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("/hmproj.xml")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("in/hmproj.xml"))));

    hm::Project reopened(own);
    ASSERT_EQ(Keys(reopened), QStringList{"conf"});
    // The saved project lists conf, and its record comes from in\/conf, the PDG_RGB one.
    EXPECT_EQ(reopened.items()[0].second.calcParams.entType, hm::ePDG_RGB);

    hm::ProjectItem record;
    record.pixelSizeInMicrons = 4.0;
    // ProjectItem::save writes hmsettings.xml straight into the folder it is given, and existsItem
    // and load find the file only through that same name.
    ASSERT_TRUE(hm::ProjectItem::save(own, record));
    EXPECT_TRUE(QFile::exists(own + QStringLiteral("/hmsettings.xml")));
    EXPECT_TRUE(p.existsItem(own));
    EXPECT_FALSE(p.existsItem(path(QStringLiteral("in"))));
    hm::ProjectItem read;
    ASSERT_TRUE(hm::ProjectItem::load(own, read, nullptr));
    EXPECT_EQ(read.pixelSizeInMicrons, 4.0);
}

TEST_F(ProjectTest, ScanListsSupportedFilesSortedByNameWithoutSeriesFilesFoldersOrHiddenFiles)
{
    // Supported suffixes match regardless of case (X.TIF); PIE.mat and PDGE.mat, other suffixes,
    // hidden files such as ._a.png and the folder sub.tif are left out.
    for (const char* name :
         {"b.png", "a.tif", "X.TIF", "C.jpg", "m.mat", "PIE.mat", "PDGE.mat", "readme", "a.tif.bak",
          "notes.doc", ".hidden.bmp", "._a.png", "sub.tif/in.png"})
        touch(QString::fromUtf8(name));

    const hm::Project p(dir());
    // The order is case-sensitive, capitals before small letters: C, X, a, b, m.
    EXPECT_EQ(Names(p.inputImages()), (QStringList{"C.jpg", "X.TIF", "a.tif", "b.png", "m.mat"}));
    EXPECT_TRUE(p.items().isEmpty());
    EXPECT_TRUE(p.hasInputImage(QStringLiteral("X.TIF")));
    // The lookup by name is exact in case, unlike the suffix match.
    EXPECT_FALSE(p.hasInputImage(QStringLiteral("x.tif")));

    // A filter narrows the files by name; its matches still need a supported suffix.
    const std::vector<std::pair<QString, QStringList>> filters = {
        {QStringLiteral("*.png"), {"b.png"}},
        {QStringLiteral("?.tif"), {"X.TIF", "a.tif"}},
        {QStringLiteral("*.bak"), {}},
        {QStringLiteral("*.mat"), {"m.mat"}},
    };
    // Each filter loads into a fresh project. *.bak finds a.tif.bak, but its suffix is
    // unsupported, so nothing is listed; *.mat still leaves out PIE.mat and PDGE.mat.
    for (const auto& [filter, expected] : filters) {
        hm::Project q;
        // Set beforehand so that the check below shows that a successful load empties the text
        // rather than leaving it alone.
        QString error = QStringLiteral("stale");
        EXPECT_TRUE(q.load(dir(), filter, &error)) << S(filter);
        EXPECT_TRUE(error.isEmpty()) << S(error);
        EXPECT_EQ(Names(q.inputImages()), expected) << S(filter);
    }
}

TEST_F(ProjectTest, ScanRefusesAnotherInputLocation)
{
    touch(QStringLiteral("a.tif"));
    hm::Project p;
    // Only location 0 is supported; any other value fails the load with this message, and nothing
    // is scanned.
    p.inputDataLocation = 1;
    QString error;
    EXPECT_FALSE(p.load(dir(), QString(), &error));
    EXPECT_EQ(error, QStringLiteral("Unsupported location of the input data."));
    EXPECT_TRUE(p.inputImages().isEmpty());
}

TEST_F(ProjectTest, OpeningFailures)
{
    // The same project takes three failed loads in a row: a failed load does not count as loaded,
    // so none of them is refused as a second load.
    hm::Project p;
    QString error;
    const QString missing = path(QStringLiteral("missing"));
    EXPECT_FALSE(p.load(missing, QString(), &error));
    // The message names the folder with the trailing slash that the project adds.
    EXPECT_EQ(error, QStringLiteral("The project directory %1/ does not exist.").arg(missing));

    touch(QStringLiteral("a.tif"));
    // A file cut off inside an element cannot be parsed.
    writeProject("<hm_project version=\"2.2\"><preprocessing>");
    EXPECT_FALSE(p.load(dir(), QString(), &error));
    EXPECT_EQ(error, QStringLiteral("Cannot parse the project file %1/hmproj.xml.").arg(dir()));

    // Renaming both tags gives a well-formed file whose root is wrong.
    writeProject(ProjectXml("2.2", kFullBody).replace("hm_project", "hm_other"));
    EXPECT_FALSE(p.load(dir(), QString(), &error));
    EXPECT_EQ(error, QStringLiteral("Invalid project file. Missing 'hm_project' element."));
    EXPECT_TRUE(p.inputImages().isEmpty());
}

TEST_F(ProjectTest, ASecondLoadIsRefusedUntilTheFolderIsGivenAgain)
{
    touch(QStringLiteral("a.tif"));
    hm::Project p(dir());
    ASSERT_EQ(Names(p.inputImages()), QStringList{"a.tif"});
    touch(QStringLiteral("b.tif"));

    QString error;
    // The overload without a folder reloads nothing once a folder has been loaded, and the earlier
    // list stays.
    EXPECT_FALSE(p.load(QString(), &error));
    EXPECT_EQ(error, QStringLiteral("Cannot load already loaded project."));
    EXPECT_EQ(Names(p.inputImages()), QStringList{"a.tif"});

    // Giving the folder again rescans it and picks up b.tif.
    EXPECT_TRUE(p.load(dir(), QString(), &error));
    EXPECT_EQ(Names(p.inputImages()), (QStringList{"a.tif", "b.tif"}));
}

TEST_F(ProjectTest, TextsTranslatedInTheirContext)
{
    writeConfig(QStringLiteral("conf"), hm::ePIG_RGB);
    writeProject(ProjectXml("2.2", kBlocks + QStringLiteral(" <inputDataLocation value=\"0\"/>\n"
                                                            " <inputImages>\n"
                                                            "  <inputFile filename=\"../x.tif\"/>\n"
                                                            " </inputImages>\n"
                                                            " <outputs>\n"
                                                            "  <subdir value=\"..\"/>\n"
                                                            "  <subdir value=\"missing\"/>\n"
                                                            "  <subdir value=\"conf\"/>\n"
                                                            " </outputs>\n")));
    // As the expectations show, each text translated in the hm::Project context comes back wrapped
    // in angle brackets, while the missing-file message, produced while reading a configuration,
    // stays plain.
    quiltest::MarkingTranslator translator("hm::Project");
    // The translator is installed only around these loads and removed before the checks, so no
    // other test sees marked text.
    QCoreApplication::installTranslator(&translator);
    hm::Project p;
    QString names;
    // Only the collected text is checked, not whether the load succeeded.
    p.load(dir(), QString(), &names);
    QString again;
    p.load(QString(), &again);
    QString version;
    Write(path(QStringLiteral("v.quil")), ProjectXml("0.5", QString()));
    // A settings file of the unsupported version 0.5 gives the third message.
    p.loadSettings(path(QStringLiteral("v.quil")), &version);
    QCoreApplication::removeTranslator(&translator);

    // The configuration file's own text keeps its context.
    EXPECT_EQ(names, QStringLiteral("<Invalid input file name '../x.tif' skipped.>"
                                    "<Invalid output folder name '..' skipped.>"
                                    "File '%1/missing/hmsettings.xml' does not exist.")
                         .arg(dir()));
    EXPECT_EQ(again, QStringLiteral("<Cannot load already loaded project.>"));
    EXPECT_EQ(version, QStringLiteral("<The project file version of 0.5 is not supported.>"));
}

TEST_F(ProjectTest, VersionsDecideHowTheFileIsRead)
{
    touch(QStringLiteral("scanned.tif"));
    writeConfig(QStringLiteral("conf"), hm::ePDG_Gray);

    struct Case {
        const char* version; // null: no attribute
        bool readInFull;
    };
    // Only 3.1 and 0.5 are refused; every other case, including no attribute, an empty or
    // non-numeric value, 4.2.1 and x.5, is read in full, and 1.0 is handled after the loop.
    const Case cases[] = {{"2.2", true}, {"2.0", true},  {"2.7", true},   {"3.0", true},
                          {"1.5", true}, {"abc", true},  {nullptr, true}, {"", true},
                          {"2.x", true}, {"3.1", false}, {"0.5", false},  {"4.2.1", true},
                          {"x.5", true}};
    for (const Case& c : cases) {
        const QString label = c.version ? QString::fromUtf8(c.version) : QStringLiteral("(none)");
        writeProject(ProjectXml(c.version, kFullBody));
        hm::Project p;
        QString error;
        EXPECT_EQ(p.load(dir(), QString(), &error), c.readInFull) << S(label);
        if (c.readInFull) {
            EXPECT_TRUE(error.isEmpty()) << S(error);
            EXPECT_EQ(p.outputFormat, QStringLiteral("png")) << S(label);
            // A full read takes the listed input with its checksum instead of scanning, so
            // scanned.tif is absent.
            EXPECT_EQ(p.inputImages(), (Inputs{{"listed.png", "abc"}})) << S(label);
            EXPECT_EQ(Keys(p), QStringList{"conf"}) << S(label);
        } else {
            EXPECT_EQ(
                error,
                QStringLiteral("The project file version of %1 is not supported.").arg(label));
            EXPECT_TRUE(p.isEmpty());
        }
    }

    // The oldest version: the folder is scanned and nothing else is taken from the file.
    writeProject(ProjectXml("1.0", kFullBody));
    // The result equals the defaults of a freshly opened folder: colour depth 8 rather than the 12
    // from kBlocks, and no listed input or configuration.
    const hm::Project old(dir());
    EXPECT_EQ(Names(old.inputImages()), QStringList{"scanned.tif"});
    EXPECT_TRUE(old.items().isEmpty());
    EXPECT_EQ(old.outputFormat, QStringLiteral("tif"));
    EXPECT_TRUE(old.calcPIE);
    EXPECT_TRUE(old.calcG1G2Separated);
    EXPECT_EQ(old.savedItems, 3);
    EXPECT_EQ(old.preprocessing.colorBitDepth, 8);
}

TEST_F(ProjectTest, AbsentSettingsTakeTheirFileDefaults)
{
    writeProject(
        ProjectXml("2.2", kBlocks + QStringLiteral(" <savedItems/>\n"
                                                   " <inputDataLocation value=\"0\"/>\n")));
    // Fields are preset to values that are neither the constructors' defaults nor the file's, so
    // each check below shows that the read set the field.
    hm::Project p;
    p.outputFormat = QStringLiteral("bmp");
    p.savedItems = 1;
    p.exportMatChannelsSeparated = p.exportMatChannelsBayer = false;
    p.calcG1G2Separated = false;
    QString error;
    ASSERT_TRUE(p.load(dir(), QString(), &error)) << S(error);
    EXPECT_EQ(p.outputFormat, QStringLiteral("tif"));
    // An absent notProcessed reads as false, although both constructors default it to true.
    EXPECT_FALSE(p.notProcessed);
    // A savedItems element without a value reads as 3, whereas an empty value fails the read in
    // the next test.
    EXPECT_EQ(p.savedItems, 3);
    EXPECT_TRUE(p.exportMatChannelsSeparated);
    EXPECT_TRUE(p.exportMatChannelsBayer);
    EXPECT_TRUE(p.calcPIE);
    EXPECT_TRUE(p.calcPIED);
    EXPECT_TRUE(p.calcG1G2Separated);
    EXPECT_EQ(p.preprocessing.colorBitDepth, 12);
    EXPECT_TRUE(p.preprocessing.removeZeroBin);
    EXPECT_EQ(p.postprocessing.outputNormalization, 1);
    EXPECT_TRUE(p.isEmpty());
}

TEST_F(ProjectTest, MissingOrBadElementsFailTheRead)
{
    const QString formatWithoutValue = QStringLiteral(" <outputFormat/>\n");
    const QString location = QStringLiteral(" <inputDataLocation value=\"0\"/>\n");
    // Each body lacks or spoils one element and yields one message with a trailing space; the
    // first case shows that preprocessing is checked before inputDataLocation, which every other
    // case supplies or spoils.
    const std::vector<std::pair<QString, QString>> cases = {
        {location, QStringLiteral("Missing element preprocessing. ")},
        {kBlocks, QStringLiteral("Missing element inputDataLocation. ")},
        {kBlocks + QStringLiteral(" <inputDataLocation/>\n"),
         QStringLiteral("Invalid attribute value of element inputDataLocation. ")},
        {kBlocks + QStringLiteral(" <notProcessed value=\"yes\"/>\n") + location,
         QStringLiteral("Invalid attribute value of element notProcessed. ")},
        {kBlocks + QStringLiteral(" <savedItems value=\"\"/>\n") + location,
         QStringLiteral("Invalid attribute value of element savedItems. ")},
        {QString(kBlocks).replace(QStringLiteral("colorBitDepth=\"12\" "), QString()) + location,
         QStringLiteral("Invalid attribute colorBitDepth of element imageType. ")},
        {QString(kBlocks).remove(
             QRegularExpression(" <postprocessing>.*</postprocessing>\n",
                                QRegularExpression::DotMatchesEverythingOption)) +
             location,
         QStringLiteral("Missing element postprocessing. ")},
    };
    for (const auto& [body, message] : cases) {
        writeProject(ProjectXml("2.2", body));
        hm::Project p;
        QString error;
        EXPECT_FALSE(p.load(dir(), QString(), &error)) << S(body);
        EXPECT_EQ(error, message) << S(body);
    }

    // An output format element without its value gives an empty format.
    writeProject(ProjectXml("2.2", kBlocks + formatWithoutValue + location));
    hm::Project p;
    ASSERT_TRUE(p.load(dir(), QString(), nullptr));
    EXPECT_TRUE(p.outputFormat.isEmpty());
}

TEST_F(ProjectTest, ConfigurationsWithoutTheirFileAreLeftOut)
{
    writeConfig(QStringLiteral("first"), hm::ePIG_Gray);
    writeConfig(QStringLiteral("third"), hm::ePDG_RGB);
    Write(path(QStringLiteral("broken/hmsettings.xml")), "<hm_settings>");
    writeProject(ProjectXml("2.2", kBlocks + QStringLiteral(" <inputDataLocation value=\"0\"/>\n"
                                                            " <outputs>\n"
                                                            "  <subdir value=\"first\"/>\n"
                                                            "  <subdir value=\"missing\"/>\n"
                                                            "  <subdir value=\"broken\"/>\n"
                                                            "  <subdir value=\"third\"/>\n"
                                                            " </outputs>\n")));
    // Broken and missing configurations are left out while the load still succeeds, and the kept
    // items keep their order from the outputs list.
    hm::Project p;
    QString error;
    EXPECT_TRUE(p.load(dir(), QString(), &error));
    EXPECT_EQ(Keys(p), (QStringList{"first", "third"}));
    EXPECT_EQ(p.item(QStringLiteral("first"))->calcParams.entType, hm::ePIG_Gray);
    EXPECT_EQ(p.item(QStringLiteral("third"))->calcParams.entType, hm::ePDG_RGB);
    // Messages are appended in the order of the outputs list, with no separator between them.
    EXPECT_EQ(error, QStringLiteral("File '%1/missing/hmsettings.xml' does not exist."
                                    "Cannot parse the settings file %1/broken/hmsettings.xml.")
                         .arg(dir()));
}

// Names from the project file are joined to the project folder; only plain names of the
// expected kind are taken, so a crafted file reads nothing outside the folder.
TEST(ProjectNames, OnlyPlainNamesFromTheFileAreTaken)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString proj = root.filePath(QStringLiteral("proj"));
    // Each bad name would reach a real configuration file if it were joined to the folder.
    Write(root.filePath(QStringLiteral("outside/hmsettings.xml")), SettingsXml(hm::ePIG_Gray));
    // This file would be reached by joining .. to the project folder.
    Write(root.filePath(QStringLiteral("hmsettings.xml")), SettingsXml(hm::ePIG_Gray));
    // This file would be reached if /abs/path were appended to the project folder's path.
    Write(proj + QStringLiteral("/abs/path/hmsettings.xml"), SettingsXml(hm::ePIG_Gray));
    Write(proj + QStringLiteral("/a/b/hmsettings.xml"), SettingsXml(hm::ePIG_Gray));
    // This file would be reached through . or an empty name.
    Write(proj + QStringLiteral("/hmsettings.xml"), SettingsXml(hm::ePIG_Gray));
    Write(proj + QStringLiteral("/good/hmsettings.xml"), SettingsXml(hm::ePDG_Gray));

    const QString outside = root.filePath(QStringLiteral("outside"));
    const QStringList badDirs = {QStringLiteral("../outside"),
                                 QStringLiteral("/abs/path"),
                                 QStringLiteral("a/b"),
                                 QStringLiteral(".."),
                                 QStringLiteral("."),
                                 outside,
                                 QString()};
    // notes and doc.pdf are plain names but lack a supported suffix, so an input name needs both;
    // an empty name is refused too.
    const QStringList badFiles = {QStringLiteral("../outside.tif"),
                                  QStringLiteral("/abs/x.tif"),
                                  QStringLiteral("a/b.tif"),
                                  QStringLiteral("a\\b.tif"),
                                  QStringLiteral("notes"),
                                  QStringLiteral("doc.pdf"),
                                  QString()};
    // Every bad input name comes before ok.TIF and every bad folder name before good, so the
    // expected text lists all the file messages first, each in file order.
    QString body = kBlocks + QStringLiteral(" <inputDataLocation value=\"0\"/>\n <inputImages>\n");
    QString expected;
    for (const QString& name : badFiles) {
        body += QStringLiteral("  <inputFile filename=\"%1\" md5sum=\"\"/>\n").arg(name);
        expected += QStringLiteral("Invalid input file name '%1' skipped.").arg(name);
    }
    body += QStringLiteral("  <inputFile filename=\"ok.TIF\" md5sum=\"\"/>\n"
                           " </inputImages>\n <outputs>\n");
    for (const QString& name : badDirs) {
        body += QStringLiteral("  <subdir value=\"%1\"/>\n").arg(name);
        expected += QStringLiteral("Invalid output folder name '%1' skipped.").arg(name);
    }
    body += QStringLiteral("  <subdir value=\"good\"/>\n </outputs>\n");
    Write(proj + QStringLiteral("/hmproj.xml"), ProjectXml("2.2", body));

    hm::Project p;
    QString error;
    // The load succeeds although every bad name was skipped.
    EXPECT_TRUE(p.load(proj, QString(), &error));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(Names(p.inputImages()), QStringList{"ok.TIF"});
    EXPECT_EQ(Keys(p), QStringList{"good"});
    // The one configuration read is the PDG_Gray file in good, none of the PIG_Gray decoys.
    EXPECT_EQ(p.items().value(0).second.calcParams.entType, hm::ePDG_Gray);
}

TEST_F(ProjectTest, SavedProjectReadsBackWithItsOwnLists)
{
    for (const char* name : {"b.tif", "a.png"})
        touch(QString::fromUtf8(name));
    writeConfig(QStringLiteral("second"), hm::ePIG_Gray);
    writeConfig(QStringLiteral("first"), hm::ePDG_Gray);

    hm::Project p(dir());
    p.preprocessing.imageType = hm::eImageBayerRaw;
    p.preprocessing.bayerGrid = zv::eGBRG;
    p.preprocessing.crop = true;
    p.preprocessing.cropLeft = 3;
    p.postprocessing.outputNormalization = 1;
    p.outputFormat = QStringLiteral("jpg");
    p.notProcessed = false;
    p.savedItems = 2;
    p.exportMatChannelsSeparated = false;
    p.exportMatChannelsBayer = false;
    p.calcPIE = false;
    p.calcPIED = false;
    p.calcG1G2Separated = false;
    // second is added before first, and the reread keeps that order rather than sorting it.
    ASSERT_TRUE(p.addNewItem(QStringLiteral("second"), hm::ProjectItem()));
    ASSERT_TRUE(p.addNewItem(QStringLiteral("first"), hm::ProjectItem()));
    ASSERT_TRUE(p.save());
    EXPECT_TRUE(p.exists());

    // The stored list counts, not the folder.
    touch(QStringLiteral("c.tif"));
    // Opening a folder whose project file exists reads its stored lists, so c.tif, created after
    // the save, is not listed.
    const hm::Project q(dir());
    EXPECT_EQ(Names(q.inputImages()), (QStringList{"a.png", "b.tif"}));
    EXPECT_EQ(Keys(q), (QStringList{"second", "first"}));
    hmtest::ExpectSame(p.preprocessing, q.preprocessing);
    EXPECT_EQ(q.postprocessing.outputNormalization, 1);
    EXPECT_EQ(q.outputFormat, QStringLiteral("jpg"));
    EXPECT_FALSE(q.notProcessed);
    EXPECT_EQ(q.savedItems, 2);
    EXPECT_FALSE(q.exportMatChannelsSeparated);
    EXPECT_FALSE(q.exportMatChannelsBayer);
    EXPECT_FALSE(q.calcPIE);
    EXPECT_FALSE(q.calcPIED);
    EXPECT_FALSE(q.calcG1G2Separated);
}

// Attributes of every start tag in name order: their serialised order carries no meaning.
QString SortedAttributes(const QString& text)
{
    // Captures a start tag's name, its run of attributes and an optional self-closing slash; each
    // attribute match keeps its leading space, so sorting and joining rebuild the spacing. For
    // example, imageType with value="0" colorBitDepth="8" comes out as colorBitDepth="8"
    // value="0". End tags, text and tags whose attributes are spaced otherwise are not matched and
    // pass through unchanged.
    static const QRegularExpression tag(
        QStringLiteral("<([A-Za-z0-9_]+)((?: [A-Za-z0-9_]+=\"[^\"]*\")*)(/?)>"));
    static const QRegularExpression attr(QStringLiteral(" [A-Za-z0-9_]+=\"[^\"]*\""));
    QString out;
    int last = 0;
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QStringList attrs;
        for (auto a = attr.globalMatch(m.captured(2)); a.hasNext();)
            attrs << a.next().captured(0);
        attrs.sort();
        // The text between matched tags is copied as it stands.
        out += text.mid(last, m.capturedStart() - last);
        out += QLatin1Char('<') + m.captured(1) + attrs.join(QString()) + m.captured(3) +
               QLatin1Char('>');
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

TEST_F(ProjectTest, ProjectFileText)
{
    // A name with a non-ASCII letter checks how the file is encoded.
    touch(QStringLiteral("Bild_\u00e4.tif"));
    hm::Project p(dir());
    // Changed so that one saved value differs from the opened project's default.
    p.calcG1G2Separated = false;
    // The item is listed in outputs although no configuration file exists for it.
    p.addNewItem(QStringLiteral("PIG_RGB-Whole-(1.0000)"), hm::ProjectItem());
    ASSERT_TRUE(p.save());

    const QString file = path(QStringLiteral("hmproj.xml"));
    const QByteArray bytes = Read(file);
    const QString expected = QStringLiteral(
        "<hm_project version=\"2.2\">\n"
        " <preprocessing>\n"
        "  <imageType colorBitDepth=\"8\" inputDataType=\"0\" scaledColorBitDepth=\"0\" "
        "value=\"0\"/>\n"
        "  <crop value=\"0\"/>\n"
        "  <removeZeroBin value=\"0\"/>\n"
        " </preprocessing>\n"
        " <postprocessing>\n"
        "  <outputNormalization value=\"0\"/>\n"
        " </postprocessing>\n"
        " <outputFormat value=\"tif\"/>\n"
        " <notProcessed value=\"1\"/>\n"
        " <savedItems value=\"3\"/>\n"
        " <exportMatChannelsSeparated value=\"1\"/>\n"
        " <exportMatChannelsBayer value=\"1\"/>\n"
        " <calcPIE value=\"1\"/>\n"
        " <calcPIED value=\"1\"/>\n"
        " <calcG1G2Separated value=\"0\"/>\n"
        " <inputDataLocation value=\"0\"/>\n"
        " <inputImages>\n"
        "  <inputFile filename=\"Bild_\u00e4.tif\" md5sum=\"\"/>\n"
        " </inputImages>\n"
        " <outputs>\n"
        "  <subdir value=\"PIG_RGB-Whole-(1.0000)\"/>\n"
        " </outputs>\n"
        "</hm_project>\n");
    EXPECT_EQ(S(SortedAttributes(QString::fromUtf8(bytes))), S(expected));
    // Checks the raw bytes for the UTF-8 form of the name, whatever the locale.
    EXPECT_TRUE(bytes.contains("Bild_\xc3\xa4.tif")); // UTF-8 whatever the locale

    const QString xmllint = QStringLiteral("/usr/bin/xmllint");
    // The well-formedness check with xmllint is optional; the text checks above have already run
    // by then.
    if (!QFileInfo(xmllint).isExecutable())
        GTEST_SKIP() << "xmllint is not installed";
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), file});
    ASSERT_TRUE(lint.waitForFinished(30000));
    EXPECT_EQ(lint.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
}

TEST_F(ProjectTest, SettingsFormCarriesOnlyTheSettings)
{
    touch(QStringLiteral("a.tif"));
    writeConfig(QStringLiteral("conf"), hm::ePIG_RGB);
    hm::Project source(dir());
    source.addNewItem(QStringLiteral("conf"), hm::ProjectItem());
    source.outputFormat = QStringLiteral("bmp");
    source.savedItems = 1;
    source.calcPIED = false;
    source.preprocessing.colorBitDepth = 14;
    const QString settings = path(QStringLiteral("elsewhere/my.quil"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(source.saveSettings(settings));

    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(Read(settings)));
    QStringList tags;
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement())
        tags << e.tagName();
    EXPECT_EQ(doc.documentElement().tagName(), QStringLiteral("hm_project"));
    EXPECT_EQ(doc.documentElement().attribute(QStringLiteral("version")), QStringLiteral("2.2"));
    // Exactly these top-level elements, in this order: a settings file carries no
    // inputDataLocation, inputImages or outputs.
    EXPECT_EQ(tags,
              (QStringList{"preprocessing", "postprocessing", "outputFormat", "notProcessed",
                           "savedItems", "exportMatChannelsSeparated", "exportMatChannelsBayer",
                           "calcPIE", "calcPIED", "calcG1G2Separated"}));

    // Into a project on another folder: its folder and lists stay.
    QTemporaryDir other;
    Write(other.filePath(QStringLiteral("z.png")), "x");
    Write(other.filePath(QStringLiteral("oc/hmsettings.xml")), SettingsXml(hm::ePDG_RGB));
    hm::Project target(other.path());
    target.addNewItem(QStringLiteral("oc"), hm::ProjectItem());
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(target.loadSettings(settings, &error));
    EXPECT_TRUE(error.isEmpty());
    // Loading settings into a project on another folder changes only its settings; its folder,
    // scanned input and item stay.
    EXPECT_EQ(target.inputDirname(), other.path() + QLatin1Char('/'));
    EXPECT_EQ(Names(target.inputImages()), QStringList{"z.png"});
    EXPECT_EQ(Keys(target), QStringList{"oc"});
    EXPECT_EQ(target.outputFormat, QStringLiteral("bmp"));
    EXPECT_EQ(target.savedItems, 1);
    EXPECT_FALSE(target.calcPIED);
    EXPECT_EQ(target.preprocessing.colorBitDepth, 14);

    // A full project file serves as well: only its settings are taken.
    ASSERT_TRUE(source.save());
    hm::Project blank;
    // A full project file also serves: blank stays without inputs, items or folder, yet calcPIE
    // comes back true from the file, although blank starts with it false.
    ASSERT_TRUE(blank.loadSettings(path(QStringLiteral("hmproj.xml")), nullptr));
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_TRUE(blank.inputDirname().isEmpty());
    EXPECT_EQ(blank.outputFormat, QStringLiteral("bmp"));
    EXPECT_TRUE(blank.calcPIE);

    // Unreadable or unparsable files leave the error text alone.
    Write(path(QStringLiteral("bad.quil")), "<hm_project");
    for (const QString& file : {path(QStringLiteral("bad.quil")), path(QStringLiteral("none"))}) {
        error = QStringLiteral("kept");
        EXPECT_FALSE(target.loadSettings(file, &error)) << S(file);
        EXPECT_EQ(error, QStringLiteral("kept"));
    }
    // A readable file of an unsupported version does write its message.
    Write(path(QStringLiteral("new.quil")), ProjectXml("3.1", kBlocks));
    EXPECT_FALSE(target.loadSettings(path(QStringLiteral("new.quil")), &error));
    EXPECT_EQ(error, QStringLiteral("The project file version of 3.1 is not supported."));
}

TEST_F(ProjectTest, SavingNeedsAnExistingFolder)
{
    hm::Project blank;
    // A project without a folder has nowhere to save its file.
    EXPECT_FALSE(blank.save());
    // A settings file is not written into a folder that does not exist.
    EXPECT_FALSE(blank.saveSettings(path(QStringLiteral("no/such/folder/s.quil"))));

    const QString sub = path(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(sub));
    hm::Project p(sub);
    ASSERT_TRUE(QDir(sub).removeRecursively());
    QString reason;
    // save does not recreate the folder removed after construction, and the reason names that
    // folder.
    EXPECT_FALSE(p.save(&reason));
    EXPECT_FALSE(QFileInfo::exists(sub));
    EXPECT_TRUE(reason.startsWith(QStringLiteral("The project directory "))) << S(reason);
    EXPECT_TRUE(reason.contains(sub)) << S(reason);
}

QStringList Entries(const QString& dir)
{
    // Includes hidden and system entries, so any temporary file left beside the two files is seen;
    // the order is QDir's default, by name.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

// A write that fails part way (files capped at a few bytes, as on a full disk) keeps the old
// project and settings files as they were, leaves nothing beside them and is no success.
TEST_F(ProjectTest, FailedWritesKeepTheOldFiles)
{
    hm::Project p(dir());
    const QString projectFile = path(QStringLiteral("hmproj.xml"));
    const QString settingsFile = path(QStringLiteral("s.quil"));
    ASSERT_TRUE(p.save());
    ASSERT_TRUE(p.saveSettings(settingsFile));
    const QByteArray project = Read(projectFile);
    const QByteArray settings = Read(settingsFile);
    p.outputFormat = QStringLiteral("png");
    {
        // The 32-byte cap holds only inside this block, and both files written before it are
        // longer, so each new write must stop part way; active() must hold, or the writes below
        // would succeed.
        quiltest::FileSizeLimit limit(32);
        ASSERT_TRUE(limit.active());
        // The reason is the system's own (EFBIG), for the caller to show.
        QString reason;
        EXPECT_FALSE(p.save(&reason));
        EXPECT_EQ(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
        EXPECT_FALSE(p.saveSettings(settingsFile));
    }
    EXPECT_EQ(Read(projectFile), project);
    EXPECT_EQ(Read(settingsFile), settings);
    // Only the two files remain, so no partial or temporary file was left in the folder.
    EXPECT_EQ(Entries(dir()), (QStringList{"hmproj.xml", "s.quil"}));
}

// A link in place of the project file, a settings file or a record file is refused whatever
// it names (a file outside, nothing, a folder, a device); link and target stay as they were.
TEST_F(ProjectTest, LinkInPlaceOfAProjectSettingsOrRecordFileIsRefused)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString target = outside.filePath(QStringLiteral("target.xml"));
    Write(target, "outside");
    hm::Project p(dir());
    const struct {
        QString name;
        std::function<bool()> write;
    } files[] = {
        {"hmproj.xml", [&] { return p.save(); }},
        {"s.quil", [&] { return p.saveSettings(path(QStringLiteral("s.quil"))); }},
        {"hmsettings.xml", [&] { return hm::ProjectItem::save(dir(), hm::ProjectItem()); }},
    };
    // Each file name is tried as a link to an existing outside file, a missing file, a folder and
    // /dev/full; the link is removed before the next target.
    const QStringList targets = {target, outside.filePath(QStringLiteral("missing.xml")),
                                 outside.path(), QStringLiteral("/dev/full")};
    for (const auto& file : files) {
        const QString link = path(file.name);
        for (const QString& to : targets) {
            ASSERT_TRUE(QFile::link(to, link));
            EXPECT_FALSE(file.write()) << S(file.name) << " -> " << S(to);
            // The link itself is still there and still names its target.
            EXPECT_EQ(QFileInfo(link).symLinkTarget(), to);
            ASSERT_TRUE(QFile::remove(link));
        }
    }
    EXPECT_EQ(Read(target), QByteArray("outside"));
    // missing.xml was never created, and target.xml still holds its text.
    EXPECT_EQ(Entries(outside.path()), QStringList{"target.xml"});
}

TEST(ProjectItems, KeysAreExactAndPositionsKept)
{
    hm::Project p;
    hm::ProjectItem a;
    a.pixelSizeInMicrons = 1.0;
    hm::ProjectItem b;
    b.pixelSizeInMicrons = 2.0;
    hm::ProjectItem c;
    c.pixelSizeInMicrons = 3.0;

    // Keys are case-sensitive: a is a new key beside A, while a second A is refused and the first
    // item is kept.
    EXPECT_TRUE(p.addNewItem(QStringLiteral("A"), a));
    EXPECT_TRUE(p.addNewItem(QStringLiteral("B"), b));
    EXPECT_TRUE(p.addNewItem(QStringLiteral("a"), c));
    EXPECT_FALSE(p.addNewItem(QStringLiteral("A"), c));
    EXPECT_EQ(p.item(QStringLiteral("A"))->pixelSizeInMicrons, 1.0);
    EXPECT_FALSE(p.isEmpty());

    // addOrReplaceItem replaces an existing key in place, keeping its position, and appends a new
    // key at the end.
    p.addOrReplaceItem(QStringLiteral("A"), c);
    EXPECT_EQ(Keys(p), (QStringList{"A", "B", "a"}));
    EXPECT_EQ(p.items()[0].second.pixelSizeInMicrons, 3.0);
    p.addOrReplaceItem(QStringLiteral("C"), a);
    EXPECT_EQ(Keys(p), (QStringList{"A", "B", "a", "C"}));

    // Removing a key that differs only in case does nothing.
    p.removeItem(QStringLiteral("b"));
    p.removeItem(QStringLiteral("B"));
    EXPECT_EQ(Keys(p), (QStringList{"A", "a", "C"}));
    EXPECT_FALSE(p.hasItem(QStringLiteral("B")));
    EXPECT_TRUE(p.hasItem(QStringLiteral("C")));
    EXPECT_EQ(p.item(QStringLiteral("B")), nullptr);

    // The pointer edits the stored item.
    p.item(QStringLiteral("C"))->pixelSizeInMicrons = 7.0;
    EXPECT_EQ(p.items()[2].second.pixelSizeInMicrons, 7.0);
}

TEST_F(ProjectTest, ExistsItemLooksForTheConfigurationFile)
{
    writeConfig(QStringLiteral("conf"), hm::ePIG_RGB);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("empty"))));
    const hm::Project p;
    // existsItem looks for hmsettings.xml in the given folder, with or without a trailing slash; a
    // folder without that file, or a missing folder, does not count.
    const QString conf = path(QStringLiteral("conf"));
    EXPECT_TRUE(p.existsItem(conf));
    EXPECT_TRUE(p.existsItem(conf + QLatin1Char('/')));
    EXPECT_FALSE(p.existsItem(path(QStringLiteral("empty"))));
    EXPECT_FALSE(p.existsItem(path(QStringLiteral("none"))));

    // "conf\" is another folder, and "empty\hmsettings.xml" a file beside "empty".
    EXPECT_FALSE(p.existsItem(conf + QLatin1Char('\\')));
    // This file lies in tmp beside the folder empty, under a name ending in \hmsettings.xml;
    // existsItem and load look for the file inside a folder named empty\, which does not exist.
    Write(path(QStringLiteral("empty\\hmsettings.xml")), SettingsXml(hm::ePIG_RGB));
    EXPECT_FALSE(p.existsItem(path(QStringLiteral("empty")) + QLatin1Char('\\')));
    hm::ProjectItem read;
    EXPECT_FALSE(
        hm::ProjectItem::load(path(QStringLiteral("empty")) + QLatin1Char('\\'), read, nullptr));
}

// A project without a folder never finds a project file, also not in the working folder.
TEST_F(ProjectTest, NoFolderNoProjectFile)
{
    const QString saved = QDir::currentPath();
    // The working folder becomes one that holds hmproj.xml, so a blank project that resolved its
    // empty folder against it would find the file.
    ASSERT_TRUE(QDir::setCurrent(dir()));
    touch(QStringLiteral("hmproj.xml"));
    const bool blankExists = hm::Project().exists();
    const bool openedExists = hm::Project(dir()).exists();
    // Both results are taken first, so the working folder is restored before any check runs.
    QDir::setCurrent(saved);
    EXPECT_FALSE(blankExists);
    EXPECT_TRUE(openedExists);
}

} // namespace
