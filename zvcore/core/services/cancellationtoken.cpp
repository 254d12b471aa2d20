/*
 * Guards the flag with a mutex; cancel reads and sets it in one locked step, then emits outside
 * the lock.
 */
#include "zvcore/core/services/cancellationtoken.h"

#include <QMutexLocker>

namespace zv {

CxCancellationToken::CxCancellationToken() : QObject(nullptr) {}

void CxCancellationToken::cancel()
{
    bool wasCancelled = false;
    {
        QMutexLocker locker(&m_lock);
        // Reading and setting under one lock means two concurrent cancels emit the signal only
        // once.
        wasCancelled = m_cancelled;
        m_cancelled = true;
    }
    if (!wasCancelled)
        emit cancelled();
}

void CxCancellationToken::reset()
{
    QMutexLocker locker(&m_lock);
    m_cancelled = false;
}

bool CxCancellationToken::isCancelled() const
{
    QMutexLocker locker(&m_lock);
    return m_cancelled;
}

} // namespace zv
