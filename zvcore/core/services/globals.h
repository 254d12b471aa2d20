#pragma once

// A process-wide table of named values of any type under one recursive lock, so that an
// operation may be called from inside another. Entries live from their first set to the end
// of the process. Unset names read as an invalid variant and convert to false, 0, null or an
// empty string.

#include "zvcore/zvcore_global.h"

#include <QString>
#include <QVariant>

class QObject;
class QSettings;

namespace zv {

class ZVCORE_EXPORT CxGlobals
{
public:
    // Created on the first call, without a lock: the thread that starts the framework makes it.
    static CxGlobals* instance();

    // Empties the table and forgets the process-wide object.
    ~CxGlobals();

    void set(const QString& name, const QVariant& value, bool persistent);
    QVariant get(const QString& name) const;
    bool isSet(const QString& name) const;

    bool getBool(const QString& name) const;
    qint32 getInt32(const QString& name) const;
    quint32 getUInt32(const QString& name) const;
    qint64 getInt64(const QString& name) const;
    quint64 getUInt64(const QString& name) const;
    // A pointer stored as a number.
    quint64 getPtr(const QString& name) const;
    QObject* getQObject(const QString& name) const;
    QString getString(const QString& name) const;

    // No value is kept in the settings yet; both only pass through the lock.
    void loadSettings(const QSettings* settings);
    void saveSettings(QSettings* settings) const;

private:
    CxGlobals() = default;
    Q_DISABLE_COPY(CxGlobals)
};

} // namespace zv
