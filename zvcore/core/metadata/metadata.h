#pragma once

// The metadata list that travels with every data object: an ordered list of items that the
// list owns, with its XML form. Reading reports false and logs the problem (framework error
// lines) while keeping what could be read; writing leaves out what cannot be written.

#include "zvcore/core/metadata/metadataitem.h"

#include <QDomDocument>
#include <QList>
#include <QObject>
#include <QString>

namespace zv {

class ZVCORE_EXPORT CxMetadata : public QObject
{
    Q_OBJECT

public:
    CxMetadata() = default;
    // Copies clone every item; the copy gets the other list's parent.
    CxMetadata(const CxMetadata& other);
    CxMetadata(CxMetadata&& other) noexcept;
    // Clones of the given items; they stay with their owner.
    explicit CxMetadata(const QList<IxMetadataItem*>& items);
    ~CxMetadata() override;

    CxMetadata& operator=(const CxMetadata& other);
    CxMetadata& operator=(CxMetadata&& other) noexcept;

    // Takes ownership; a null item or one already in the list is ignored.
    void addMetadata(IxMetadataItem* item);
    // Appends a clone.
    void addMetadata(const IxMetadataItem& item);
    // Takes the item out without deleting it; the caller owns it afterwards.
    void removeMetadata(IxMetadataItem* item);
    // Takes the item out and deletes it; an item not in the list is left alone.
    void deleteMetadata(IxMetadataItem* item);
    void clear();
    bool isEmpty() const;

    // The items stay owned by the list.
    QList<IxMetadataItem*> metadata() const;
    // Replaces the content by clones of items, which may be this list's own.
    void setMetadata(const QList<IxMetadataItem*>& items);

    IxMetadataItem* findMetadataByClassName(const QString& className);
    // The first item that casts to T; null when there is none.
    template <class T> T* findMetadata() const
    {
        for (IxMetadataItem* item : m_items)
            if (T* found = qobject_cast<T*>(item))
                return found;
        return nullptr;
    }
    // The first item that casts to T, a new T appended when there is none.
    template <class T> T* findOrAddMetadata()
    {
        if (T* found = findMetadata<T>())
            return found;
        T* added = new T;
        addMetadata(added);
        return added;
    }
    const IxMetadataItem* findMetadataByClassName(const QString& className) const;

    QDomDocument saveToDom() const;
    QString saveToXml(int indent) const;
    bool loadFromDom(QDomDocument& doc);
    bool loadFromXml(const QString& xml);

protected:
    // New objects owned by the caller, or null.
    static IxMetadataLoader* loaderByMetadataClassName(const QString& className);
    static IxMetadataSaver* saverByMetadataClassName(const QString& className);

private:
    void copyMetadata(const CxMetadata& other);
    void moveMetadata(CxMetadata& other);

    QList<IxMetadataItem*> m_items;
};

} // namespace zv
