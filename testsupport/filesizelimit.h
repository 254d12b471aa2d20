#pragma once

// Caps the size of the files this process writes while it lives, for writes that fail part
// way: a write past the cap fails (EFBIG) instead of raising SIGXFSZ, which is ignored
// meanwhile. The cap holds for every thread; limit and signal are restored at the end.

#include <signal.h>
#include <sys/resource.h>

namespace quiltest {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        m_signalSet = ::sigaction(SIGXFSZ, &ignore, &m_previousAction) == 0;
        m_limitSet = m_signalSet && ::getrlimit(RLIMIT_FSIZE, &m_previousLimit) == 0;
        if (m_limitSet) {
            struct rlimit capped = m_previousLimit;
            capped.rlim_cur = bytes;
            m_limitSet = ::setrlimit(RLIMIT_FSIZE, &capped) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (m_limitSet)
            ::setrlimit(RLIMIT_FSIZE, &m_previousLimit);
        if (m_signalSet)
            ::sigaction(SIGXFSZ, &m_previousAction, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return m_limitSet; }

private:
    struct sigaction m_previousAction = {};
    struct rlimit m_previousLimit = {};
    bool m_signalSet = false;
    bool m_limitSet = false;
};

} // namespace quiltest
