/*
 * Keeps the range and value under one mutex that each accessor takes separately, so minimum,
 * maximum and value read in turn may come from different states. setValue stores the value under
 * the lock and emits afterwards. notifyProgressChanged emits without any check, for values that
 * were set with notify false.
 */
#include "zvcore/core/services/progressupdater.h"

#include <QMutexLocker>

namespace zv {

CxProgressUpdater::CxProgressUpdater() : QObject(nullptr) {}

CxProgressUpdater::CxProgressUpdater(double minimum, double maximum)
    : QObject(nullptr), m_minimum(minimum), m_maximum(maximum), m_value(minimum)
{}

void CxProgressUpdater::setRange(double minimum, double maximum)
{
    QMutexLocker locker(&m_lock);
    if (maximum > minimum) {
        m_minimum = minimum;
        m_maximum = maximum;
    }
}

void CxProgressUpdater::setValue(double value, bool notify)
{
    {
        QMutexLocker locker(&m_lock);
        // With range 0 to 100, the value 100 is accepted and 100.5 ignored; NaN fails both
        // comparisons and is ignored.
        if (value == m_value || !(value >= m_minimum && value <= m_maximum))
            return;
        m_value = value;
    }
    if (notify)
        emit progressChanged();
}

double CxProgressUpdater::value() const
{
    QMutexLocker locker(&m_lock);
    return m_value;
}

double CxProgressUpdater::minimum() const
{
    QMutexLocker locker(&m_lock);
    return m_minimum;
}

double CxProgressUpdater::maximum() const
{
    QMutexLocker locker(&m_lock);
    return m_maximum;
}

double CxProgressUpdater::valuePercent() const
{
    QMutexLocker locker(&m_lock);
    if (m_maximum == m_minimum)
        return 0;
    // For example, minimum 10, maximum 20 and value 15 give (15 - 10) / 10 × 100 = 50.
    return (m_value - m_minimum) / (m_maximum - m_minimum) * 100;
}

void CxProgressUpdater::notifyProgressChanged() { emit progressChanged(); }

} // namespace zv
