#pragma once

// A progress value within a range. Values outside the range or equal to the current one are
// ignored; progressChanged() is emitted after the lock is released, so a receiver on any
// thread may read the value.

#include "zvcore/zvcore_global.h"

#include <QMutex>
#include <QObject>

namespace zv {

class ZVCORE_EXPORT CxProgressUpdater : public QObject
{
    Q_OBJECT

public:
    CxProgressUpdater();
    // Stored as given, unchecked; the value starts at the minimum.
    CxProgressUpdater(double minimum, double maximum);

    // Ignored unless maximum > minimum; the value stays as it is.
    void setRange(double minimum, double maximum);
    void setValue(double value, bool notify);

    double value() const;
    double minimum() const;
    double maximum() const;
    // 0 for an empty range.
    double valuePercent() const;

public slots:
    void notifyProgressChanged();

signals:
    void progressChanged();

private:
    mutable QMutex m_lock;
    double m_minimum = 0;
    double m_maximum = 100.0;
    double m_value = 0;
};

} // namespace zv
