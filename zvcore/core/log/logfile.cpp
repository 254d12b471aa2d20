#include "zvcore/core/log/logfile_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace zv {

namespace {

QDateTime SystemClock() { return QDateTime::currentDateTime(); }

// Lives for the whole process and is never destroyed: messages may still arrive while
// static objects are torn down.
struct SxLogState {
    std::mutex mutex; // guards everything below and the call of the previous handler
    QFile* file = nullptr;
    std::atomic<QtMessageHandler> previous{nullptr};
    std::atomic<TxLogClock> clock{&SystemClock};
};

SxLogState& State()
{
    static SxLogState* state = new SxLogState;
    return *state;
}

// Set while this thread holds the log mutex: a message sent meanwhile (a file warning, the
// previous handler) must not take the non-recursive mutex again.
thread_local bool t_holdsLog = false;

class CxLogLock
{
public:
    explicit CxLogLock(SxLogState& s) : m_lock(s.mutex) { t_holdsLog = true; }
    ~CxLogLock() { t_holdsLog = false; }
    CxLogLock(const CxLogLock&) = delete;
    CxLogLock& operator=(const CxLogLock&) = delete;

private:
    std::lock_guard<std::mutex> m_lock;
};

// The message this thread hands on to the previous handler, and whether that is itself one
// sent meanwhile. A handler installed over this one between a shutdown and a restart hands
// messages back here: one that comes back has gone round the chain and stops, and so does
// anything sent while a message sent meanwhile is handed on, so that nothing circles.
thread_local const QString* t_handedOn = nullptr;
thread_local bool t_handingOnNested = false;

void HandOn(const SxLogState& s, bool nested, QtMsgType type, const QMessageLogContext& context,
            const QString& text)
{
    const QtMessageHandler previous = s.previous.load();
    if (previous == nullptr || t_handingOnNested || (t_handedOn != nullptr && *t_handedOn == text))
        return;
    const QString* const outer = t_handedOn;
    t_handedOn = &text;
    t_handingOnNested = nested;
    previous(type, context, text);
    t_handedOn = outer;
    t_handingOnNested = false;
}

void ReportOpenFailure() { std::fputs("Failed to open the log file.\n", stderr); }

// A new file named after the current time. Two files opened within one second would share
// a name; the later one gets a number so that the earlier is not overwritten.
bool OpenNewFile(SxLogState& s, const QString& folder)
{
    const QString name = LogFileName(s.clock.load()());
    QString path = folder + QLatin1Char('/') + name;
    const QString stem = name.chopped(4);
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + stem + QLatin1Char('_') + QString::number(n) +
               QLatin1String(".log");

    if (s.file == nullptr)
        s.file = new QFile;
    s.file->close();
    s.file->setFileName(path);
    return s.file->open(QIODevice::WriteOnly | QIODevice::Text);
}

} // namespace

QString LogFileName(const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1-%2-%3_%4-%5-%6.%7")
        .arg(d.year())
        .arg(two(d.month()), two(d.day()), two(t.hour()), two(t.minute()), two(t.second()),
             QStringLiteral("log"));
}

void CleanLogFolder(const QString& folder)
{
    QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files | QDir::Hidden);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        const qint64 ta = a.lastModified().toMSecsSinceEpoch();
        const qint64 tb = b.lastModified().toMSecsSinceEpoch();
        return ta != tb ? ta > tb : a.fileName() < b.fileName();
    });
    std::int64_t total = 0;
    for (int i = 0; i < files.size(); ++i) {
        total += files[i].size();
        if (total > kLogFolderSizeLimit || i >= kLogFilesKept)
            QFile::remove(files[i].filePath());
    }
}

void StartLogFile()
{
    SxLogState& s = State();
    {
        const CxLogLock lock(s);
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QStringLiteral("/log");
        QDir().mkpath(folder);
        CleanLogFolder(folder);
        if (!OpenNewFile(s, folder)) {
            ReportOpenFailure();
            return;
        }
    }
    // A restart finds the handler already installed: it must never be chained to itself.
    const QtMessageHandler previous = qInstallMessageHandler(&LogMessageHandler);
    if (previous != &LogMessageHandler)
        s.previous.store(previous);
}

void CloseLogFile()
{
    SxLogState& s = State();
    const CxLogLock lock(s);
    if (s.file != nullptr)
        s.file->close();
}

QString LogFilePath()
{
    SxLogState& s = State();
    const CxLogLock lock(s);
    return s.file != nullptr && s.file->isOpen() ? s.file->fileName() : QString();
}

void SetLogClock(TxLogClock clock) { State().clock.store(clock ? clock : &SystemClock); }

void LogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    SxLogState& s = State();
    if (t_holdsLog) {
        HandOn(s, true, type, context, text);
        return;
    }
    const CxLogLock lock(s);
    if (s.file != nullptr && s.file->isOpen()) {
        // Log files are UTF-8 whatever the locale.
        s.file->write(text.toUtf8() + '\n');
        s.file->flush();
        if (QFileInfo(s.file->fileName()).size() > kLogFileSizeLimit) {
            const QString folder = QFileInfo(s.file->fileName()).absolutePath();
            s.file->close();
            CleanLogFolder(folder);
            if (!OpenNewFile(s, folder))
                ReportOpenFailure();
        }
    }
    HandOn(s, false, type, context, text);
}

} // namespace zv
