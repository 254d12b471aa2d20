/*
 * Keeps every registered class as an item in a map keyed by a handle from a counter, so walks
 * follow registration order. Handle lookups go through item(); class-name lookups go through
 * firstItemOfClass, which returns the earliest item when a class is registered more than once.
 * Enable flags change only through setItemEnabled, which signals only on a real change.
 * saveSettings writes the flags as XML with one element per item, named after its class.
 * loadSettings reads them back through setItemEnabled, so restoring also signals.
 */
#include "zvcore/core/runtime/typeregistry.h"
#include "zvcore/core/runtime/plugin.h"

#include <QDomDocument>
#include <QMetaClassInfo>
#include <QSettings>

namespace zv {

namespace {

// The whole XML text from saveSettings is stored as one value under this key.
const QString kSettingsKey = QStringLiteral("RttiSettings");
const QString kRootName = QStringLiteral("CxRtti");
const QString kEnabledAttribute = QStringLiteral("enabled");

bool ClassNameIs(const QMetaObject& metaObject, const QString& className)
{
    // Exact, case-sensitive comparison with the meta-object's Latin-1 class name.
    return className == QLatin1String(metaObject.className());
}

// The value of a class information entry; empty, and declared false, when there is none.
QString ClassInfo(const QMetaObject& metaObject, const char* key, bool* declared = nullptr)
{
    const int index = metaObject.indexOfClassInfo(key);
    if (declared)
        *declared = index >= 0;
    // The declared flag separates a missing entry from one whose value is empty; itemName relies
    // on that.
    return index >= 0 ? QString::fromUtf8(metaObject.classInfo(index).value()) : QString();
}

bool EnabledFromText(const QString& text)
{
    // For example "", "0" and "FALSE" read as false, while "1", "2" and "no" read as true.
    return !(text.isEmpty() || text == QLatin1String("0") ||
             text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

} // namespace

CxRtti* CxRtti::instance()
{
    // Created on first use by the thread that starts the framework; never destroyed.
    static CxRtti* registry = new CxRtti;
    // Every call returns the same pointer.
    return registry;
}

void CxRtti::registerClass(CxPlugin* plugin, const QMetaObject& metaObject,
                           const QString& interfaceName)
{
    // Post-increment makes the first handle 1 and the next 2, so 0 is never issued; registering a
    // class twice gives two handles.
    m_items.emplace(m_nextHandle++, SxItem{metaObject, interfaceName, true, plugin});
}

const CxRtti::SxItem* CxRtti::item(TxRttiItem hItem) const
{
    const auto it = m_items.find(hItem);
    // Inserting into a std::map does not move existing elements, so the returned pointer survives
    // later registrations.
    return it == m_items.end() ? nullptr : &it->second;
}

const CxRtti::SxItem* CxRtti::firstItemOfClass(const QString& className) const
{
    // Linear walk; when a class has several items, the one with the lowest handle is used.
    for (const auto& entry : m_items)
        if (ClassNameIs(entry.second.metaObject, className))
            return &entry.second;
    return nullptr;
}

QMap<QString, QList<TxRttiItem>> CxRtti::itemsByInterface() const
{
    QMap<QString, QList<TxRttiItem>> result;
    for (const auto& entry : m_items)
        result[entry.second.interfaceName].append(entry.first);
    return result;
}

QList<TxRttiItem> CxRtti::itemsForPlugin(const CxPlugin* plugin) const
{
    QList<TxRttiItem> result;
    for (const auto& entry : m_items)
        if (entry.second.plugin.data() == plugin)
            result.append(entry.first);
    return result;
}

QString CxRtti::interfaceForItem(TxRttiItem hItem) const
{
    const SxItem* found = item(hItem);
    return found ? found->interfaceName : QString();
}

const CxPlugin* CxRtti::pluginForItem(TxRttiItem hItem) const
{
    const SxItem* found = item(hItem);
    return found ? found->plugin.data() : nullptr;
}

bool CxRtti::itemEnabled(TxRttiItem hItem) const
{
    const SxItem* found = item(hItem);
    // An unknown handle reads as disabled.
    return found && found->enabled;
}

void CxRtti::setItemEnabled(TxRttiItem hItem, bool bEnabled)
{
    const auto it = m_items.find(hItem);
    // An unknown handle or an unchanged value emits nothing, so reloading identical settings is
    // silent.
    if (it == m_items.end() || it->second.enabled == bEnabled)
        return;
    it->second.enabled = bEnabled;
    emit itemEnableStateChanged(hItem, bEnabled);
}

QString CxRtti::itemName(TxRttiItem hItem) const
{
    const SxItem* found = item(hItem);
    if (found == nullptr)
        return QString();
    bool declared = false;
    const QString custom = ClassInfo(found->metaObject, "CustomName", &declared);
    // A declared but empty CustomName gives an empty name, not the interface default.
    return declared ? custom : defaultNameForInterfaceClass(found->interfaceName);
}

QStringList CxRtti::classesForInterface(const QString& interfaceName, bool onlyEnabled) const
{
    QStringList result;
    for (const auto& entry : m_items) {
        const SxItem& i = entry.second;
        // With onlyEnabled false, disabled items are listed too; a class registered twice appears
        // twice.
        if (i.interfaceName == interfaceName && (i.enabled || !onlyEnabled))
            result.append(QLatin1String(i.metaObject.className()));
    }
    return result;
}

QString CxRtti::interfaceForClass(const QString& className) const
{
    const SxItem* found = firstItemOfClass(className);
    return found ? found->interfaceName : QString();
}

bool CxRtti::isClassRegistered(const QString& className) const
{
    // A class registered under an empty interface name counts as not registered.
    return !interfaceForClass(className).isEmpty();
}

QString CxRtti::classForUniqueId(const QString& uniqueId) const
{
    for (const auto& entry : m_items) {
        const QMetaObject& mo = entry.second.metaObject;
        bool declared = false;
        const QString id = ClassInfo(mo, "UniqueID", &declared);
        // Requiring the entry to be declared means classes without a UniqueID never match, even
        // for an empty uniqueId.
        if (declared && id == uniqueId)
            return QLatin1String(mo.className());
    }
    return QString();
}

QString CxRtti::uniqueIdForClass(const QString& className) const
{
    return nameFromMetadataForClass(className, "UniqueID");
}

QString CxRtti::customNameForClass(const QString& className) const
{
    return nameFromMetadataForClass(className, "CustomName");
}

QString CxRtti::nameFromMetadataForClass(const QString& className, const char* key) const
{
    const SxItem* found = firstItemOfClass(className);
    // Unlike itemName, a missing entry and an empty one both give an empty string here.
    return found ? ClassInfo(found->metaObject, key) : QString();
}

QString CxRtti::defaultNameForInterfaceClass(const QString& interfaceName)
{
    if (interfaceName == QLatin1String("IxDataSaver"))
        return tr("Unknown Data Saver");
    if (interfaceName == QLatin1String("IxDataLoader"))
        return tr("Unknown Data Loader");
    return tr("Unknown object");
}

QObject* CxRtti::createInstanceOfClass(const QString& className) const
{
    const SxItem* found = firstItemOfClass(className);
    // newInstance gives null when the class has no invokable constructor without arguments.
    return found ? found->metaObject.newInstance() : nullptr;
}

void CxRtti::saveSettings(QSettings* settings) const
{
    if (settings == nullptr)
        return;
    QDomDocument doc;
    QDomElement root = doc.createElement(kRootName);
    for (const auto& entry : m_items) {
        // Each element is named by its item's class, so a class registered twice writes two
        // elements.
        QDomElement e = doc.createElement(QLatin1String(entry.second.metaObject.className()));
        // Written as 1 or 0, which EnabledFromText reads back as true or false.
        e.setAttribute(kEnabledAttribute, entry.second.enabled ? 1 : 0);
        root.appendChild(e);
    }
    doc.appendChild(root);
    // An indent of -1 writes the document on one line, with no line breaks.
    settings->setValue(kSettingsKey, doc.toString(-1));
}

void CxRtti::loadSettings(const QSettings* settings)
{
    // Without a stored value, every flag keeps its current state (true after registration).
    if (settings == nullptr || !settings->contains(kSettingsKey))
        return;
    QMap<QString, TxRttiItem> byClass;
    for (const auto& entry : m_items)
        byClass.insert(QLatin1String(entry.second.metaObject.className()), entry.first);

    QDomDocument doc;
    // Text that does not parse changes nothing.
    if (!doc.setContent(settings->value(kSettingsKey).toString()))
        return;
    for (QDomNode n = doc.documentElement().firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        // Non-element nodes and elements without the attribute are skipped; unknown class names
        // are skipped below.
        if (e.isNull() || !e.hasAttribute(kEnabledAttribute))
            continue;
        const auto it = byClass.constFind(e.tagName());
        if (it != byClass.constEnd())
            setItemEnabled(it.value(), EnabledFromText(e.attribute(kEnabledAttribute)));
    }
}

} // namespace zv
