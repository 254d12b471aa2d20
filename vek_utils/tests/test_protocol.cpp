#include "reentry.h"

#include "vek_utils/protocol.h"

#include "testsupport/filesizelimit.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

namespace {

// The stamp the protocol writes is the local time in Qt's text form, whatever the locale
// names the day and month; a line is right when it matches the time before or after it.
bool stampedWithin(const QString& line, const QDateTime& before, const QDateTime& after,
                   const QString& message)
{
    for (const QDateTime& t : {before, after}) {
        if (line == QLatin1Char('[') + t.toString(Qt::TextDate) + QLatin1String("]: ") + message)
            return true;
    }
    return false;
}

TEST(Protocol, NewProtocolIsEmpty)
{
    util::Protocol protocol;
    EXPECT_TRUE(protocol.isEmpty());
    EXPECT_TRUE(protocol.getProtocol().isEmpty());
    EXPECT_EQ(protocol.getLastMessage(), QString());
    EXPECT_EQ(protocol.getMessage(0), QString());
}

TEST(Protocol, LinesCarryTheStampAndTheMessageVerbatim)
{
    util::Protocol protocol;
    QSignalSpy spy(&protocol, &util::Protocol::updated);
    const QDateTime before = QDateTime::currentDateTime();
    protocol.addMessage(QString());
    protocol.addMessage(QStringLiteral("Scan of %1 done."));
    protocol.addMessage(QStringLiteral("Done."));
    const QDateTime after = QDateTime::currentDateTime();

    ASSERT_EQ(protocol.getProtocol().size(), 3);
    EXPECT_TRUE(stampedWithin(protocol.getMessage(0), before, after, QString()));
    EXPECT_TRUE(protocol.getMessage(0).endsWith(QLatin1String("]: ")));
    EXPECT_TRUE(stampedWithin(protocol.getMessage(1), before, after, "Scan of %1 done."));
    EXPECT_TRUE(stampedWithin(protocol.getLastMessage(), before, after, "Done."));
    EXPECT_EQ(protocol.getLastMessage(), protocol.getMessage(2));
    EXPECT_EQ(protocol.getMessage(-1), QString());
    EXPECT_EQ(protocol.getMessage(3), QString());
    EXPECT_FALSE(protocol.isEmpty());

    ASSERT_EQ(spy.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(spy.at(i).at(0).toInt(), i);
}

TEST(Protocol, ResetClearsAndSignalsMinusOneEvenWhenEmpty)
{
    util::Protocol protocol;
    QSignalSpy spy(&protocol, &util::Protocol::updated);
    protocol.reset();
    protocol.addMessage("a");
    protocol.reset();
    ASSERT_EQ(spy.size(), 3);
    EXPECT_EQ(spy.at(0).at(0).toInt(), -1);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0);
    EXPECT_EQ(spy.at(2).at(0).toInt(), -1);
    EXPECT_TRUE(protocol.isEmpty());
    EXPECT_EQ(protocol.getLastMessage(), QString());
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

TEST(Protocol, SaveWritesEveryLineAsUtf8WithLineFeeds)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("protocol.txt");
    util::Protocol protocol;
    ASSERT_TRUE(protocol.save(path));
    EXPECT_EQ(readAll(path), QByteArray());

    protocol.addMessage(QString::fromUtf8("Zürich µm"));
    protocol.addMessage("Done.");
    ASSERT_TRUE(protocol.save(path));
    const QStringList lines = protocol.getProtocol();
    EXPECT_EQ(readAll(path), (lines.at(0) + '\n' + lines.at(1) + '\n').toUtf8());

    // A shorter protocol truncates the old file.
    protocol.reset();
    protocol.addMessage("x");
    ASSERT_TRUE(protocol.save(path));
    EXPECT_EQ(readAll(path), (protocol.getMessage(0) + '\n').toUtf8());
}

TEST(Protocol, SaveReportsFilesItCannotWrite)
{
    util::Protocol protocol;
    protocol.addMessage("kept");
    QTemporaryDir dir;
    EXPECT_FALSE(protocol.save(dir.filePath("missing/protocol.txt")));
    EXPECT_EQ(protocol.getProtocol().size(), 1);

    // A device in the file's place is refused, and stays the device it was.
    if (QFile::exists("/dev/full")) {
        EXPECT_FALSE(protocol.save("/dev/full"));
        EXPECT_FALSE(QFileInfo("/dev/full").isFile());
    }
    EXPECT_FALSE(protocol.save(dir.path()));
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());
}

// A disk that fills up part way: the save fails, an old file keeps its text and no partial
// file is left beside it; a protocol that fits is written under the same cap.
TEST(Protocol, SaveThatCannotFinishLeavesTheOldFile)
{
    util::Protocol big;
    for (int i = 0; i < 50; ++i)
        big.addMessage(QString(100, QLatin1Char('x')));
    util::Protocol small;
    small.addMessage("ok");
    const QByteArray old("old protocol\n");
    const struct {
        const char* name;
        bool oldFile;
        util::Protocol* protocol;
        bool saved;
    } cases[] = {
        {"over an old file", true, &big, false},
        {"as a new file", false, &big, false},
        {"small over an old file", true, &small, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath("protocol.txt");
        if (c.oldFile) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        {
            quiltest::FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.active());
            EXPECT_EQ(c.protocol->save(path), c.saved);
        }
        const QStringList entries =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (c.saved) {
            EXPECT_EQ(readAll(path), (c.protocol->getMessage(0) + '\n').toUtf8());
        } else if (c.oldFile) {
            EXPECT_EQ(readAll(path), old);
        }
        EXPECT_EQ(entries, c.oldFile || c.saved ? QStringList{"protocol.txt"} : QStringList());
    }
}

// A link is written through: the file it names gets the text, the link stays a link.
TEST(Protocol, SaveWritesThroughALink)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("target.txt");
    const QString link = dir.filePath("protocol.txt");
    ASSERT_TRUE(QFile::link(target, link));
    util::Protocol protocol;
    protocol.addMessage("through");
    ASSERT_TRUE(protocol.save(link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), (protocol.getMessage(0) + '\n').toUtf8());
}

// The text date form put together from its parts: short weekday and month names of the
// system locale, the day without a leading zero, the 24-hour time with seconds, the year.
QString TextStamp(const QDateTime& t)
{
    const QLocale system = QLocale::system();
    const QDate d = t.date();
    const QTime time = t.time();
    return system.dayName(d.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
           system.monthName(d.month(), QLocale::ShortFormat) + QLatin1Char(' ') +
           QString::number(d.day()) + QLatin1Char(' ') +
           QStringLiteral("%1:%2:%3")
               .arg(time.hour(), 2, 10, QLatin1Char('0'))
               .arg(time.minute(), 2, 10, QLatin1Char('0'))
               .arg(time.second(), 2, 10, QLatin1Char('0')) +
           QLatin1Char(' ') + QString::number(d.year());
}

// The stamp names day and month as the system locale does; the application's default
// locale has no say.
TEST(Protocol, StampIsTheTextDateOfTheSystemLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    util::Protocol protocol;
    const QDateTime before = QDateTime::currentDateTime();
    protocol.addMessage(QStringLiteral("Done."));
    const QDateTime after = QDateTime::currentDateTime();
    QLocale::setDefault(saved);

    const QString line = protocol.getLastMessage();
    EXPECT_TRUE(line == QLatin1Char('[') + TextStamp(before) + QLatin1String("]: Done.") ||
                line == QLatin1Char('[') + TextStamp(after) + QLatin1String("]: Done."))
        << line.toStdString() << " vs " << TextStamp(after).toStdString();
}

// A directly connected receiver may read the protocol from another thread while it is told
// of a change: the lock is released before the signal.
TEST(Protocol, SignalsComeAfterTheLockIsReleased)
{
    util::Protocol protocol;
    QStringList seen;
    vektest::UnlockedReads reads;
    QObject::connect(
        &protocol, &util::Protocol::updated, &protocol,
        [&](int index) {
            reads.read([&protocol, &seen, index] {
                seen << (index < 0 ? QString::number(protocol.getProtocol().size())
                                   : protocol.getMessage(index));
            });
        },
        Qt::DirectConnection);
    protocol.addMessage(QStringLiteral("one"));
    protocol.reset();
    ASSERT_EQ(reads.blocked(), 0);
    EXPECT_EQ(reads.count(), 2);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.at(0).endsWith(QLatin1String("]: one")));
    EXPECT_EQ(seen.at(1), QStringLiteral("0"));
}

// The worker appends while the GUI thread reads and receives the queued signals. Half way the
// worker waits until the reader has seen a partial protocol, so reads and writes overlap.
TEST(Protocol, WorkerWritesWhileAnotherThreadReads)
{
    util::Protocol protocol;
    constexpr int kLines = 2000;
    std::atomic<bool> halfway{false};
    std::atomic<bool> seenHalf{false};
    std::atomic<bool> done{false};

    QObject view;
    QVector<int> shown;
    bool shownOnGuiThread = true;
    bool shownLinesThere = true;
    QObject::connect(&protocol, &util::Protocol::updated, &view, [&](int index) {
        shownOnGuiThread = shownOnGuiThread && QThread::currentThread() == view.thread();
        shownLinesThere = shownLinesThere && protocol.getMessage(index).endsWith(
                                                 QLatin1String("]: ") + QString::number(index));
        shown << index;
    });

    QThread* writer = QThread::create([&] {
        for (int i = 0; i < kLines; ++i) {
            protocol.addMessage(QString::number(i));
            if (i == kLines / 2) {
                halfway = true;
                while (!seenHalf)
                    QThread::yieldCurrentThread();
            }
        }
        done = true;
    });
    writer->start();
    bool ordered = true;
    bool emptyAfterLines = false;
    int partialReads = 0;
    while (!done) {
        const bool wasHalfway = halfway;
        const QStringList lines = protocol.getProtocol();
        // Lines appear in order, and a protocol once seen with lines is never empty again.
        for (int i = 0; i < lines.size(); ++i)
            ordered = ordered && lines.at(i).endsWith(QLatin1String("]: ") + QString::number(i));
        emptyAfterLines = emptyAfterLines || (!lines.isEmpty() && protocol.isEmpty());
        const QString last = protocol.getLastMessage();
        ordered = ordered && (lines.isEmpty() || !last.isEmpty());
        if (!lines.isEmpty() && lines.size() < kLines)
            ++partialReads;
        if (wasHalfway)
            seenHalf = true;
        QCoreApplication::processEvents();
    }
    writer->wait();
    delete writer;
    QCoreApplication::processEvents();

    EXPECT_TRUE(ordered);
    EXPECT_FALSE(emptyAfterLines);
    EXPECT_GT(partialReads, 0);
    EXPECT_EQ(protocol.getProtocol().size(), kLines);
    EXPECT_TRUE(protocol.getLastMessage().endsWith("]: " + QString::number(kLines - 1)));
    ASSERT_EQ(shown.size(), kLines);
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(shown.at(i), i);
    EXPECT_TRUE(shownOnGuiThread);
    EXPECT_TRUE(shownLinesThere);
}

} // namespace
