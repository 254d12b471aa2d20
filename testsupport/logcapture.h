/*
 * Installs a process-wide Qt message handler for the object's lifetime that records each message's
 * text and type in arrival order, instead of passing them to the handler installed before.
 */
#pragma once

// Collects the messages sent through Qt's message system while it lives.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

namespace quiltest {

class LogCapture
{
public:
    LogCapture()
    {
        // The previous handler is kept only so the destructor can put it back; messages captured
        // meanwhile are not forwarded to it.
        m_previous = qInstallMessageHandler(&LogCapture::handler);
        instance() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QList<QtMsgType> types() const
    {
        QMutexLocker lock(&m_mutex);
        return m_types;
    }

private:
    // One static slot shared by all instances; the free handler function reaches the live capture
    // through it.
    static LogCapture*& instance()
    {
        static LogCapture* current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (LogCapture* self = instance()) {
            // Messages can arrive from any thread, so appends and the copies in lines() and
            // types() take the same mutex, and both lists stay equally long.
            QMutexLocker lock(&self->m_mutex);
            self->m_lines.append(text);
            self->m_types.append(type);
        }
    }

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QtMsgType> m_types;
};

} // namespace quiltest
