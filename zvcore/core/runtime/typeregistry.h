#pragma once

// The process-wide run-time registry of classes. Classes register their meta-object under the
// name of the interface they implement; callers list them by interface, switch them on and
// off and create instances by class name. No operation reports an error: unknown handles and
// names give empty strings, null or false.

#include "zvcore/zvcore_global.h"

#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>

class QSettings;

namespace zv {

class CxPlugin;

// Handle of one registered item: unique, never 0, valid for the life of the process.
using TxRttiItem = std::uint64_t;

class ZVCORE_EXPORT CxRtti : public QObject
{
    Q_OBJECT

public:
    static CxRtti* instance();

    // Every call adds an item, the same class twice included.
    void registerClass(CxPlugin* plugin, const QMetaObject& metaObject,
                       const QString& interfaceName);

    QMap<QString, QList<TxRttiItem>> itemsByInterface() const;
    QList<TxRttiItem> itemsForPlugin(const CxPlugin* plugin) const;
    QString interfaceForItem(TxRttiItem hItem) const;
    const CxPlugin* pluginForItem(TxRttiItem hItem) const;
    bool itemEnabled(TxRttiItem hItem) const;
    void setItemEnabled(TxRttiItem hItem, bool bEnabled);
    QString itemName(TxRttiItem hItem) const;

    QStringList classesForInterface(const QString& interfaceName, bool onlyEnabled) const;
    QString interfaceForClass(const QString& className) const;
    bool isClassRegistered(const QString& className) const;
    QString classForUniqueId(const QString& uniqueId) const;
    QString uniqueIdForClass(const QString& className) const;
    QString customNameForClass(const QString& className) const;

    // A new object of the class, checked to be a T; the caller owns it. An object of another
    // type is deleted and null returned.
    template <class T> T* createInstance(const QString& className) const
    {
        QObject* object = createInstanceOfClass(className);
        T* typed = qobject_cast<T*>(object);
        if (typed == nullptr)
            delete object;
        return typed;
    }

    void loadSettings(const QSettings* settings);
    void saveSettings(QSettings* settings) const;

signals:
    void itemEnableStateChanged(zv::TxRttiItem hItem, bool bEnabled);

protected:
    CxRtti() = default;

    QString nameFromMetadataForClass(const QString& className, const char* key) const;
    static QString defaultNameForInterfaceClass(const QString& interfaceName);
    QObject* createInstanceOfClass(const QString& className) const;

private:
    struct SxItem {
        QMetaObject metaObject;
        QString interfaceName;
        bool enabled = true;
        // Cleared when the plug-in object is destroyed, so no caller gets a dangling owner.
        QPointer<CxPlugin> plugin;
    };

    const SxItem* item(TxRttiItem hItem) const;
    const SxItem* firstItemOfClass(const QString& className) const;

    // Ordered by handle, so walks are in registration order; callers must not rely on it.
    std::map<TxRttiItem, SxItem> m_items;
    TxRttiItem m_nextHandle = 1;
};

} // namespace zv
