#pragma once

// One item of a metadata list, and the classes that write it to and read it from the
// list's XML. Item classes are found by their qualified meta-object class name: each declares
// Q_OBJECT and a Q_INVOKABLE default constructor. Loaders and savers report failure by
// returning false.

#include "zvcore/zvcore_global.h"

#include <QDomDocument>
#include <QDomElement>
#include <QObject>
#include <QStringList>

namespace zv {

class ZVCORE_EXPORT IxMetadataItem : public QObject
{
    Q_OBJECT

public:
    IxMetadataItem() = default;

    // A new copy, owned by the caller.
    virtual IxMetadataItem* clone() const = 0;
};

// Registered under "IxMetadataLoader".
class ZVCORE_EXPORT IxMetadataLoader : public QObject
{
    Q_OBJECT

public:
    IxMetadataLoader() = default;

    // Fills item from its "zv_metadata" element.
    virtual bool load(const QDomElement& element, IxMetadataItem* item) = 0;
    // Qualified class names of the items this loader reads.
    virtual QStringList supportedMetadataClasses() = 0;
};

// Registered under "IxMetadataSaver".
class ZVCORE_EXPORT IxMetadataSaver : public QObject
{
    Q_OBJECT

public:
    IxMetadataSaver() = default;

    // Appends the item's content to element, creating the nodes in doc.
    virtual bool save(QDomDocument& doc, QDomElement& element, const IxMetadataItem* item) = 0;
    // Qualified class names of the items this saver writes.
    virtual QStringList supportedMetadataClasses() = 0;
};

} // namespace zv
