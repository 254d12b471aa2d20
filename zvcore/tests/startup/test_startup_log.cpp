// Start-up with a log file: every message of the process lands in one file named after the
// time it was opened, until shutdown closes it.

#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Lists every *.log file directly in the "log" folder under the application's local data location,
// which depends on the organisation and application names, so each test sets those first.
QFileInfoList LogFiles()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/log";
    return QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files);
}

QByteArray Contents(const QFileInfo& file)
{
    QFile f(file.absoluteFilePath());
    // An unreadable file reads as empty, so the content checks below fail instead of the test
    // stopping.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(CoreStartupLog, OneLogFileFromStartToShutdown)
{
    // The empty-folder check and the count of one file below hold only if the core has not been
    // started earlier in this process.
    if (zv::CoreInitialized())
        GTEST_SKIP() << "needs a fresh process";
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("QuillaineLogTest"));
    ASSERT_TRUE(LogFiles().isEmpty());

    ASSERT_EQ(zv::InitCore(true), 0u);
    zv::LogWarning(QStringLiteral("first line"));
    // A second start while the core runs still returns 0 and must reuse the open file; the count
    // at the end checks that no second one appeared.
    EXPECT_EQ(zv::InitCore(true), 0u); // no second file
    zv::LogError(QStringLiteral("second line"));
    EXPECT_EQ(zv::FinishCore(), 0u);
    // Logged after shutdown closed the file, so the text must not reach it.
    zv::LogError(QStringLiteral("after shutdown"));

    const QFileInfoList files = LogFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files.first().fileName().endsWith(QStringLiteral(".log")));
    const QByteArray text = Contents(files.first());
    EXPECT_TRUE(text.contains("\"WARN\" | \"first line\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("ERROR | \"second line\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("after shutdown")) << text.toStdString();
}

// The program's own handler, installed between a shutdown and a restart; it hands every
// message on to the one it replaced.
QtMessageHandler g_replaced = nullptr;
// Texts the handler has seen; null outside the test, so the still-installed handler only forwards
// and never writes into a destroyed list.
QStringList* g_seen = nullptr;

void ProgramHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_seen != nullptr)
        g_seen->append(text);
    if (g_replaced != nullptr)
        g_replaced(type, context, text);
}

TEST(CoreStartupLog, RestartUnderTheProgramsHandlerReachesItOnce)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Zorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("QuillaineRestartTest"));
    // Stops any core left running by an earlier test; its result is not checked, since there may
    // be nothing to stop.
    zv::FinishCore();
    ASSERT_EQ(zv::InitCore(true), 0u);
    ASSERT_EQ(zv::FinishCore(), 0u);

    QStringList seen;
    g_seen = &seen;
    // Installed after a full start and stop, so the restart below finds the program's handler in
    // place of the core's.
    g_replaced = qInstallMessageHandler(&ProgramHandler);
    ASSERT_EQ(zv::InitCore(true), 0u);
    zv::LogWarning(QStringLiteral("after the restart"));
    EXPECT_EQ(zv::FinishCore(), 0u);
    g_seen = nullptr;
    g_replaced = nullptr;

    const QString line = QStringLiteral("\"WARN\" | \"after the restart\"");
    // Exactly one in the handler and exactly one across all log files: the restart must neither
    // drop the message nor pass it on twice.
    EXPECT_EQ(seen.count(line), 1) << seen.join('\n').toStdString();
    QByteArray text;
    for (const QFileInfo& file : LogFiles())
        text += Contents(file);
    EXPECT_EQ(text.count(line.toUtf8()), 1) << text.toStdString();
}

} // namespace
