#include "vek_utils/protocol.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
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

    // A full disk fails only when the buffered lines reach it.
    if (QFile::exists("/dev/full")) {
        EXPECT_FALSE(protocol.save("/dev/full"));
    }
}

TEST(Protocol, WorkerWritesWhileAnotherThreadReads)
{
    util::Protocol protocol;
    constexpr int kLines = 2000;
    std::atomic<bool> done{false};
    QThread* writer = QThread::create([&] {
        for (int i = 0; i < kLines; ++i)
            protocol.addMessage(QString::number(i));
        done = true;
    });
    writer->start();
    int checked = 0;
    while (!done) {
        const QStringList lines = protocol.getProtocol();
        // Lines appear in order and the last one is never ahead of the list.
        for (int i = 0; i < lines.size(); ++i)
            ASSERT_TRUE(lines.at(i).endsWith("]: " + QString::number(i)));
        const QString last = protocol.getLastMessage();
        (void)protocol.isEmpty();
        checked += last.isEmpty() ? 0 : 1;
    }
    writer->wait();
    delete writer;
    EXPECT_EQ(protocol.getProtocol().size(), kLines);
    EXPECT_TRUE(protocol.getLastMessage().endsWith("]: " + QString::number(kLines - 1)));
}

} // namespace
