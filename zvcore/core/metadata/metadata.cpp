/*
 * Holds and owns a list of metadata items and converts it to and from XML. Copies clone every
 * item, while moves hand the list over, so no item is ever shared between two lists. Saving asks
 * the registry for a saver per item class and writes one class-tagged element per item under a
 * list element. Loading clears the list, checks each element, finds a loader and creates the item
 * from the registered classes. It keeps the items that load and reports false if any element
 * failed.
 */
#include "zvcore/core/metadata/metadata.h"
#include "zvcore/core/log/log.h"
#include "zvcore/core/runtime/typeregistry.h"

#include <memory>

namespace zv {

namespace {

const QString kListElement = QStringLiteral("zv_metadata_list");
const QString kItemElement = QStringLiteral("zv_metadata");
const QString kClassAttribute = QStringLiteral("class");

// The first enabled handler class, in registry order, that declares the item class.
template <class T> T* HandlerForClass(const QString& interfaceName, const QString& className)
{
    const CxRtti* registry = CxRtti::instance();
    for (const QString& name : registry->classesForInterface(interfaceName, true)) {
        // Each candidate is created to ask it which classes it supports; rejected ones are deleted
        // at the end of the iteration, and the one returned belongs to the caller.
        std::unique_ptr<T> handler(registry->createInstance<T>(name));
        if (handler && handler->supportedMetadataClasses().contains(className))
            return handler.release();
    }
    return nullptr;
}

QList<IxMetadataItem*> Clones(const QList<IxMetadataItem*>& items)
{
    QList<IxMetadataItem*> clones;
    for (const IxMetadataItem* item : items)
        if (IxMetadataItem* copy = item ? item->clone() : nullptr)
            clones.append(copy);
    return clones;
}

} // namespace

// The copy shares other's QObject parent but gets its own clones of the items.
CxMetadata::CxMetadata(const CxMetadata& other) : QObject(other.parent()) { copyMetadata(other); }

// The new object has no parent; other is left with an empty list.
CxMetadata::CxMetadata(CxMetadata&& other) noexcept : QObject() { moveMetadata(other); }

CxMetadata::CxMetadata(const QList<IxMetadataItem*>& items) : m_items(Clones(items)) {}

CxMetadata::~CxMetadata() { clear(); }

CxMetadata& CxMetadata::operator=(const CxMetadata& other)
{
    // Self-assignment is handled by setMetadata, which clones before clearing.
    copyMetadata(other);
    return *this;
}

CxMetadata& CxMetadata::operator=(CxMetadata&& other) noexcept
{
    // Without this check clear() would delete this object's items before swapping the list with
    // itself.
    if (this != &other)
        moveMetadata(other);
    return *this;
}

void CxMetadata::copyMetadata(const CxMetadata& other) { setMetadata(other.m_items); }

void CxMetadata::moveMetadata(CxMetadata& other)
{
    // This object's current items are deleted, and the swap leaves other with the emptied list.
    clear();
    m_items.swap(other.m_items);
}

void CxMetadata::addMetadata(IxMetadataItem* item)
{
    // The list deletes what it holds: a second entry of one item would be deleted twice.
    if (item != nullptr && !m_items.contains(item))
        m_items.append(item);
}

void CxMetadata::addMetadata(const IxMetadataItem& item)
{
    // The caller keeps the original; the list owns only the clone, so no duplicate check is
    // needed.
    if (IxMetadataItem* copy = item.clone())
        m_items.append(copy);
}

void CxMetadata::removeMetadata(IxMetadataItem* item)
{
    // Ownership returns to the caller: the item is taken out of the list but not deleted.
    if (item != nullptr)
        m_items.removeAll(item);
}

void CxMetadata::deleteMetadata(IxMetadataItem* item)
{
    // Only an item held by this list is deleted; any other pointer is left alone.
    if (item != nullptr && m_items.removeAll(item) > 0)
        delete item;
}

void CxMetadata::clear()
{
    // The list is emptied before any item is deleted, so it never holds a pointer to a deleted
    // item.
    const QList<IxMetadataItem*> items = std::exchange(m_items, {});
    qDeleteAll(items);
}

bool CxMetadata::isEmpty() const { return m_items.isEmpty(); }

// The pointers stay owned by this object and must not be deleted by the caller.
QList<IxMetadataItem*> CxMetadata::metadata() const { return m_items; }

void CxMetadata::setMetadata(const QList<IxMetadataItem*>& items)
{
    // Clone first: items may be this list's own.
    QList<IxMetadataItem*> clones = Clones(items);
    clear();
    m_items = std::move(clones);
}

IxMetadataItem* CxMetadata::findMetadataByClassName(const QString& className)
{
    // Compares with the most-derived class name of each item and returns the first match.
    for (IxMetadataItem* item : qAsConst(m_items))
        if (className == QLatin1String(item->metaObject()->className()))
            return item;
    return nullptr;
}

const IxMetadataItem* CxMetadata::findMetadataByClassName(const QString& className) const
{
    // The non-const overload changes nothing, so the const_cast only reuses its search.
    return const_cast<CxMetadata*>(this)->findMetadataByClassName(className);
}

IxMetadataLoader* CxMetadata::loaderByMetadataClassName(const QString& className)
{
    // Null when no registered loader declares the class; otherwise the caller owns the loader.
    return HandlerForClass<IxMetadataLoader>(QStringLiteral("IxMetadataLoader"), className);
}

IxMetadataSaver* CxMetadata::saverByMetadataClassName(const QString& className)
{
    return HandlerForClass<IxMetadataSaver>(QStringLiteral("IxMetadataSaver"), className);
}

QDomDocument CxMetadata::saveToDom() const
{
    QDomDocument doc;
    QDomElement root = doc.createElement(kListElement);
    // An item whose saver is missing or fails is logged and left out, and the document is still
    // returned.
    for (const IxMetadataItem* item : m_items) {
        const QString className = QLatin1String(item->metaObject()->className());
        std::unique_ptr<IxMetadataSaver> saver(saverByMetadataClassName(className));
        if (!saver) {
            LogError(QStringLiteral("No metadata saver found for metadata '%1'.").arg(className));
            continue;
        }
        QDomElement element = doc.createElement(kItemElement);
        // The class attribute holds the metaObject class name that loading passes back to the
        // registry to find the loader and create the item.
        element.setAttribute(kClassAttribute, className);
        if (saver->save(doc, element, item))
            root.appendChild(element);
        else
            LogError(QStringLiteral("Failed to save metadata for class '%1'. Saver: '%2'.")
                         .arg(className, QLatin1String(saver->metaObject()->className())));
    }
    doc.appendChild(root);
    return doc;
}

QString CxMetadata::saveToXml(int indent) const { return saveToDom().toString(indent); }

bool CxMetadata::loadFromXml(const QString& xml)
{
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    // Namespace processing is off, so element names are matched exactly as written.
    if (!doc.setContent(xml, false, &message, &line, &column)) {
        LogError(QStringLiteral("Invalid XML. Error: %1, line: %2, column: %3.")
                     .arg(message)
                     .arg(line)
                     .arg(column));
        return false;
    }
    // Invalid XML returns before loadFromDom, so the current items stay; a parsed document
    // replaces them.
    return loadFromDom(doc);
}

bool CxMetadata::loadFromDom(QDomDocument& doc)
{
    // The list is cleared even when the root turns out to be wrong, so a failed load can leave it
    // empty.
    clear();
    bool result = true;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != kListElement) {
        LogError(QStringLiteral("Invalid metadata format."));
        result = false;
    } else {
        const CxRtti* registry = CxRtti::instance();
        // Class names come from a file: only registered item classes are ever created.
        const QStringList itemClasses =
            registry->classesForInterface(QStringLiteral("IxMetadata"), false);
        for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
            const QDomElement element = n.toElement();
            // A comment or any other non-element node between items is also reported as unexpected
            // and makes the result false.
            if (element.isNull() || element.tagName() != kItemElement) {
                LogError(QStringLiteral("Invalid metadata format. Unexpected node '%1'.")
                             .arg(n.nodeName()));
                result = false;
                continue;
            }
            if (!element.hasAttribute(kClassAttribute)) {
                LogError(QStringLiteral("Invalid metadata format. Missing the attribute 'class'."));
                result = false;
                continue;
            }
            const QString className = element.attribute(kClassAttribute);
            // The loader is found before the item is created, so a class without a loader is never
            // instantiated.
            std::unique_ptr<IxMetadataLoader> loader(loaderByMetadataClassName(className));
            if (!loader) {
                LogError(QStringLiteral("No metadata loader found for class '%1'.").arg(className));
                result = false;
                continue;
            }
            std::unique_ptr<IxMetadataItem> item(
                itemClasses.contains(className)
                    ? registry->createInstance<IxMetadataItem>(className)
                    : nullptr);
            if (!item) {
                LogError(QStringLiteral("Failed to instantiate the class '%1'.").arg(className));
                result = false;
                continue;
            }
            if (loader->load(element, item.get())) {
                m_items.append(item.release());
            } else {
                LogError(QStringLiteral("Failed to load metadata for class '%1'.").arg(className));
                result = false;
            }
        }
    }
    if (!result)
        LogError(QStringLiteral("Failed to load all the metadata."));
    return result;
}

} // namespace zv
