/*
 * Tests a loader that turns a folder's listing into a frame sequence and reads each frame on
 * demand through whichever registered image loader takes the file. A one-pixel depth-file loader
 * is registered with the type registry next to the folder loader, so text files written into a
 * temporary folder become real frames. Each test gets a fresh temporary folder from the fixture,
 * after both classes are registered. The tests cover path normalisation, listing with name
 * filters, failed listings, the time index derived from the frame rate, reading on demand, colour
 * depth carried between frames and the folder's metadata side file.
 */
#include "coretest.h"
#include "logcapture.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataloader.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/dirimagesequenceloader.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/metadata/imagemetadata.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

using zv::CxDirImageSequenceLoader;
using zv::CxImageData;
using zvtest::ErrorLine;
using TxIndex = QMap<int, std::uint64_t>;

// Every depth frame carries this time stamp, so the tests can see that the folder loader keeps the
// stamp that the per-file loader set.
const std::uint64_t kTimestampOfTheFile = 77;

// Reads files whose text is "depth value": one 1 x 1 frame of that colour depth holding
// value, with a frame number and time stamp of its own. Other texts do not load.
class CxDepthFileLoader : public zv::IxImageDataLoader
{
    Q_OBJECT

public:
    // Q_INVOKABLE makes the constructor callable through the meta-object that RegisterOnce hands
    // to the registry.
    Q_INVOKABLE CxDepthFileLoader() = default;

    bool load() override
    {
        QFile file(m_input);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // The trimmed text is split on single spaces, so "8 100" gives depth 8 and value 100. "not
        // a frame" yields three words and leaves both flags false. "8  1", with two spaces, also
        // yields three words because of the empty one between them.
        const QList<QByteArray> words = file.readAll().trimmed().split(' ');
        bool depthOk = false, valueOk = false;
        if (words.size() == 2) {
            m_depth = words[0].toInt(&depthOk);
            // toUShort fails above 65535, so such a file does not load.
            m_value = words[1].toUShort(&valueOk);
        }
        // The assignment stores the outcome for loaded(), so a failed reload also clears an
        // earlier success.
        return m_loaded = depthOk && valueOk;
    }
    bool loaded() const override { return m_loaded; }
    void unload() override { m_loaded = false; }
    // Always one frame, and data_low serves only frame 0.
    int sequenceSize() override { return 1; }
    QString inputFile() const override { return m_input; }
    void setInputFile(const QString& path) override { m_input = path; }
    QList<zv::CxDataFormat> supportedDataFormats() const override
    {
        // The only entry the format-manager test expects to see.
        return {{"Depth frame (*.dpf)", zv::CxDataFormat::eSingleImage}};
    }
    double loadedFps() override { return 0; }

protected:
    // Each call allocates a new 1 x 1 unsigned 16-bit buffer and returns a new object. Frame() and
    // the tests delete it. A nonzero result from AllocBuffer is treated as failure.
    zv::IxData* data_low(int frame) override
    {
        if (!m_loaded || frame != 0)
            return nullptr;
        zv::SxImageBuf image;
        if (zv::AllocBuffer(image, 1, 1, 1, zv::eUInt16, 0, 16, zv::ePixel, true,
                            zv::eNoCompression) != 0)
            return nullptr;
        // Replaces the 16 given to AllocBuffer with the depth read from the file, which the depth
        // carry-over test observes.
        image.colorBitDepth = m_depth;
        reinterpret_cast<std::uint16_t*>(image.data)[0] = m_value;
        auto* d = new CxImageData;
        // The tests expect the requested frame number from the folder loader, so the 5 set here is
        // not what they see.
        d->setImageShallow(image, 5, kTimestampOfTheFile, QDateTime());
        return d;
    }

private:
    QString m_input;
    bool m_loaded = false;
    int m_depth = 0;
    std::uint16_t m_value = 0;
};

// The lambda initialising the function-local static runs only on the first call, so each test's
// SetUp can call this without registering twice. Registering the depth loader lets the format
// manager choose it for the .dpf files that the folder loader reads.
void RegisterOnce()
{
    static const bool registered = [] {
        zvtest::RegisterCommonMetadataOnce();
        zv::CxRtti* r = zv::CxRtti::instance();
        const QString loader = QStringLiteral("IxImageDataLoader");
        r->registerClass(nullptr, CxDepthFileLoader::staticMetaObject, loader);
        r->registerClass(nullptr, CxDirImageSequenceLoader::staticMetaObject, loader);
        return true;
    }();
    (void)registered;
}

// Keeps the result only if it is image data. Any other object is deleted here, and a null result
// becomes an empty pointer.
std::unique_ptr<CxImageData> Frame(CxDirImageSequenceLoader& loader, int frame)
{
    zv::IxData* d = loader.data(frame);
    auto* image = qobject_cast<CxImageData*>(d);
    if (image == nullptr)
        delete d;
    return std::unique_ptr<CxImageData>(image);
}

std::uint16_t Value(const CxImageData& d)
{
    // Reads the one 16-bit pixel that data_low wrote.
    return reinterpret_cast<const std::uint16_t*>(d.image().data)[0];
}

// n made-up file names; only the index and the texts look at them.
QStringList Names(int n)
{
    QStringList names;
    // For example, Names(2) gives "/nowhere/f0.dpf" and "/nowhere/f1.dpf".
    for (int i = 0; i < n; ++i)
        names.append(QStringLiteral("/nowhere/f%1.dpf").arg(i));
    return names;
}

class DirSequence : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterOnce();
        // If the temporary folder could not be created, the assertion in SetUp stops the test.
        ASSERT_TRUE(dir.isValid());
    }

    // The folder as the loader keeps it, with its trailing '/'.
    QString folder() const { return dir.path() + QLatin1Char('/'); }

    void write(const QString& relative, const QByteArray& text) const
    {
        zvtest::WriteFile(dir.path(), relative, text);
    }

    // QTemporaryDir removes the folder and its contents when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

// A loader built by name through the registry starts with no folder, files or index. Its rate
// already reads 1.0, and it still answers data(0) with null.
TEST_F(DirSequence, DefaultConstructedThroughTheRegistryIsEmpty)
{
    std::unique_ptr<zv::IxImageDataLoader> created(
        zv::CxRtti::instance()->createInstance<zv::IxImageDataLoader>(
            QStringLiteral("zv::CxDirImageSequenceLoader")));
    auto* loader = qobject_cast<CxDirImageSequenceLoader*>(created.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->path(), QString());
    EXPECT_EQ(loader->inputFile(), QString());
    EXPECT_EQ(loader->nameFilter(), QString());
    EXPECT_EQ(loader->files(), QStringList());
    EXPECT_FALSE(loader->loaded());
    EXPECT_EQ(loader->sequenceSize(), 0);
    EXPECT_EQ(loader->loadedFps(), 1.0);
    EXPECT_EQ(loader->index(), TxIndex());
    EXPECT_EQ(loader->frameText(0), QString());
    EXPECT_TRUE(loader->supportedDataFormats().isEmpty());
    EXPECT_FALSE(loader->supportsLoadFromBuffer());
    EXPECT_EQ(loader->data(0), nullptr);
}

TEST_F(DirSequence, FormatManagerNeverOffersIt)
{
    // Registered as an image loader, yet it lists no format of its own.
    const QStringList formats = zv::CxImageFormatManager::instance()->formatsForLoad(
        zv::CxDataFormat::eSingleImage | zv::CxDataFormat::eImageSequence, QString());
    EXPECT_EQ(formats, QStringList{"Depth frame (*.dpf)"});
}

// A '/' is added only when the text lacks one, and an empty path stays empty.
TEST_F(DirSequence, FolderTextGetsOneTrailingSlash)
{
    const struct {
        QString given;
        QString stored;
    } cases[] = {
        {"C:/seq", "C:/seq/"},
        {"/data/seq/", "/data/seq/"},
        {"relative", "relative/"},
        {"", ""},
        // A backslash is an ordinary character of a name.
        {"C:/seq\\", "C:/seq\\/"},
        {"C:\\seq", "C:\\seq/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        // Each case uses a new loader, so nothing set in one case reaches the next.
        CxDirImageSequenceLoader loader;
        loader.setPath(c.given);
        EXPECT_EQ(loader.path(), c.stored);
        // inputFile reports the stored folder, not a file.
        EXPECT_EQ(loader.inputFile(), c.stored);
    }
}

// Only the file's folder is kept, made absolute. "rel/c.dpf" resolves against the current
// directory, and "/d.dpf" gives the root "/".
TEST_F(DirSequence, AnyFileSelectsItsWholeFolder)
{
    const struct {
        QString file;
        QString folder;
    } cases[] = {
        {dir.filePath("a.dpf"), folder()},
        {dir.filePath("sub/b.dpf"), folder() + "sub/"},
        {"rel/c.dpf", QDir::currentPath() + "/rel/"},
        {"/d.dpf", "/"},
        {"/x/back\\slash/e.dpf", "/x/back\\slash/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        CxDirImageSequenceLoader loader;
        loader.setInputFile(c.file);
        EXPECT_EQ(loader.inputFile(), c.folder);
        EXPECT_EQ(loader.path(), c.folder);
    }
}

// The listing includes only plain files that are not hidden, sorted case-sensitively, as full
// paths. An empty filter lists the same files as "*". The dot file and the folder named "sub.dpf"
// never appear.
TEST_F(DirSequence, LoadListsMatchingFilesByCaseSensitiveName)
{
    write("b.dpf", "8 1");
    write("A.dpf", "8 1");
    write("a.dpf", "8 1");
    write("C.dpf", "8 1"); // capitals before all small letters
    write("z.txt", "text");
    write(".hidden.dpf", "8 1");
    write("sub.dpf/inner.dpf", "8 1"); // a folder whose name matches
    const struct {
        QString filter;
        QStringList names;
    } cases[] = {
        {"", {"A.dpf", "C.dpf", "a.dpf", "b.dpf", "z.txt"}},
        {"*", {"A.dpf", "C.dpf", "a.dpf", "b.dpf", "z.txt"}},
        {"*.dpf", {"A.dpf", "C.dpf", "a.dpf", "b.dpf"}},
        {"?.txt", {"z.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        CxDirImageSequenceLoader loader;
        loader.setPath(dir.path());
        loader.setNameFilter(c.filter);
        EXPECT_EQ(loader.nameFilter(), c.filter);
        ASSERT_TRUE(loader.load());
        QStringList paths;
        for (const QString& name : c.names)
            paths.append(folder() + name);
        EXPECT_EQ(loader.files(), paths);
        EXPECT_TRUE(loader.loaded());
        // The frame count and the index size both equal the number of listed files.
        EXPECT_EQ(loader.sequenceSize(), c.names.size());
        EXPECT_EQ(loader.index().size(), c.names.size());
    }
}

// A failed listing leaves no frames: neither files set before it nor those of the folder's
// own listing before it was emptied.
TEST_F(DirSequence, FailedLoadLogsAndLeavesNoFrames)
{
    // "only" holds just a subfolder, so listing it finds no files.
    write("only/sub/x.dpf", "8 1");
    write("some/x.dpf", "8 1");
    const auto expectNoFrames = [](CxDirImageSequenceLoader& loader) {
        EXPECT_FALSE(loader.loaded());
        EXPECT_EQ(loader.sequenceSize(), 0);
        EXPECT_EQ(loader.files(), QStringList());
        EXPECT_EQ(loader.index(), TxIndex());
        EXPECT_EQ(loader.frameText(0), QString());
    };
    const struct {
        QString path;
        QString filter;
        QString error;
    } cases[] = {
        {"", "", "The path is empty."},
        {dir.filePath("only"), "", "The directory is empty."},
        {dir.filePath("some"), "*.none", "The directory is empty."},
        {dir.filePath("missing"), "", "The directory is empty."},
    };
    // Files and a rate are set before each failing load, so the check shows that the failure
    // discards files it did not list itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        CxDirImageSequenceLoader loader;
        loader.setPath(c.path);
        loader.setNameFilter(c.filter);
        loader.setFiles({"/p/one.dpf", "/p/two.dpf"});
        loader.setFps(2);
        quiltest::LogCapture log;
        EXPECT_FALSE(loader.load());
        // Exactly one error line is logged. A missing folder is reported in the same words as an
        // empty one.
        EXPECT_EQ(log.lines(), QStringList{ErrorLine(c.error)});
        expectNoFrames(loader);
    }

    // This part reloads a loader whose first listing succeeded, after both of its files have been
    // deleted.
    SCOPED_TRACE("a listed folder emptied since");
    write("emptied/a.dpf", "8 1");
    write("emptied/b.dpf", "8 1");
    CxDirImageSequenceLoader loader;
    loader.setPath(dir.filePath("emptied"));
    ASSERT_TRUE(loader.load());
    ASSERT_EQ(loader.index().size(), 2);
    ASSERT_TRUE(QFile::remove(dir.filePath("emptied/a.dpf")));
    ASSERT_TRUE(QFile::remove(dir.filePath("emptied/b.dpf")));
    quiltest::LogCapture log;
    EXPECT_FALSE(loader.load());
    EXPECT_EQ(log.lines(), QStringList{ErrorLine("The directory is empty.")});
    expectNoFrames(loader);
}

// Each frame's time is frame / fps seconds in whole nanoseconds, dropping the fraction. At 3 fps,
// frame 1 gives 333333333 and frame 3 gives 999999999 rather than 1000000000. The text shows
// hours, minutes, seconds and truncated milliseconds, and the hours go past 99, as in
// "100:00:00.000".
TEST_F(DirSequence, FrameTimesAndTextsFollowTheFrameRate)
{
    const struct {
        double fps;
        int frame;
        std::uint64_t ns;
        QString text;
    } cases[] = {
        {1, 3, 3000000000, "00:00:03.000"},   {1, 3723, 3723000000000, "01:02:03.000"},
        {3, 1, 333333333, "00:00:00.333"},    {3, 3, 999999999, "00:00:00.999"},
        {25, 1, 40000000, "00:00:00.040"},    {25, 1500, 60000000000, "00:01:00.000"},
        {0.5, 3, 6000000000, "00:00:06.000"}, {1, 360000, 360000000000000, "100:00:00.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, frame " << c.frame);
        CxDirImageSequenceLoader loader;
        // Setting files directly builds the index without touching the disk, so the made-up names
        // are enough here.
        loader.setFiles(Names(c.frame + 1));
        loader.setFps(c.fps);
        EXPECT_EQ(loader.loadedFps(), c.fps);
        const TxIndex index = loader.index();
        ASSERT_EQ(index.size(), c.frame + 1);
        // The default of 1 makes a missing key fail instead of passing as zero.
        EXPECT_EQ(index.value(0, 1), 0u);
        EXPECT_EQ(index.value(c.frame), c.ns);
        EXPECT_EQ(loader.frameText(c.frame), c.text);
        EXPECT_EQ(loader.frameText(0), "00:00:00.000");
        // Frames outside 0 to size - 1 get empty text.
        EXPECT_EQ(loader.frameText(c.frame + 1), QString());
        EXPECT_EQ(loader.frameText(-1), QString());
    }
}

// Zero, negatives, -0.0, NaN and minus infinity are all refused. The earlier rate of 4 and its
// 250000000 ns step stay in place.
TEST_F(DirSequence, FrameRateIgnoredUnlessAboveZero)
{
    CxDirImageSequenceLoader loader;
    loader.setFiles(Names(3));
    loader.setFps(4);
    const TxIndex quarter{{0, 0}, {1, 250000000}, {2, 500000000}};
    ASSERT_EQ(loader.index(), quarter);
    for (double fps : {0.0, -5.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
                       -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(fps);
        loader.setFps(fps);
        EXPECT_EQ(loader.loadedFps(), 4.0);
        EXPECT_EQ(loader.index(), quarter);
    }
}

// The index goes with the files: emptied with them, rebuilt when they are set or listed.
TEST_F(DirSequence, IndexFollowsTheFiles)
{
    write("a.dpf", "8 1");
    write("b.dpf", "8 1");
    const struct {
        const char* name;
        // Each case clears the loader in a different way. setPath and setInputFile clear it even
        // when they name the folder that will be listed next.
        std::function<void(CxDirImageSequenceLoader&)> empty;
    } cases[] = {
        {"unload", [](CxDirImageSequenceLoader& loader) { loader.unload(); }},
        {"setPath", [this](CxDirImageSequenceLoader& loader) { loader.setPath(dir.path()); }},
        {"setInputFile",
         [this](CxDirImageSequenceLoader& loader) { loader.setInputFile(dir.filePath("a.dpf")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxDirImageSequenceLoader loader;
        loader.setFps(2);
        loader.setFiles(Names(3));
        // At 2 fps the frames lie 0.5 s apart.
        ASSERT_EQ(loader.index(), (TxIndex{{0, 0}, {1, 500000000}, {2, 1000000000}}));

        c.empty(loader);
        EXPECT_FALSE(loader.loaded());
        EXPECT_EQ(loader.sequenceSize(), 0);
        EXPECT_EQ(loader.files(), QStringList());
        EXPECT_EQ(loader.index(), TxIndex());
        EXPECT_EQ(loader.frameText(2), QString());

        // The frame rate stays; the listing rebuilds the index.
        loader.setPath(dir.path());
        ASSERT_TRUE(loader.load());
        EXPECT_EQ(loader.loadedFps(), 2.0);
        // Only a.dpf and b.dpf are listed, so the rebuilt index has two entries at the kept 2 fps.
        EXPECT_EQ(loader.index(), (TxIndex{{0, 0}, {1, 500000000}}));
        // An empty file list clears the index as well.
        loader.setFiles({});
        EXPECT_EQ(loader.index(), TxIndex());
    }
}

TEST_F(DirSequence, FramesAreReadWhenAskedFor)
{
    write("f0.dpf", "8 100");
    write("f1.dpf", "8 101");
    CxDirImageSequenceLoader loader;
    loader.setPath(dir.path());
    ASSERT_TRUE(loader.load());

    // Frame 1 is read before frame 0, showing that a read does not depend on earlier reads.
    for (int frame : {1, 0}) {
        SCOPED_TRACE(frame);
        const auto d = Frame(loader, frame);
        ASSERT_NE(d, nullptr);
        // The frame number is the requested index and not the one set by the per-file loader.
        EXPECT_EQ(d->frameNo(), frame);
        EXPECT_EQ(d->timestamp(), kTimestampOfTheFile);
        EXPECT_EQ(Value(*d), 100 + frame);
    }
    // Nothing is cached: a file changed after the listing is read anew.
    write("f1.dpf", "8 555");
    const auto changed = Frame(loader, 1);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(Value(*changed), 555);

    quiltest::LogCapture log;
    // Indexes outside the listing return null without logging, unlike files that fail to read.
    EXPECT_EQ(loader.data(2), nullptr);
    EXPECT_EQ(loader.data(-1), nullptr);
    EXPECT_EQ(log.lines(), QStringList());
}

// A file with no matching loader and a file that its loader rejects both count as frames in the
// listing. Reading either returns null, and each logs its own error.
TEST_F(DirSequence, UnreadableFileGivesNullFrameWithTheManagersError)
{
    write("a.dpf", "8 1");
    write("b.xyz", "8 1");
    write("c.dpf", "not a frame");
    CxDirImageSequenceLoader loader;
    loader.setPath(dir.path());
    ASSERT_TRUE(loader.load());
    ASSERT_EQ(loader.sequenceSize(), 3);
    const struct {
        int frame;
        QString error;
    } cases[] = {
        {1, "No loader found for " + folder() + "b.xyz."},
        {2, "Failed to load the " + folder() + "c.dpf."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        quiltest::LogCapture log;
        EXPECT_EQ(loader.data(c.frame), nullptr);
        EXPECT_EQ(log.lines(), QStringList{ErrorLine(c.error)});
    }
    // The good frame still reads after the failures.
    EXPECT_NE(Frame(loader, 0), nullptr);
}

// Each frame reports the highest depth read since the last successful listing. After 10 and 12,
// the 8-bit c.dpf still reports 12. A new load starts again, but setFiles does not, and a failed
// read changes nothing.
TEST_F(DirSequence, DepthCarriesOverUntilTheNextListing)
{
    write("a.dpf", "10 1");
    write("b.dpf", "12 1");
    write("c.dpf", "8 1");
    write("d.xyz", "16 1"); // no loader: a failed read changes nothing
    // Negative markers, so they can never be taken for frame numbers.
    const int kLoad = -1;
    const int kSetFiles = -2;
    const struct {
        const char* name;
        std::vector<int> steps; // frame numbers to read, or kLoad, or kSetFiles
        std::vector<int> depths;
    } cases[] = {
        {"in order", {0, 1, 2}, {10, 12, 12}},
        {"a new listing starts again", {0, 1, 2, kLoad, 2}, {10, 12, 12, 8}},
        {"the order of reading decides", {2, 0, 2, 1, 0}, {8, 10, 10, 12, 12}},
        {"new files keep the highest", {1, kSetFiles, 2}, {12, 12}},
        {"a failed frame keeps the highest", {0, 3, 2}, {10, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CxDirImageSequenceLoader loader;
        loader.setPath(dir.path());
        ASSERT_TRUE(loader.load());
        // Saved so that the kSetFiles step can set exactly the same list again.
        const QStringList files = loader.files();
        std::vector<int> depths;
        for (int step : c.steps) {
            if (step == kLoad) {
                ASSERT_TRUE(loader.load());
            } else if (step == kSetFiles) {
                loader.setFiles(files);
            } else {
                // Captures the log so that the error from the d.xyz read stays out of the test's
                // output.
                quiltest::LogCapture quiet; // the failed frame's error
                if (const auto d = Frame(loader, step))
                    depths.push_back(d->image().colorBitDepth);
            }
        }
        EXPECT_EQ(depths, c.depths);
    }
}

// A ".metadata" side file, in the folder itself or in the named subfolder, gives every frame the
// same metadata.
TEST_F(DirSequence, EveryFrameTakesTheFoldersOneSideFile)
{
    zv::CxMetadata metadata;
    auto* item = new zv::CxCommonImageMetadata;
    item->cameraModel = QStringLiteral("folder camera");
    metadata.addMetadata(item);
    const QByteArray xml = metadata.saveToXml(2).toUtf8();
    const struct {
        QString subdir;
        QString sideFile;
    } cases[] = {
        {"", ".metadata"},
        {"meta", "meta/.metadata"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subdir.toStdString());
        // A separate temporary folder for each case keeps the first case's side file out of the
        // second.
        QTemporaryDir folder;
        zvtest::WriteFile(folder.path(), "a.dpf", "8 1");
        zvtest::WriteFile(folder.path(), "b.dpf", "8 2");
        zvtest::WriteFile(folder.path(), c.sideFile, xml);
        CxDirImageSequenceLoader loader;
        loader.setPath(folder.path());
        // With "meta", the side file sits in a subfolder, which the listing skips anyway.
        loader.setMetadataSubdir(c.subdir);
        ASSERT_TRUE(loader.load());
        // The hidden side file is no frame.
        ASSERT_EQ(loader.sequenceSize(), 2);
        for (int frame : {0, 1}) {
            const auto d = Frame(loader, frame);
            ASSERT_NE(d, nullptr);
            // Each frame carries the camera model that was saved into the side file.
            const auto* common = d->metadata().findMetadata<zv::CxCommonImageMetadata>();
            ASSERT_NE(common, nullptr);
            EXPECT_EQ(common->cameraModel, "folder camera");
        }
    }
}

#include "test_dirimagesequence.moc"
