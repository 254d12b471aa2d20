#pragma once

// The process's log file: once started, every message of the process is written to a file
// named after the time it was opened, in the folder "log" of the application's local data
// location. Files switch past 10 MiB; the folder keeps at most the ten newest within 50 MiB.
// Used by the core's start-up and shutdown; not exported.

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace zv {

constexpr std::int64_t kLogFileSizeLimit = 10485760;   // a file switches past this size
constexpr std::int64_t kLogFolderSizeLimit = 52428800; // bytes the kept files may hold
constexpr int kLogFilesKept = 10;

// Opens a new log file and installs the message handler (once per process). A folder or
// file that cannot be opened is reported on standard error only.
void StartLogFile();

// Closes the log file; the handler stays and passes messages on to the previous one.
void CloseLogFile();

// The open log file's path; empty while no log is written.
QString LogFilePath();

// Deletes the log files of folder beyond the ten newest or beyond 50 MiB, newest first.
void CleanLogFolder(const QString& folder);

// "2020-03-19_07-05-09.log" for that local time.
QString LogFileName(const QDateTime& time);

// The handler installed in Qt's message system.
void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text);

// Replaces the clock that names new files (tests); null restores the system clock.
using TxLogClock = QDateTime (*)();
void SetLogClock(TxLogClock clock);

} // namespace zv
