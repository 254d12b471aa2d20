#pragma once

// Named pipes for tests of writers that must never open one. A reader kept open on the pipe
// lets a faulty writer finish instead of waiting for a reader, and then shows its bytes.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hmtest {

inline bool MakePipe(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

inline bool IsPipe(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class PipeReader
{
public:
    explicit PipeReader(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {}
    ~PipeReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // True when no byte has been written into the pipe.
    bool nothingWritten() const
    {
        char byte = 0;
        return m_fd >= 0 && ::read(m_fd, &byte, 1) <= 0;
    }

private:
    int m_fd = -1;
};

} // namespace hmtest
