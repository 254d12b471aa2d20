/*
 * Checks the file log. StartLogFile names a file after the log clock and opens it in the
 * application's local data "log" folder, after first pruning older files there. Each message
 * becomes one line in that file and is still passed to the handler that was installed before the
 * start. A file that grows past 10 MiB is followed by a new one. The fixture empties the folder,
 * pins the clock to g_now through SetLogClock and installs Recorder before each test, so Recorder
 * plays the previous handler and g_recorded shows what was passed on. TearDown closes the log and
 * restores the clock and the default handler, so no test inherits the last one's file or handler.
 */
#include "zvcore/core/log/log.h"
#include "zvcore/core/log/logfile_p.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <thread>
#include <vector>

using namespace zv;

namespace {

// One mebibyte, 1,048,576 bytes; the tests below use ten files and 50 * kMiB as the pruning limits
// and 10 * kMiB = 10,485,760 bytes as the size that starts a new file.
constexpr qint64 kMiB = 1024 * 1024;

// What reached the handler that was in force before the log's own.
QMutex g_recordMutex;
// Written from four threads at once in MessagesFromManyThreadsStayWhole, so Recorder and Recorded
// both take g_recordMutex.
QStringList g_recorded;

// Keeps only the text, which arrives without the line end the log adds in its file.
void Recorder(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&g_recordMutex);
    g_recorded.append(text);
}

// Returns a copy taken under the lock, so assertions compare a fixed snapshot while other threads
// may still append.
QStringList Recorded()
{
    QMutexLocker lock(&g_recordMutex);
    return g_recorded;
}

// The time the log reads through TestClock; tests move it forward to give a new file a later name.
QDateTime g_now;
QDateTime TestClock() { return g_now; }

// StartLogFile is expected to create its file in this folder.
QString Folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
           QStringLiteral("/log");
}

// A missing or unopenable file reads as empty.
QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file of the given size (sparse) and modification time.
void MakeFile(const QString& name, qint64 size, const QDateTime& modified)
{
    // Opening WriteOnly creates the file or truncates an existing one.
    QFile f(Folder() + QLatin1Char('/') + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // resize extends the file without writing data, so a 50 MiB file costs no time; ASSERT_TRUE
    // here ends only this helper, not the test.
    ASSERT_TRUE(f.resize(size));
    // Set after the resize, since changing the size would stamp the current time, and the pruning
    // ranks files by this time.
    ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
}

// Only regular files ending in .log, sorted by name, so the directory old.log is left out.
QStringList LogFiles()
{
    return QDir(Folder()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
}

class LogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // UnopenableFileIsReportedOnStandardErrorOnly leaves a plain file at the folder's path,
        // and mkpath would fail on it.
        QFile::remove(Folder()); // a file left in the folder's place
        QDir(Folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Folder()));
        g_recorded.clear();
        // Every test's first file is named after this time: 2020-03-19_07-05-09.log.
        g_now = QDateTime(QDate(2020, 3, 19), QTime(7, 5, 9));
        SetLogClock(&TestClock);
        // Installed before StartLogFile so that the log takes Recorder as the handler it passes
        // messages on to.
        qInstallMessageHandler(&Recorder);
    }
    void TearDown() override
    {
        // Closed first, while Recorder is still in place; the clock and the handler are reset
        // after.
        CloseLogFile();
        SetLogClock(nullptr);
        qInstallMessageHandler(nullptr);
    }
};

} // namespace

// Every field but the year is padded to two digits: month 3 becomes "03", while year 987 stays
// "987".
TEST(LogFileName, DateAndTimePaddedYearNot)
{
    EXPECT_EQ(LogFileName(QDateTime(QDate(2020, 3, 19), QTime(7, 5, 9))),
              QStringLiteral("2020-03-19_07-05-09.log"));
    EXPECT_EQ(LogFileName(QDateTime(QDate(987, 12, 1), QTime(23, 59, 0))),
              QStringLiteral("987-12-01_23-59-00.log"));
}

TEST_F(LogFile, EveryMessageIsWrittenAsItsOwnLineAndPassedOn)
{
    StartLogFile();
    const QString path = LogFilePath();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("2020-03-19_07-05-09.log"));
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(Folder()).absoluteFilePath());

    // The ERROR line quotes the text and escapes its inner quotes, while for a warning the level
    // word itself comes out quoted.
    LogError(QStringLiteral("disk \"A\" full"));
    LogWarning(QStringLiteral("slow"));
    // Streamed parts are joined with a space, giving "plain 3".
    qInfo() << "plain" << 3;
    // The UTF-8 bytes of a printf-style message reach the file unchanged.
    qWarning("%s", "\xc3\xa4 umlaut");
    EXPECT_EQ(Contents(path), QByteArray("ERROR | \"disk \\\"A\\\" full\"\n"
                                         "\"WARN\" | \"slow\"\n"
                                         "plain 3\n"
                                         "\xc3\xa4 umlaut\n"));
    // All four messages also reach Recorder, with the text of the file line minus its line end.
    EXPECT_EQ(Recorded().size(), 4);
    EXPECT_EQ(Recorded().first(), QStringLiteral("ERROR | \"disk \\\"A\\\" full\""));
}

TEST_F(LogFile, StartKeepsTheTenNewestOfTwelveFiles)
{
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    // Twelve 1 MiB files, each one second newer than the last: 12 MiB stays under 50 MiB, so only
    // the count of ten prunes here.
    for (int i = 0; i < 12; ++i)
        MakeFile(LogFileName(base.addSecs(i)), kMiB, base.addSecs(i));
    MakeFile(QStringLiteral("notes.txt"), 1, base);
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("old.log")));

    StartLogFile();
    const QStringList files = LogFiles();
    // Ten kept old files plus the new one make 11, so the new file is not counted among the ten;
    // the two oldest go.
    ASSERT_EQ(files.size(), 11);
    EXPECT_FALSE(files.contains(LogFileName(base)));
    EXPECT_FALSE(files.contains(LogFileName(base.addSecs(1))));
    EXPECT_TRUE(files.contains(LogFileName(base.addSecs(2))));
    EXPECT_TRUE(files.contains(QStringLiteral("2020-03-19_07-05-09.log")));
    // Only regular *.log files are pruned: notes.txt and the directory old.log remain.
    EXPECT_TRUE(QFileInfo::exists(Folder() + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo(Folder() + QStringLiteral("/old.log")).isDir());
}

TEST_F(LogFile, StartKeepsOnlyTheNewestFilesWithinFiftyMiB)
{
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    // Running total from the newest: 30, then 45, then 55 passes 50 MiB at c, so c goes, and so do
    // d and e although each is one byte.
    MakeFile(QStringLiteral("a.log"), 30 * kMiB, base.addSecs(10)); // newest
    MakeFile(QStringLiteral("b.log"), 15 * kMiB, base.addSecs(9));
    MakeFile(QStringLiteral("c.log"), 10 * kMiB, base.addSecs(8)); // 55 MiB in all
    MakeFile(QStringLiteral("d.log"), 1, base.addSecs(7));
    MakeFile(QStringLiteral("e.log"), 1, base.addSecs(6));

    StartLogFile();
    EXPECT_EQ(LogFiles(), (QStringList{QStringLiteral("2020-03-19_07-05-09.log"),
                                       QStringLiteral("a.log"), QStringLiteral("b.log")}));
}

TEST_F(LogFile, RunningTotalDecidesSoEvenTheNewestCanGo)
{
    const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
    // A file of exactly 50 MiB is kept, so the limit is inclusive.
    MakeFile(QStringLiteral("exact.log"), 50 * kMiB, base.addSecs(3));
    CleanLogFolder(Folder());
    EXPECT_EQ(LogFiles(), QStringList{QStringLiteral("exact.log")});

    // Files counted before are counted even once deleted.
    MakeFile(QStringLiteral("huge.log"), 50 * kMiB + 1, base.addSecs(4));
    // huge passes the limit alone and goes; tiny, which is older, goes too, because huge's size
    // stays in the total after huge is deleted.
    MakeFile(QStringLiteral("tiny.log"), 1, base.addSecs(2));
    CleanLogFolder(Folder());
    EXPECT_TRUE(LogFiles().isEmpty());
}

TEST_F(LogFile, FilesOfEqualTimeAreRankedByName)
{
    const QDateTime t(QDate(2020, 1, 1), QTime(0, 0));
    // Eleven one-byte files with one time: only the count limit applies, and the name breaks the
    // tie.
    for (char c = 'a'; c <= 'k'; ++c)
        MakeFile(QStringLiteral("%1.log").arg(QLatin1Char(c)), 1, t);
    CleanLogFolder(Folder());
    const QStringList files = LogFiles();
    EXPECT_EQ(files.size(), 10);
    // k.log, last by name, ranks as the oldest and is the one removed.
    EXPECT_FALSE(files.contains(QStringLiteral("k.log")));
}

TEST_F(LogFile, MessageCrossingTenMiBStaysWholeAndTheNextGoesToANewFile)
{
    StartLogFile();
    const QString first = LogFilePath();
    // This leaves the file 60 bytes below the 10,485,760-byte limit, so it stays the current file.
    qInfo().noquote() << QString(10485699, QLatin1Char('a')); // 10,485,700 bytes with its end
    EXPECT_EQ(QFileInfo(first).size(), 10485700);
    EXPECT_EQ(LogFilePath(), first);

    // 61 seconds later, so the next file gets a new name ending in 07-06-10.
    g_now = g_now.addSecs(61);
    qInfo().noquote() << QString(99, QLatin1Char('b')); // to 10,485,800
    // The 100-byte message that crosses the limit is written whole into the old file; only after
    // that does the log move to a new file.
    EXPECT_EQ(QFileInfo(first).size(), 10485800);
    EXPECT_TRUE(Contents(first).endsWith(QByteArray(99, 'b') + '\n'));
    EXPECT_EQ(QFileInfo(LogFilePath()).fileName(), QStringLiteral("2020-03-19_07-06-10.log"));

    qInfo() << "next";
    EXPECT_EQ(Contents(LogFilePath()), QByteArray("next\n"));
    EXPECT_EQ(QFileInfo(first).size(), 10485800);
}

TEST_F(LogFile, SwitchWithinOneSecondDoesNotOverwrite)
{
    StartLogFile();
    const QString first = LogFilePath();
    // With its line end this message makes 10,485,762 bytes, past the limit in one write and
    // within the same clock second.
    qInfo().noquote() << QString(10485761, QLatin1Char('a'));
    const QString second = LogFilePath();
    EXPECT_NE(second, first);
    // The name for that second is already taken, so a "_1" suffix keeps the first file from being
    // overwritten.
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("2020-03-19_07-05-09_1.log"));
    qInfo() << "after";
    EXPECT_EQ(QFileInfo(first).size(), 10485762);
    EXPECT_EQ(Contents(second), QByteArray("after\n"));
}

TEST_F(LogFile, ClosedLogStillPassesMessagesOn)
{
    StartLogFile();
    const QString path = LogFilePath();
    qInfo() << "open";
    CloseLogFile();
    // Closing clears the path; the message after it misses the file but still reaches Recorder.
    EXPECT_TRUE(LogFilePath().isEmpty());
    qInfo() << "closed";
    EXPECT_EQ(Contents(path), QByteArray("open\n"));
    EXPECT_EQ(Recorded(), (QStringList{QStringLiteral("open"), QStringLiteral("closed")}));
}

TEST_F(LogFile, RestartOpensANewFileWithoutChainingTheHandlerToItself)
{
    StartLogFile();
    const QString first = LogFilePath();
    CloseLogFile();
    // One second later, so the second file's name differs from the first.
    g_now = g_now.addSecs(1);
    StartLogFile();
    ASSERT_NE(LogFilePath(), first);
    qInfo() << "once";
    EXPECT_EQ(Contents(LogFilePath()), QByteArray("once\n"));
    // "once" is recorded a single time, so the second start did not take the log's own handler,
    // still installed after the close, as its previous one.
    EXPECT_EQ(Recorded(), QStringList{QStringLiteral("once")});
}

// A handler installed over the log's own between a shutdown and a restart that hands every
// message back to the one it replaced, as it is or marked as its own.
QtMessageHandler g_replaced = nullptr;
// When true, the text handed back differs from what the log sent; the test runs both ways.
bool g_marks = false;

// Records the message, then forwards it to g_replaced, which holds the log's handler, so the
// message enters the log again.
void HandsBack(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Recorder(type, context, text);
    if (g_replaced != nullptr)
        g_replaced(type, context, g_marks ? QStringLiteral("[x] ") + text : text);
}

TEST_F(LogFile, HandlerInstalledBetweenStartsIsReachedWithoutCircling)
{
    for (bool marks : {false, true}) {
        SCOPED_TRACE(marks);
        g_recorded.clear();
        StartLogFile();
        CloseLogFile();
        g_marks = marks;
        g_replaced = qInstallMessageHandler(&HandsBack);
        // CloseLogFile left LogMessageHandler installed, and HandsBack now replaces it and calls
        // it.
        ASSERT_EQ(g_replaced, &LogMessageHandler);
        g_now = g_now.addSecs(1);
        // This start finds HandsBack as the current handler, and HandsBack calls the log's handler
        // in turn: a loop the log has to end.
        StartLogFile();
        qInfo() << "once";
        const QString path = LogFilePath();
        CloseLogFile();
        // Recorder is put back and g_replaced cleared before the next pass and before TearDown.
        qInstallMessageHandler(&Recorder);
        g_replaced = nullptr;

        EXPECT_EQ(Contents(path), QByteArray("once\n"));
        ASSERT_FALSE(Recorded().isEmpty());
        EXPECT_EQ(Recorded().first(), QStringLiteral("once"));
        // "once" appears once in the file and once among the recorded texts, with or without the
        // mark.
        EXPECT_EQ(Recorded().count(QStringLiteral("once")), 1);
    }
}

TEST_F(LogFile, MessageSentWhileTheLogIsHeldGoesOnlyToThePreviousHandler)
{
    // The previous handler runs under the log mutex; a message it produces comes back into
    // the log's handler on the same thread.
    static bool inner = false;
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            Recorder(type, context, text);
            if (!inner) {
                inner = true;
                // Both the direct call and the qWarning enter the log again on this thread while
                // it still holds its mutex.
                LogMessageHandler(QtWarningMsg, context, QStringLiteral("from inside"));
                qWarning("also from inside");
                inner = false;
            }
        });
    StartLogFile();
    qInfo() << "outer";
    // Neither inner message reaches the file, yet "from inside" still reaches the previous
    // handler, after "outer".
    EXPECT_EQ(Contents(LogFilePath()), QByteArray("outer\n"));
    EXPECT_TRUE(Recorded().contains(QStringLiteral("from inside")));
    EXPECT_EQ(Recorded().first(), QStringLiteral("outer"));
}

TEST_F(LogFile, MessagesFromManyThreadsStayWhole)
{
    StartLogFile();
    std::vector<std::thread> threads;
    // Four threads of 200 messages each make 800 lines of about 70 bytes, far below 10 MiB, so all
    // of them land in one file.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                qInfo().noquote() << QStringLiteral("thread %1 message %2 ").arg(t).arg(i)
                                  << QString(50, QLatin1Char('x'));
        });
    for (std::thread& t : threads)
        t.join();
    const QList<QByteArray> lines = Contents(LogFilePath()).split('\n');
    ASSERT_EQ(lines.size(), 801); // the last line end leaves an empty tail
    for (int i = 0; i < 800; ++i)
        EXPECT_TRUE(lines[i].startsWith("thread ") && lines[i].endsWith(QByteArray(50, 'x')));
    EXPECT_EQ(Recorded().size(), 800);
}

TEST_F(LogFile, UnopenableFileIsReportedOnStandardErrorOnly)
{
    QDir(Folder()).removeRecursively();
    // A file at the folder's path makes the log folder impossible to create.
    QFile blocker(Folder()); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    testing::internal::CaptureStderr();
    StartLogFile();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to open the log file.\n");
    EXPECT_TRUE(LogFilePath().isEmpty());
    // qInstallMessageHandler returns the handler it replaces; getting Recorder back shows that
    // StartLogFile left SetUp's handler in place.
    EXPECT_EQ(qInstallMessageHandler(&Recorder), &Recorder); // no handler was installed
}
