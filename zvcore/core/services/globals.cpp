/*
 * Backs CxGlobals with a file-scope map from name to value and persistence flag, shared by all
 * callers and guarded by one recursive mutex. set creates or overwrites an entry, and get copies
 * the value out under the lock. The typed getters convert get's result with QVariant's
 * conversions, so an unset name gives that type's zero value. Pointers are kept as unsigned 64-bit
 * numbers, and getQObject casts the number back. The settings functions only take the lock.
 */
#include "zvcore/core/services/globals.h"

#include <QMap>
#include <QMutexLocker>
#include <QRecursiveMutex>

namespace zv {

namespace {

struct SxEntry {
    QVariant value;
    bool persistent = false; // kept for the settings; nothing reads it yet
};

QRecursiveMutex g_lock;
QMap<QString, SxEntry> g_table;
CxGlobals* g_instance = nullptr;

} // namespace

CxGlobals* CxGlobals::instance()
{
    if (g_instance == nullptr)
        g_instance = new CxGlobals;
    return g_instance;
}

CxGlobals::~CxGlobals()
{
    QMutexLocker locker(&g_lock);
    // Clears the shared table, not just this object's share, so a later instance starts empty.
    g_table.clear();
    if (g_instance == this)
        g_instance = nullptr;
}

void CxGlobals::set(const QString& name, const QVariant& value, bool persistent)
{
    QMutexLocker locker(&g_lock);
    // operator[] inserts a default entry for a new name, so set both adds and replaces.
    SxEntry& entry = g_table[name];
    entry.value = value;
    entry.persistent = persistent;
}

QVariant CxGlobals::get(const QString& name) const
{
    QMutexLocker locker(&g_lock);
    const auto it = g_table.constFind(name);
    // A missing name returns an invalid QVariant.
    return it == g_table.constEnd() ? QVariant() : it->value;
}

bool CxGlobals::isSet(const QString& name) const
{
    QMutexLocker locker(&g_lock);
    return g_table.contains(name);
}

bool CxGlobals::getBool(const QString& name) const { return get(name).toBool(); }

qint32 CxGlobals::getInt32(const QString& name) const { return get(name).toInt(); }

quint32 CxGlobals::getUInt32(const QString& name) const { return get(name).toUInt(); }

qint64 CxGlobals::getInt64(const QString& name) const { return get(name).toLongLong(); }

quint64 CxGlobals::getUInt64(const QString& name) const { return get(name).toULongLong(); }

quint64 CxGlobals::getPtr(const QString& name) const { return getUInt64(name); }

QObject* CxGlobals::getQObject(const QString& name) const
{
    // An unset name gives 0 and so a null pointer.
    return reinterpret_cast<QObject*>(static_cast<quintptr>(getUInt64(name)));
}

QString CxGlobals::getString(const QString& name) const { return get(name).toString(); }

void CxGlobals::loadSettings(const QSettings* settings)
{
    Q_UNUSED(settings)
    QMutexLocker locker(&g_lock);
}

void CxGlobals::saveSettings(QSettings* settings) const
{
    Q_UNUSED(settings)
    QMutexLocker locker(&g_lock);
}

} // namespace zv
