#pragma once

// The run protocol: time-stamped text lines that start-up, folder scans and batch runs add
// while the program runs, read by the GUI thread and saved on request. Every accessor locks;
// signals are emitted after unlocking, so receivers on other threads get them queued.

#include "vek_utils/vek_utils_global.h"

#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>

namespace util {

class VEK_UTILS_EXPORT Protocol : public QObject
{
    Q_OBJECT

public:
    Protocol();
    ~Protocol() override;

    // Appends "[<local date and time>]: <message>", the message taken verbatim.
    void addMessage(const QString& message);
    QStringList getProtocol();
    // Empty when there is no line.
    QString getLastMessage();
    // Empty for an index outside the lines.
    QString getMessage(int index);
    // A momentary answer, read without the lock (from a counter kept beside the list, since
    // the list itself may be reallocated by a writer meanwhile).
    bool isEmpty() const;
    void reset();
    // Writes every line, each ending in a line feed, as UTF-8. The file is replaced only once
    // the whole text is written: false, with the old file as it was and nothing partial left,
    // when it cannot be created or a write fails; false too for a path naming something other
    // than a file.
    bool save(const QString& path);

signals:
    // The index of the new line, or -1 after a reset.
    void updated(int msgIndex);

private:
    QMutex m_mutex;
    QStringList m_lines;
    std::atomic<int> m_count{0};
};

} // namespace util
