/*
 * Tests the image-sequence loader and saver end to end. Frames are recorded through a video save
 * consumer, which writes an XML index and one image file per frame into a "<name>_files/" folder
 * beside it. The index and files are then read back frame by frame. Other tests write index text
 * by hand to pin the rate fallbacks, the frame-time text, whole rejection of malformed indexes and
 * the logged errors. Further tests cover which files open deletes or refuses to touch, metadata
 * side files, a failed index write at close, and the saver's option widget. The fixture gives each
 * test a fresh temporary directory and a DOM document that readRoot fills. MakeFrame builds frames
 * whose samples encode their base, and Samples with ExpectedSamples compare them.
 */
#include "filesizelimit.h"
#include "logcapture.h"
#include "zvcore/tests/core/coretest.h"

#include "zvgui/viewer/sequences/guientrypoints.h"
#include "zvgui/viewer/sequences/imagesequenceloader.h"
#include "zvgui/viewer/sequences/imagesequencesaver.h"

#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"
#include "zvcore/core/data/imageformatmanager.h"
#include "zvcore/core/runtime/startup.h"
#include "zvcore/pipeline/recording/videosaveconsumer.h"
#include "zvcore/pipeline/sources/videosource.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using zv::CxImageSequenceLoader;
using zv::CxImageSequenceSaver;
using zvtest::ErrorLine;
using zvtest::WarningLine;
using TxIndex = QMap<int, std::uint64_t>;

constexpr int kWidth = 4;
constexpr int kHeight = 3;
// One second in nanoseconds, the unit of the timestamp_nsec attribute and of the loader's index
// values.
constexpr std::uint64_t kSecond = 1000000000ull;

// A 4 x 3 grey frame whose sample at (x, y) is base + x + 4 y.
zv::CxImageData* MakeFrame(int base, std::uint64_t stamp)
{
    // AllocBuffer returns 0 on success; the checks go through EXPECT because a helper that returns
    // a pointer cannot use ASSERT.
    zv::SxImageBuf image;
    EXPECT_EQ(zv::AllocBuffer(image, kWidth, kHeight, 1, zv::eUInt8, 0, 8, zv::ePixel, true,
                              zv::eNoCompression),
              0u);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            image.data[y * image.stride + x] = static_cast<unsigned char>(base + x + kWidth * y);
    auto* d = new zv::CxImageData;
    d->setImageShallow(image, 0, stamp, QDateTime());
    return d;
}

std::vector<int> Samples(const zv::IxData* d)
{
    std::vector<int> samples;
    // Data that is not an image yields an empty vector, so the comparison with ExpectedSamples
    // fails rather than crashing.
    const auto* image = dynamic_cast<const zv::CxImageData*>(d);
    if (image == nullptr)
        return samples;
    const zv::SxImageBuf& buf = image->image();
    for (int y = 0; y < buf.height; ++y)
        for (int x = 0; x < buf.width; ++x)
            samples.push_back(buf.data[y * buf.stride + x]);
    return samples;
}

// Row-major base, base+1 … base+11, which is the order Samples reads and MakeFrame writes.
std::vector<int> ExpectedSamples(int base)
{
    std::vector<int> samples;
    for (int i = 0; i < kWidth * kHeight; ++i)
        samples.push_back(base + i);
    return samples;
}

// The consumer's recording steps, driven by hand as its pipe thread would.
class Recorder : public zv::CxVideoSaveConsumer
{
public:
    using zv::CxVideoSaveConsumer::consumeData;
    using zv::CxVideoSaveConsumer::setupStart;
    using zv::CxVideoSaveConsumer::setupStop;
};

class ImageSequence : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The image-file plug-in beside the test program reads and writes the frames.
        zv::InitCore(false);
    }

    // Every path lies inside the temporary directory, which QTemporaryDir removes when the fixture
    // is destroyed.
    QString path(const QString& relative) const { return dir.filePath(relative); }

    // Records frames of the given stamps (frame i's samples start at 10 i) into file.
    bool record(const QString& file, const std::vector<std::uint64_t>& stamps)
    {
        // Mirrors the pipe thread's order of setupStart, one consumeData per frame, then
        // setupStop. It returns false at the first step that fails.
        Recorder recorder;
        auto* saver = new CxImageSequenceSaver;
        saver->setOutputFile(file);
        EXPECT_TRUE(recorder.setVideoSaver(saver));
        if (!recorder.setupStart())
            return false;
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            zv::CxImageData* frame = MakeFrame(int(10 * i), stamps[i]);
            // Only a frame the consumer refused is deleted here.
            if (!recorder.consumeData(frame)) {
                delete frame;
                return false;
            }
        }
        // The tests read the index right after this returns, so it must be complete once setupStop
        // succeeds.
        return recorder.setupStop();
    }

    QDomElement readRoot(const QString& file)
    {
        QFile index(file);
        EXPECT_TRUE(index.open(QIODevice::ReadOnly));
        // The parse result is ignored: a file that fails to parse leaves a null root whose
        // attributes read empty, and that fails the caller's checks.
        document.setContent(&index);
        return document.documentElement();
    }

    QTemporaryDir dir;
    // Kept as a member so that tests can also inspect the doctype after readRoot.
    QDomDocument document;
};

TEST_F(ImageSequence, RecordingThroughTheConsumerReadsBackFrameByFrame)
{
    const QString file = path("run.sequence");
    ASSERT_TRUE(record(file, {0, kSecond / 2, kSecond}));

    QFile index(file);
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // Raw lines pin the text layout: a doctype line, the root line, one indented file line per
    // frame, and the closing tag.
    const QStringList lines = QString::fromUtf8(index.readAll()).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "<!DOCTYPE Zorvane-Sequence-File-Index>");
    EXPECT_TRUE(lines[1].startsWith("<sequence ")) << lines[1].toStdString();
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(lines[i].startsWith(" <file ")) << lines[i].toStdString();
    EXPECT_EQ(lines[5], "</sequence>");

    const QDomElement root = readRoot(file);
    EXPECT_EQ(document.doctype().name(), "Zorvane-Sequence-File-Index");
    EXPECT_EQ(root.attribute("count"), "3");
    EXPECT_EQ(root.attribute("metadata_exported"), "0");
    EXPECT_EQ(root.attribute("metadata_dir"), "metadata");
    // Three frames over one second.
    EXPECT_EQ(root.attribute("fps"), "3");
    // Frame files are named Image- plus the frame index in five digits, with the frame format's
    // suffix.
    const QStringList names{"Image-00000.tif", "Image-00001.tif", "Image-00002.tif"};
    const QStringList stamps{"0", "500000000", "1000000000"};
    const QDomNodeList children = root.childNodes();
    ASSERT_EQ(children.count(), 3);
    for (int i = 0; i < 3; ++i) {
        const QDomElement element = children.at(i).toElement();
        EXPECT_EQ(element.tagName(), "file");
        EXPECT_EQ(element.attribute("name"), names[i]);
        EXPECT_EQ(element.attribute("index"), QString::number(i));
        EXPECT_EQ(element.attribute("timestamp_nsec"), stamps[i]);
        EXPECT_TRUE(QFileInfo(path("run_files/") + names[i]).isFile());
    }

    CxImageSequenceLoader loader;
    loader.setInputFile(file);
    // The frames folder comes from the index name alone ("run.sequence" gives "<dir>/run_files/")
    // and is known before load.
    EXPECT_EQ(loader.filesPath(), path("run_files/"));
    ASSERT_TRUE(loader.load());
    EXPECT_TRUE(loader.loaded());
    EXPECT_EQ(loader.sequenceSize(), 3);
    EXPECT_EQ(loader.files(), names);
    // The index maps each frame number to its stamp in nanoseconds.
    EXPECT_EQ(loader.index(), (TxIndex{{0, 0}, {1, kSecond / 2}, {2, kSecond}}));
    EXPECT_DOUBLE_EQ(loader.loadedFps(), 3.0);
    // frameText formats the stamp as hours:minutes:seconds.milliseconds, so 500000000 ns gives
    // "00:00:00.500".
    EXPECT_EQ(loader.frameText(1), "00:00:00.500");
    // Reading frames out of order shows that each frame is loaded by its number, not by stepping
    // through the sequence.
    for (int frame : {2, 0, 1}) {
        std::unique_ptr<zv::IxData> d(loader.data(frame));
        ASSERT_NE(d, nullptr) << frame;
        EXPECT_EQ(d->frameNo(), frame);
        EXPECT_EQ(Samples(d.get()), ExpectedSamples(10 * frame)) << frame;
    }
}

TEST_F(ImageSequence, VideoSourcePlaysTheRecordingThroughTheLoader)
{
    const QString file = path("run.sequence");
    ASSERT_TRUE(record(file, {0, kSecond / 4, kSecond / 2, 3 * kSecond / 4}));
    auto* loader = new CxImageSequenceLoader;
    loader->setInputFile(file);
    ASSERT_TRUE(loader->load());
    zv::CxVideoSource source;
    // The video source takes its frame count, frame texts and index from the loader it is given.
    ASSERT_TRUE(source.setLoader(loader));
    EXPECT_EQ(source.framesCount(), 4);
    // Four frames over three quarters of a second.
    EXPECT_NEAR(loader->loadedFps(), 16.0 / 3.0, 1e-12);
    EXPECT_EQ(source.frameText(3), "00:00:00.750");
    EXPECT_EQ(source.index().value(2), kSecond / 2);
}

TEST_F(ImageSequence, WrittenIndexIsWellFormedForXmllint)
{
    const QString file = path("run.sequence");
    ASSERT_TRUE(record(file, {7, 9}));
    QProcess xmllint;
    // --noout prints only problems, and --nonet keeps the check from reaching the network; a
    // non-zero exit code means the index is malformed.
    xmllint.start("/usr/bin/xmllint", {"--noout", "--nonet", file});
    ASSERT_TRUE(xmllint.waitForFinished(30000));
    EXPECT_EQ(xmllint.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

TEST_F(ImageSequence, WrittenRateIsTheFramesOverTheSpanOfTheirStamps)
{
    struct Case {
        std::vector<std::uint64_t> stamps;
        double fps;
    };
    // The rate is the frame count over the span from the first to the last stamp in seconds; for
    // example, 4 frames over 0.3 s gives 13.33. With one frame, equal stamps or falling stamps
    // there is no positive span, and the rate falls back to 1.
    const Case cases[] = {
        {{0, kSecond}, 2.0}, // two frames one second apart
        {{0, kSecond / 2, kSecond}, 3.0},
        {{0, kSecond / 10, kSecond / 5, 3 * kSecond / 10}, 4.0 / 0.3},
        {{5 * kSecond}, 1.0},          // one frame
        {{kSecond, kSecond}, 1.0},     // no span
        {{2 * kSecond, kSecond}, 1.0}, // falling stamps
    };
    for (const Case& c : cases) {
        // Every case records into the same file name, so each read sees only that case's
        // recording.
        const QString file = path("rate.sequence");
        ASSERT_TRUE(record(file, c.stamps));
        const QDomElement root = readRoot(file);
        EXPECT_EQ(root.attribute("count").toInt(), int(c.stamps.size()));
        EXPECT_NEAR(root.attribute("fps").toDouble(), c.fps, 1e-9) << c.stamps.size();
    }
}

TEST_F(ImageSequence, EmptyRecordingWritesNoRate)
{
    const QString file = path("empty.sequence");
    // A recording of zero frames still succeeds, and it writes count 0, no fps attribute and no
    // file elements.
    ASSERT_TRUE(record(file, {}));
    const QDomElement root = readRoot(file);
    EXPECT_EQ(root.attribute("count"), "0");
    EXPECT_FALSE(root.hasAttribute("fps"));
    EXPECT_TRUE(root.firstChild().isNull());
}

// Writes an index and returns its path.
QString WriteIndex(const QTemporaryDir& dir, const QByteArray& text)
{
    // Always the same file name; Truncate drops any tail left by a longer earlier text.
    const QString file = dir.filePath("hand.sequence");
    QFile index(file);
    EXPECT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(text);
    return file;
}

// Without timestamp_nsec, frame i is stamped i times the period of 1e9/fps ns: fps 4 gives
// 250000000 and fps 0.5 gives 2000000000. A value that is not a positive finite number, or whose
// period does not fit in 64 bits (1e-12 would need 1e21 ns), reads as fps 1.
TEST_F(ImageSequence, IndexWithoutStampsAdvancesByThePeriod)
{
    struct Case {
        const char* fps;
        double read;
        std::uint64_t period;
    };
    const Case cases[] = {
        {"4", 4.0, 250000000}, {"0.5", 0.5, 2000000000}, {"0", 1.0, kSecond},
        {"-3", 1.0, kSecond},  {"abc", 1.0, kSecond},    {"nan", 1.0, kSecond},
        {"inf", 1.0, kSecond}, {"1e-12", 1.0, kSecond}, // its period leaves 64 bits
    };
    for (const Case& c : cases) {
        const QString file = WriteIndex(dir, QByteArray("<sequence count=\"3\" fps=\"") + c.fps +
                                                 "\"><file name=\"Image-00000.tif\" index=\"0\"/>"
                                                 "<file name=\"Image-00001.tif\" index=\"1\"/>"
                                                 "<file name=\"Image-00002.tif\" index=\"2\"/>"
                                                 "</sequence>");
        CxImageSequenceLoader loader;
        loader.setInputFile(file);
        ASSERT_TRUE(loader.load()) << c.fps;
        EXPECT_DOUBLE_EQ(loader.loadedFps(), c.read) << c.fps;
        EXPECT_EQ(loader.index(), (TxIndex{{0, 0}, {1, c.period}, {2, 2 * c.period}})) << c.fps;
    }
}

TEST_F(ImageSequence, FrameTextsFollowTheIndex)
{
    const QString file =
        WriteIndex(dir, "<sequence count=\"4\" fps=\"4\">"
                        "<file name=\"a.tif\" index=\"0\"/><file name=\"b.tif\" index=\"1\"/>"
                        "<file name=\"c.tif\" index=\"2\" timestamp_nsec=\"3723250000000\"/>"
                        "<file name=\"d.tif\" index=\"3\" timestamp_nsec=\"361999999000000\"/>"
                        "</sequence>");
    CxImageSequenceLoader loader;
    loader.setInputFile(file);
    ASSERT_TRUE(loader.load());
    // 3723.25 s = 1 h 2 min 3.25 s; 361999.999 s = 100 h 33 min 19.999 s.
    const QStringList expected{"00:00:00.000", "00:00:00.250", "01:02:03.250", "100:33:19.999"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loader.frameText(i), expected[i]) << i;
    // Frames outside 0 to size-1 give empty text.
    EXPECT_EQ(loader.frameText(-1), "");
    EXPECT_EQ(loader.frameText(4), "");
}

// Each case breaks one rule. A name must be a plain name inside the frames folder. Count must be a
// number equal to the number of file elements. Count and fps must both be present. The root and
// child tags must match. Each file element needs an index. Comments and entity declarations are
// refused.
TEST_F(ImageSequence, BadIndexesAreRefusedWhole)
{
    const QByteArray good = "<file name=\"Image-00000.tif\" index=\"0\"/>";
    struct Case {
        const char* what;
        QByteArray text;
    };
    const Case cases[] = {
        {"parent name", "<sequence count=\"2\" fps=\"1\">" + good +
                            "<file name=\"../x.tif\" index=\"1\"/></sequence>"},
        {"absolute name", "<sequence count=\"2\" fps=\"1\">" + good +
                              "<file name=\"/etc/hostname\" index=\"1\"/></sequence>"},
        {"sub-folder name",
         "<sequence count=\"1\" fps=\"1\"><file name=\"a/b.tif\" index=\"0\"/></sequence>"},
        {"backslash name",
         "<sequence count=\"1\" fps=\"1\"><file name=\"a\\b.tif\" index=\"0\"/></sequence>"},
        {"dot", "<sequence count=\"1\" fps=\"1\"><file name=\".\" index=\"0\"/></sequence>"},
        {"dot dot", "<sequence count=\"1\" fps=\"1\"><file name=\"..\" index=\"0\"/></sequence>"},
        {"empty name", "<sequence count=\"1\" fps=\"1\"><file name=\"\" index=\"0\"/></sequence>"},
        {"count above", "<sequence count=\"2\" fps=\"1\">" + good + "</sequence>"},
        {"count below", "<sequence count=\"0\" fps=\"1\">" + good + "</sequence>"},
        {"count not a number", "<sequence count=\"one\" fps=\"1\">" + good + "</sequence>"},
        {"count huge", "<sequence count=\"2147483647\" fps=\"1\">" + good + "</sequence>"},
        {"comment", "<sequence count=\"1\" fps=\"1\"><!-- x -->" + good + "</sequence>"},
        {"no count", "<sequence fps=\"1\">" + good + "</sequence>"},
        {"no fps", "<sequence count=\"1\">" + good + "</sequence>"},
        {"wrong root", "<sequences count=\"1\" fps=\"1\">" + good + "</sequences>"},
        {"wrong child", "<sequence count=\"1\" fps=\"1\"><frame name=\"a.tif\" index=\"0\"/>"
                        "</sequence>"},
        {"no index", "<sequence count=\"1\" fps=\"1\"><file name=\"a.tif\"/></sequence>"},
        {"external entity", "<!DOCTYPE sequence [<!ENTITY x SYSTEM \"/etc/hostname\">]>"
                            "<sequence count=\"1\" fps=\"1\"><file name=\"&x;\" index=\"0\"/>"
                            "</sequence>"},
        {"entity bomb",
         "<!DOCTYPE sequence [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
         "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
         "<sequence count=\"1\" fps=\"1\"><file name=\"&f;\" index=\"0\"/></sequence>"},
    };
    for (const Case& c : cases) {
        const QString file = WriteIndex(dir, c.text);
        CxImageSequenceLoader loader;
        loader.setInputFile(file);
        quiltest::LogCapture log;
        // A refused index leaves nothing behind: the file list, size and loaded flag all stay
        // empty, and exactly two error lines are logged.
        EXPECT_FALSE(loader.load()) << c.what;
        EXPECT_TRUE(loader.files().isEmpty()) << c.what;
        EXPECT_EQ(loader.sequenceSize(), 0) << c.what;
        EXPECT_FALSE(loader.loaded()) << c.what;
        EXPECT_EQ(
            log.lines(),
            (QStringList{
                ErrorLine(QStringLiteral("Invalid sequence file '%1'.").arg(file)),
                ErrorLine(QStringLiteral("Failed to load the image sequence '%1'.").arg(file))}))
            << c.what;
        // The data request loads again and gives nothing either.
        EXPECT_EQ(loader.data(0), nullptr) << c.what;
    }
}

TEST_F(ImageSequence, TruncatedIndexReportsTheParserError)
{
    // The text ends mid-attribute, so the XML parser itself fails.
    const QString file = WriteIndex(dir, "<sequence count=\"1\" fps=\"1\"><file name=\"a.t");
    CxImageSequenceLoader loader;
    loader.setInputFile(file);
    quiltest::LogCapture log;
    EXPECT_FALSE(loader.load());
    EXPECT_TRUE(loader.files().isEmpty());
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2);
    // Only the prefix before the parser's own message is compared, because that message text comes
    // from the parser; a line and column position must follow it.
    EXPECT_TRUE(lines[0].startsWith(
        ErrorLine(QStringLiteral("Invalid sequence file '%1'. Error: '").arg(file)).chopped(1)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(", line: 1, column: ")) << lines[0].toStdString();
}

TEST_F(ImageSequence, MissingOrEmptyIndexIsReported)
{
    struct Case {
        const char* what;
        QString file;
        QString message;
    };
    const QString missing = path("none.sequence");
    // A well-formed index with count 0 fails with a message of its own rather than as invalid.
    const QString empty = WriteIndex(dir, "<sequence count=\"0\" fps=\"1\"/>");
    const Case cases[] = {
        {"missing", missing, QStringLiteral("Filename '%1' not exists.").arg(missing)},
        {"empty", empty, QStringLiteral("The sequence is empty: '%1'.").arg(empty)},
    };
    for (const Case& c : cases) {
        CxImageSequenceLoader loader;
        loader.setInputFile(c.file);
        quiltest::LogCapture log;
        EXPECT_FALSE(loader.load()) << c.what;
        ASSERT_FALSE(log.lines().isEmpty()) << c.what;
        // Only the first logged line is pinned; further lines may follow it.
        EXPECT_EQ(log.lines().first(), ErrorLine(c.message)) << c.what;
    }
}

TEST_F(ImageSequence, FramesLoadOnlyThroughSingleImageLoaders)
{
    // InitGui registers the sequence loader, so a frame named ".sequence" could find it. A nested
    // sequence must still be refused like an unknown suffix, with a single error line.
    zv::InitGui();
    for (const char* first : {"inner.sequence", "frame.unknownsuffix"}) {
        const QString file =
            WriteIndex(dir, QByteArray("<sequence count=\"1\" fps=\"1\"><file name=\"") + first +
                                "\" index=\"0\"/></sequence>");
        CxImageSequenceLoader loader;
        loader.setInputFile(file);
        quiltest::LogCapture log;
        EXPECT_FALSE(loader.load()) << first;
        EXPECT_FALSE(loader.loaded()) << first;
        EXPECT_EQ(log.lines(),
                  QStringList{ErrorLine(
                      QStringLiteral("No appropriate loader found for sequence '%1'.").arg(file))})
            << first;
    }
}

TEST_F(ImageSequence, MissingFrameLeavesTheOthersReadable)
{
    const QString file = path("run.sequence");
    // The stamps are 0, 1 and 2 ns, enough for three frame files.
    ASSERT_TRUE(record(file, {0, 1, 2}));
    ASSERT_TRUE(QFile::remove(path("run_files/Image-00001.tif")));
    CxImageSequenceLoader loader;
    loader.setInputFile(file);
    {
        quiltest::LogCapture log;
        // No explicit load is made here, so data loads the index itself. The missing file gives
        // null and an error naming it, but the index stays loaded.
        EXPECT_EQ(loader.data(1), nullptr);
        ASSERT_FALSE(log.lines().isEmpty());
        EXPECT_TRUE(log.lines().contains(ErrorLine("Failed to load file 'Image-00001.tif'.")))
            << log.lines().join('\n').toStdString();
    }
    for (int frame : {0, 2}) {
        std::unique_ptr<zv::IxData> d(loader.data(frame));
        ASSERT_NE(d, nullptr) << frame;
        EXPECT_EQ(Samples(d.get()), ExpectedSamples(10 * frame));
    }
    // Frame numbers outside 0 to size-1 give null.
    for (int frame : {-1, 3})
        EXPECT_EQ(loader.data(frame), nullptr) << frame;
}

TEST_F(ImageSequence, NewInputFileDropsTheFrames)
{
    const QString file = path("run.sequence");
    ASSERT_TRUE(record(file, {0, 1}));
    CxImageSequenceLoader loader;
    loader.setInputFile(file);
    ASSERT_TRUE(loader.load());
    // Setting the same file again keeps the loaded index. A different file unloads it and moves
    // filesPath to the new name's folder.
    loader.setInputFile(file);
    EXPECT_TRUE(loader.loaded());
    loader.setInputFile(path("other.sequence"));
    EXPECT_FALSE(loader.loaded());
    EXPECT_EQ(loader.sequenceSize(), 0);
    EXPECT_EQ(loader.filesPath(), path("other_files/"));
}

// Writes a small file, making its folders.
void Touch(const QString& file)
{
    // Creates parent folders first, so the name may lie in nested folders that do not exist yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST_F(ImageSequence, OpenRemovesOnlyItsOwnFrameFiles)
{
    // Files open treats as its own: Image- with five or more digits directly in the frames folder,
    // whatever the suffix, and .metadata files of that form in its metadata folder. Other
    // prefixes, four digits, an extra suffix, subfolders and other metadata names are left alone.
    const QStringList own{"run_files/Image-00007.tif", "run_files/Image-00000.png",
                          "run_files/Image-123456.bmp", "run_files/metadata/Image-00007.metadata"};
    const QStringList foreign{"run_files/notes.txt",           "run_files/Other-00001.tif",
                              "run_files/Image-0001.tif",      "run_files/Image-00001.tif.bak",
                              "run_files/sub/Image-00002.tif", "run_files/metadata/notes.metadata"};
    for (const QString& name : own + foreign)
        Touch(path(name));
    CxImageSequenceSaver saver;
    saver.setOutputFile(path("run.sequence"));
    ASSERT_TRUE(saver.open());
    for (const QString& name : own)
        EXPECT_FALSE(QFileInfo::exists(path(name))) << name.toStdString();
    for (const QString& name : foreign)
        EXPECT_TRUE(QFileInfo::exists(path(name))) << name.toStdString();
    EXPECT_TRUE(saver.close());
}

// Open refuses a frames folder that is a symbolic link, or one that another existing index also
// maps to. The folder name keeps only the part before the first dot, so "a.b" and "a.c" both give
// "a_files". Each refusal logs one error, keeps the folder's files and creates no index.
TEST_F(ImageSequence, OpenRefusesLinkedAndSharedFramesFolders)
{
    // A link to a folder elsewhere.
    Touch(path("elsewhere/Image-00000.tif"));
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("linked_files")));
    // "a.b.sequence" and "a.c.sequence" both own "a_files".
    Touch(path("a.b.sequence"));
    Touch(path("a_files/Image-00000.tif"));
    struct Case {
        QString file;
        QString message;
        QString kept;
    };
    const Case cases[] = {
        {path("linked.sequence"),
         QStringLiteral("The frames folder '%1' is a symbolic link.").arg(path("linked_files/")),
         path("elsewhere/Image-00000.tif")},
        {path("a.c.sequence"),
         QStringLiteral("The frames folder '%1' belongs to another sequence.")
             .arg(path("a_files/")),
         path("a_files/Image-00000.tif")},
    };
    for (const Case& c : cases) {
        CxImageSequenceSaver saver;
        saver.setOutputFile(c.file);
        quiltest::LogCapture log;
        EXPECT_FALSE(saver.open()) << c.file.toStdString();
        EXPECT_EQ(log.lines(), QStringList{ErrorLine(c.message)});
        EXPECT_TRUE(QFileInfo::exists(c.kept)) << c.kept.toStdString();
        EXPECT_FALSE(QFileInfo::exists(c.file)) << c.file.toStdString();
    }
    // The index that owns the folder records into it.
    CxImageSequenceSaver owner;
    owner.setOutputFile(path("a.b.sequence"));
    // The index that owns the folder may open it.
    EXPECT_TRUE(owner.open());
    EXPECT_TRUE(owner.close());
}

TEST_F(ImageSequence, SideFilesLieInTheMetadataFolder)
{
    CxImageSequenceSaver saver;
    saver.setOutputFile(path("meta.sequence"));
    // With this set, each frame also gets a .metadata file in the metadata subfolder, and the
    // index writes metadata_exported as 1.
    saver.setSaveMetadataToSeparatedFile(true);
    ASSERT_TRUE(saver.open());
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<zv::CxImageData> frame(MakeFrame(i, std::uint64_t(i) * kSecond));
        // The second argument is the frame index, which names the files Image-00000 and
        // Image-00001.
        ASSERT_TRUE(saver.save(frame.get(), i));
    }
    ASSERT_TRUE(saver.close());
    for (const char* name : {"Image-00000", "Image-00001"}) {
        EXPECT_TRUE(QFileInfo(path("meta_files/%1.tif").arg(name)).isFile()) << name;
        EXPECT_TRUE(QFileInfo(path("meta_files/metadata/%1.metadata").arg(name)).isFile()) << name;
    }
    const QDomElement root = readRoot(path("meta.sequence"));
    EXPECT_EQ(root.attribute("metadata_exported"), "1");
    EXPECT_EQ(root.attribute("metadata_dir"), "metadata");
}

TEST_F(ImageSequence, FailedIndexWriteFailsTheClose)
{
    CxImageSequenceSaver saver;
    saver.setOutputFile(path("full.sequence"));
    ASSERT_TRUE(saver.open());
    for (int i = 0; i < 8; ++i) {
        std::unique_ptr<zv::CxImageData> frame(MakeFrame(i, std::uint64_t(i) * kSecond));
        ASSERT_TRUE(saver.save(frame.get(), i));
    }
    quiltest::LogCapture log;
    bool closed = true;
    {
        // Eight file elements need far more than 64 bytes.
        quiltest::FileSizeLimit limit(64);
        // Only close runs under the 64-byte limit, so the frames already saved are unaffected and
        // the index write fails.
        closed = saver.close();
    }
    EXPECT_FALSE(closed);
    EXPECT_TRUE(log.lines().contains(
        ErrorLine(QStringLiteral("Failed to write the file '%1'.").arg(path("full.sequence")))));
}

TEST_F(ImageSequence, SaverWithoutAFrameFormat)
{
    CxImageSequenceSaver saver;
    saver.setOutputFile(path("x.sequence"));
    {
        quiltest::LogCapture log;
        std::unique_ptr<zv::CxImageData> frame(MakeFrame(0, 0));
        // A save before open finds no frame saver and fails with the "not initialized" error.
        EXPECT_FALSE(saver.save(frame.get(), 0));
        EXPECT_TRUE(log.lines().contains(ErrorLine("Image saver is not initialized.")));
    }
    quiltest::LogCapture log;
    saver.setOptions({{"zv_key_seq_format_suffix", "xyz"}});
    // An unknown frame suffix makes open fail with a warning then an error, and no index file is
    // created.
    EXPECT_FALSE(saver.open());
    EXPECT_EQ(log.lines(), (QStringList{WarningLine("No data saver found for format 'xyz'."),
                                        ErrorLine("No saver found for format 'xyz'.")}));
    EXPECT_FALSE(QFileInfo::exists(path("x.sequence")));
}

TEST_F(ImageSequence, OptionWidgetChoosesTheFrameFormat)
{
    CxImageSequenceSaver saver;
    saver.setOptions({{"zv_key_seq_format_suffix", "png"}});
    QWidget parent;
    // The widget is parented to the dialog's widget, and its combo box starts on the suffix from
    // the options.
    QWidget* widget = saver.widgetForSaveDlg(&parent);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parent(), &parent);
    auto* combo = widget->findChild<QComboBox*>("cbTileFormat");
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(zv::IxDataFormatManager::fileExtFromFormatSignature(combo->currentText()), "png");
    // The options are read back from the combo's current format signature; a widget without that
    // combo gives no options.
    EXPECT_EQ(saver.optionsFromSaveDlg(widget),
              (QMap<QString, QVariant>{{"zv_key_seq_format_suffix", "png"}}));
    const int tif = combo->findText("tif", Qt::MatchContains);
    ASSERT_GE(tif, 0);
    combo->setCurrentIndex(tif);
    EXPECT_EQ(saver.optionsFromSaveDlg(widget).value("zv_key_seq_format_suffix").toString(),
              zv::IxDataFormatManager::fileExtFromFormatSignature(combo->itemText(tif)));
    QWidget empty;
    EXPECT_TRUE(saver.optionsFromSaveDlg(&empty).isEmpty());
}

} // namespace
