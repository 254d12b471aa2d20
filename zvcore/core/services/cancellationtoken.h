#pragma once

// The flag through which a long calculation is told to stop: the owner resets it before the
// work starts and cancels it from any thread; the worker polls isCancelled. A new token reads
// as cancelled until it is reset. cancelled() is emitted once per change to cancelled, after
// the lock is released, so a receiver may call isCancelled directly.

#include "zvcore/zvcore_global.h"

#include <QMutex>
#include <QObject>

namespace zv {

class ZVCORE_EXPORT CxCancellationToken : public QObject
{
    Q_OBJECT

public:
    CxCancellationToken();

    virtual void cancel();
    virtual void reset();
    bool isCancelled() const;

signals:
    void cancelled();

private:
    mutable QMutex m_lock;
    bool m_cancelled = true;
};

} // namespace zv
