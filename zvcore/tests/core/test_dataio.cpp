/*
 * Tests the metadata side files that the loader and saver bases write and read beside a data file,
 * plus the frame-stamp text and the bases' defaults. Two minimal subclasses supply the
 * format-specific parts: CxMemoryLoader hands out frame 0, with or without metadata of its own,
 * and CxRecordingSaver writes nothing but records each frame number it is asked to save and
 * returns a result the test sets. The SideFiles fixture gives each test a fresh temporary folder,
 * and its helper saves a frame carrying a camera model so that a loader can find that model again.
 * Most tests capture the log and compare its lines exactly, so the error wording is part of what
 * is checked.
 */
#include "coretest.h"
#include "logcapture.h"

#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/datasaver.h"
#include "zvcore/core/data/sidefile_p.h"
#include "zvcore/core/metadata/imagemetadata.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace zvtest {

// Hands out one small frame, with or without metadata of its own.
class CxMemoryLoader : public zv::IxImageDataLoader
{
    Q_OBJECT

public:
    // Q_INVOKABLE makes the default constructor callable through the class's meta-object.
    Q_INVOKABLE CxMemoryLoader() = default;

    // Loading always succeeds; the flag is kept only so that loaded() and unload() agree with it.
    bool load() override { return m_loaded = true; }
    bool loaded() const override { return m_loaded; }
    void unload() override { m_loaded = false; }
    // One frame only, which is why data_low answers frame 0 and nothing else.
    int sequenceSize() override { return 1; }
    QString inputFile() const override { return m_input; }
    void setInputFile(const QString& path) override { m_input = path; }
    // One single-image format, matching the .tst input names the tests use.
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        return {zv::CxDataFormat("Test image (*.tst)", zv::CxDataFormat::eSingleImage)};
    }
    double loadedFps() override { return 0; }

    // Public so that each test picks whether the frame brings its own metadata; that choice
    // decides whether a side file is imported when the flag is off.
    bool withMetadata = false;

protected:
    // Returns a new frame that the caller owns (the tests wrap it in a unique_ptr); any frame but
    // 0 gives nullptr, which the data(1) check relies on.
    zv::IxData* data_low(int frame) override
    {
        if (frame != 0)
            return nullptr;
        auto* d = new zv::CxImageData;
        d->setFrameNo(frame);
        if (withMetadata) {
            // This model is what the tests compare against to tell the frame's own metadata from a
            // side file's.
            auto* item = new zv::CxCommonImageMetadata;
            item->cameraModel = "from the data";
            d->metadata().addMetadata(item);
        }
        return d;
    }

private:
    bool m_loaded = false;
    QString m_input;
};

// Records what it is asked to write; its formats and result are set by the test.
class CxRecordingSaver : public zv::IxImageDataSaver
{
    Q_OBJECT

public:
    Q_INVOKABLE CxRecordingSaver() = default;

    // Returned as the test set it, so isSequenceSaver can be checked against each list.
    QList<zv::CxDataFormat> supportedDataFormats() const override { return formats; }
    void setOutputFile(const QString& path) override { m_output = path; }
    QString outputFile() const override { return m_output; }

    QList<zv::CxDataFormat> formats;
    // The result of save_low; false makes the base save fail and, as the DataSaver test shows, no
    // side file is then written.
    bool accept = true;
    // Frame numbers in call order; shows that save_low ran even when the side file fails
    // afterwards.
    QList<int> saved;

protected:
    bool save_low(const zv::IxData*, int frameNo) override
    {
        saved.append(frameNo);
        return accept;
    }

private:
    QString m_output;
};

} // namespace zvtest

namespace {

using zvtest::CxMemoryLoader;
using zvtest::CxRecordingSaver;
using zvtest::ErrorLine;

// Looks the common item up by class name; gives an empty string when there is none, so a frame
// without metadata never matches an expected model.
QString CameraModel(const zv::IxData& d)
{
    const auto* item = qobject_cast<const zv::CxCommonImageMetadata*>(
        d.metadata().findMetadataByClassName("zv::CxCommonImageMetadata"));
    return item ? item->cameraModel : QString();
}

// An unreadable file yields an empty array, so the later content checks fail instead of the test
// crashing.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ASSERT_TRUE in a void helper only returns from the helper, not from the calling test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A frame whose metadata holds one common item with the given camera model.
std::unique_ptr<zv::CxImageData> FrameWithCamera(const QString& model)
{
    auto frame = std::make_unique<zv::CxImageData>();
    auto* item = new zv::CxCommonImageMetadata;
    item->cameraModel = model;
    // A non-ASCII author lets the saver test check the UTF-8 bytes and the round trip through the
    // loader.
    item->author = QString::fromUtf8("Zoë Ångström");
    frame->metadata().addMetadata(item);
    return frame;
}

class SideFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before every test, since the side files name their items by this metadata class.
        zvtest::RegisterCommonMetadataOnce();
        ASSERT_TRUE(m_dir.isValid());
        // The folder and everything written into it go away when m_dir is destroyed at the end of
        // the test.
        root = m_dir.path();
    }

    // Saves a frame with that camera model beside output, side file in subdir.
    bool SaveWithSideFile(const QString& output, const QString& subdir, const QString& model)
    {
        // The separated-file flag must be set, or the saver writes no side file; the result is
        // false when either the data or the side file fails.
        CxRecordingSaver saver;
        saver.setOutputFile(output);
        saver.setMetadataSubdir(subdir);
        saver.setSaveMetadataToSeparatedFile(true);
        return saver.save(FrameWithCamera(model).get(), 0);
    }

    QString root;

private:
    QTemporaryDir m_dir;
};

TEST(FrameStampText, HoursMinutesSecondsAndMilliseconds)
{
    // Stamps are in nanoseconds. 3725500 ms is 3725.5 s, which gives 1 h 2 min 5.5 s,
    // "01:02:05.500"; 360000000 ms is 100 h, so the hours field takes three digits; 999999 ns
    // truncates to ".000".
    constexpr std::uint64_t kMs = 1000000u;
    const struct {
        std::uint64_t ns;
        const char* text;
    } cases[] = {
        {0, "00:00:00.000"},
        {250 * kMs, "00:00:00.250"},
        {999999, "00:00:00.000"}, // below a millisecond
        {3725500 * kMs, "01:02:05.500"},
        {360000000 * kMs, "100:00:00.000"}, // hours widen past 99
    };
    for (const auto& c : cases)
        EXPECT_EQ(zv::FrameStampText(c.ns), QLatin1String(c.text)) << c.ns;
}

} // namespace

// The side file goes into the data file's folder plus the subfolder, named after the base name up
// to its first dot ("img.part2.tif" gives "img.metadata"); a bare name gets "./", a trailing slash
// on the subfolder is not doubled, and a backslash stays part of a folder name.
TEST(SideFilePath, FolderSubFolderAndBaseName)
{
    struct Case {
        QString dataFile;
        QString subdir;
        QString dir;
        QString path;
    };
    const Case cases[] = {
        {"C:/out/img.part2.tif", "meta", "C:/out/meta/", "C:/out/meta/img.metadata"},
        {"D:/r/a.tif", "", "D:/r/", "D:/r/a.metadata"},
        {"a.tif", "", "./", "./a.metadata"},
        {"/data/run/x.tif", "meta/", "/data/run/meta/", "/data/run/meta/x.metadata"},
        {"/x.tif", "", "/", "/x.metadata"},
        {"/data/noext", "m", "/data/m/", "/data/m/noext.metadata"},
        {"/data/run\\/x.tif", "m", "/data/run\\/m/", "/data/run\\/m/x.metadata"},
    };
    for (const Case& c : cases) {
        zv::SxSideFile side;
        ASSERT_TRUE(zv::MetadataSideFile(c.dataFile, c.subdir, side)) << c.dataFile.toStdString();
        EXPECT_EQ(side.dir, c.dir);
        EXPECT_EQ(side.path, c.path);
    }
}

TEST(SideFilePath, SubFolderMustBeOnePlainName)
{
    // A backslash, also a trailing one, is part of the name and no separator.
    for (const QString subdir :
         {"..", "../", "../up", "a/b", "/abs", ".", "./", "..\\", "a\\b", "meta\\"}) {
        // A fresh capture in each pass, so each refused name must log exactly one error of its
        // own.
        quiltest::LogCapture log;
        zv::SxSideFile side;
        EXPECT_FALSE(zv::MetadataSideFile("/data/x.tif", subdir, side)) << subdir.toStdString();
        EXPECT_EQ(log.lines(),
                  QStringList{ErrorLine(
                      QStringLiteral("Invalid metadata sub-directory '%1'.").arg(subdir))});
    }
}

TEST_F(SideFiles, SaverWritesTheListAsUtf8IntoANewSubFolder)
{
    const QString output = root + "/out/img.part2.tif";
    quiltest::LogCapture log;
    // Neither "out" nor "out/meta" exists beforehand, so the save must create both folders.
    ASSERT_TRUE(SaveWithSideFile(output, "meta", "Q-1"));
    EXPECT_TRUE(log.lines().isEmpty());

    const QByteArray bytes = ReadFile(root + "/out/meta/img.metadata");
    // The layout is fixed: two-space indents, an empty element for an unset field, and the
    // manufacturer before the model.
    EXPECT_TRUE(bytes.startsWith("<zv_metadata_list>\n"
                                 "  <zv_metadata class=\"zv::CxCommonImageMetadata\">\n"
                                 "    <camera_manufacturer></camera_manufacturer>\n"
                                 "    <camera_model>Q-1</camera_model>\n"))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<author>Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m</author>\n"));
    EXPECT_TRUE(bytes.endsWith("  </zv_metadata>\n</zv_metadata_list>\n"));
    EXPECT_FALSE(bytes.contains('\r'));

    // The loader of the same file finds it and takes its metadata.
    CxMemoryLoader loader;
    loader.withMetadata = true;
    loader.setInputFile(output);
    // "meta/" on loading and "meta" on saving must name the same folder.
    loader.setMetadataSubdir("meta/");
    loader.setLoadMetadataFromSeparatedFile(true);
    std::unique_ptr<zv::IxData> d(loader.data(0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(CameraModel(*d), "Q-1");
    // One item only: the side file's list replaced the frame's own item rather than being appended
    // to it.
    const auto* item = qobject_cast<const zv::CxCommonImageMetadata*>(d->metadata().metadata()[0]);
    EXPECT_EQ(item->author, QString::fromUtf8("Zoë Ångström"));
    EXPECT_EQ(d->metadata().metadata().size(), 1);
}

TEST_F(SideFiles, RelativeOutputWritesIntoTheWorkingFolder)
{
    // The working folder is restored before anything is asserted, so a failed save cannot leave
    // the process inside a folder that is about to be removed.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root));
    const bool saved = SaveWithSideFile("a.tif", "", "rel");
    QDir::setCurrent(previous);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(QFile::exists(root + "/a.metadata"));
}

TEST_F(SideFiles, LoaderImportsWhenItsDataHasNoMetadataOrWhenAsked)
{
    const QString input = root + "/in.tst";
    ASSERT_TRUE(SaveWithSideFile(input, "", "side"));
    struct Case {
        bool withMetadata;
        bool flag;
        QString expected;
    };
    // Without metadata of its own, the frame always takes the side file's; with its own, the side
    // file wins only when the flag asks for it.
    const Case cases[] = {
        {false, false, "side"},
        {false, true, "side"},
        {true, false, "from the data"},
        {true, true, "side"},
    };
    for (const Case& c : cases) {
        CxMemoryLoader loader;
        loader.withMetadata = c.withMetadata;
        loader.setLoadMetadataFromSeparatedFile(c.flag);
        loader.setInputFile(input);
        std::unique_ptr<zv::IxData> d(loader.data(0));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(CameraModel(*d), c.expected) << c.withMetadata << c.flag;
    }

    CxMemoryLoader loader;
    loader.setInputFile(input);
    // A frame that does not exist gives nullptr even though a side file is there.
    EXPECT_EQ(loader.data(1), nullptr);
}

TEST_F(SideFiles, MissingSideFilesChangeNothingAndLogNothing)
{
    CxMemoryLoader loader;
    loader.withMetadata = true;
    loader.setLoadMetadataFromSeparatedFile(true);
    loader.setInputFile(root + "/in.tst");
    loader.setMetadataSubdir("absent");
    quiltest::LogCapture log;
    std::unique_ptr<zv::IxData> d(loader.data(0));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(CameraModel(*d), "from the data");
    // A missing subfolder, then a present folder without the file, and finally a null frame with a
    // missing path: all of them give false and none of them logs.
    EXPECT_FALSE(loader.importMetadata(d.get(), 0));
    loader.setMetadataSubdir(QString());
    EXPECT_FALSE(loader.importMetadata(d.get(), 0)); // folder there, file not
    EXPECT_FALSE(loader.importMetadataToFile(nullptr, root + "/in.metadata"));
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(SideFiles, BrokenOrUnreadableSideFilesAreReported)
{
    CxMemoryLoader loader;
    loader.withMetadata = true;
    auto d = FrameWithCamera("kept");

    const QString broken = root + "/broken.metadata";
    // A cut-off list logs the parser's error followed by a summary line, and the frame keeps its
    // own metadata.
    WriteFile(broken, "<zv_metadata_list><zv_metadata");
    {
        quiltest::LogCapture log;
        EXPECT_FALSE(loader.importMetadataToFile(d.get(), broken));
        ASSERT_EQ(log.lines().size(), 2);
        EXPECT_TRUE(log.lines()[0].startsWith("ERROR | \"Invalid XML. Error: "));
        EXPECT_EQ(log.lines()[1],
                  ErrorLine(QStringLiteral("Failed to load the metadata file '%1'.").arg(broken)));
        EXPECT_EQ(CameraModel(*d), "kept");
    }

    // A folder where the file should be cannot be opened for reading.
    const QString folder = root + "/folder.metadata";
    // Here the open itself fails, so the message differs from that for a broken file and there is
    // only one line.
    ASSERT_TRUE(QDir().mkpath(folder));
    quiltest::LogCapture log;
    EXPECT_FALSE(loader.importMetadataToFile(d.get(), folder));
    EXPECT_EQ(log.lines(),
              QStringList{
                  ErrorLine(QStringLiteral("Failed to open the metadata file '%1'.").arg(folder))});
    EXPECT_EQ(CameraModel(*d), "kept");
}

TEST_F(SideFiles, SaveFailsAfterTheDataWhenTheSideFileCannotBeWritten)
{
    const QString blocked = root + "/a.metadata";
    // A folder is created at the very path of the side file; the data is still saved first (frame
    // 4 is recorded), and then two errors follow and the save returns false.
    ASSERT_TRUE(QDir().mkpath(blocked));
    CxRecordingSaver saver;
    saver.setOutputFile(root + "/a.tif");
    saver.setSaveMetadataToSeparatedFile(true);
    quiltest::LogCapture log;
    EXPECT_FALSE(saver.save(FrameWithCamera("x").get(), 4));
    EXPECT_EQ(saver.saved, QList<int>{4});
    EXPECT_EQ(
        log.lines(),
        (QStringList{
            ErrorLine(
                QStringLiteral("Failed to open the metadata file '%1' for writing.").arg(blocked)),
            ErrorLine("Failed to save the metadata.")}));
}

TEST_F(SideFiles, AFullDiskIsNotReportedAsWritten)
{
    // On Linux, /dev/full opens for writing but every write fails, so the export passes only if it
    // checks what the write returned.
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    CxRecordingSaver saver;
    quiltest::LogCapture log;
    EXPECT_FALSE(saver.exportMetadataToFile(FrameWithCamera("x").get(), "/dev/full"));
    EXPECT_EQ(log.lines(),
              QStringList{ErrorLine("Failed to write the metadata file '/dev/full'.")});
}

TEST_F(SideFiles, SubFoldersThatLeaveTheFolderAreRefused)
{
    const QString outside = root + "/escape";
    ASSERT_TRUE(QDir().mkpath(root + "/run"));
    {
        quiltest::LogCapture log;
        // "../escape" is refused before anything is created, so no folder appears outside the run
        // folder.
        EXPECT_FALSE(SaveWithSideFile(root + "/run/a.tif", "../escape", "x"));
        EXPECT_EQ(log.lines(),
                  (QStringList{ErrorLine("Invalid metadata sub-directory '../escape'."),
                               ErrorLine("Failed to save the metadata.")}));
        EXPECT_FALSE(QFile::exists(outside));
    }

    // A side file planted outside is not read either.
    ASSERT_TRUE(SaveWithSideFile(root + "/escape/a.tif", "", "planted"));
    // This loader's frame has no metadata, so an import would be attempted; the refused subfolder
    // keeps the planted file out and logs one error.
    CxMemoryLoader loader;
    loader.setInputFile(root + "/run/a.tif");
    loader.setMetadataSubdir("../escape");
    quiltest::LogCapture log;
    std::unique_ptr<zv::IxData> d(loader.data(0));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->metadata().isEmpty());
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("Invalid metadata sub-directory '../escape'.")});
}

TEST(DataSaver, ReportsNullDataAndFailedWrites)
{
    CxRecordingSaver saver;
    saver.setSaveMetadataToSeparatedFile(true);
    {
        quiltest::LogCapture log;
        // Null data is reported by save and by export alike, and save_low is never reached.
        EXPECT_FALSE(saver.save(nullptr, 0));
        EXPECT_FALSE(saver.exportMetadataToFile(nullptr, "unused.metadata"));
        EXPECT_EQ(log.lines(),
                  (QStringList{ErrorLine("The data is null."), ErrorLine("The data is null.")}));
        EXPECT_FALSE(QFile::exists("unused.metadata"));
        EXPECT_TRUE(saver.saved.isEmpty());
    }
    QTemporaryDir dir;
    saver.setOutputFile(dir.path() + "/f.tif");
    saver.accept = false;
    zv::CxImageData frame;
    quiltest::LogCapture log;
    // When the data fails, the side file is not attempted.
    EXPECT_FALSE(saver.save(&frame, 2));
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("Failed to save the data.")});
    EXPECT_FALSE(QFile::exists(dir.path() + "/f.metadata"));

    // Without the flag no side file is written.
    saver.accept = true;
    saver.setSaveMetadataToSeparatedFile(false);
    EXPECT_TRUE(saver.save(&frame, 3));
    EXPECT_FALSE(QFile::exists(dir.path() + "/f.metadata"));
}

TEST(DataSaver, SequenceSaverHasAFormatThatIsOnlyASequence)
{
    using F = zv::CxDataFormat;
    struct Case {
        QList<F> formats;
        bool expected;
    };
    // The saver counts as a sequence saver when some format is a sequence and nothing else; a
    // format that is both does not count, and an empty list gives false.
    const Case cases[] = {
        {{}, false},
        {{F("Both (*.b)", F::eSingleImage | F::eImageSequence)}, false},
        {{F("Image (*.i)", F::eSingleImage)}, false},
        {{F("Sequence (*.sequence)", F::eImageSequence)}, true},
        {{F("Image (*.i)", F::eSingleImage), F("Sequence (*.s)", F::eImageSequence)}, true},
    };
    for (const Case& c : cases) {
        CxRecordingSaver saver;
        saver.formats = c.formats;
        EXPECT_EQ(saver.isSequenceSaver(), c.expected) << c.formats.size();
    }
}

TEST(DataLoaderAndSaver, DefaultsOfTheBases)
{
    // The base loader reports no buffer loading, and after setBuffer its index is still empty.
    CxMemoryLoader loader;
    EXPECT_FALSE(loader.supportsLoadFromBuffer());
    loader.setBuffer("bytes", "tst");
    EXPECT_TRUE(loader.index().isEmpty());
    EXPECT_EQ(loader.frameText(0), QString());
    EXPECT_EQ(loader.metadataSubdir(), QString());
    EXPECT_FALSE(loader.loadMetadataFromSeparatedFile());
    loader.setMetadataSubdir("m");
    EXPECT_EQ(loader.metadataSubdir(), "m");

    CxRecordingSaver saver;
    // The base saver opens and closes successfully, rejects saving to a buffer and leaves that
    // buffer's bytes as they were.
    EXPECT_TRUE(saver.open());
    EXPECT_TRUE(saver.close());
    EXPECT_FALSE(saver.supportsSaveToBuffer());
    QByteArray buffer("kept");
    zv::CxImageData frame;
    EXPECT_FALSE(saver.saveToBuffer(&frame, buffer, "tst", 0));
    EXPECT_EQ(buffer, "kept");
    saver.setSequenceSize(3);
    saver.setOptions({{"quality", 90}});
    EXPECT_EQ(saver.widgetForSaveDlg(nullptr), nullptr);
    EXPECT_TRUE(saver.optionsFromSaveDlg(nullptr).isEmpty());
    EXPECT_FALSE(saver.saveMetadataToSeparatedFile());
    EXPECT_EQ(saver.metadataSubdir(), QString());
    saver.setMetadataSubdir("n");
    EXPECT_EQ(saver.metadataSubdir(), "n");
}

#include "test_dataio.moc"
