#pragma once

// The point through which a source adds metadata items to the frames it produces.

#include "zvcore/zvcore_global.h"

#include <QList>
#include <QObject>

namespace zv {

class IxData;
class IxDataSource;
class IxMetadataItem;

class ZVCORE_EXPORT IxMetadataCapture : public QObject
{
    Q_OBJECT

public:
    // The source is not owned.
    explicit IxMetadataCapture(IxDataSource* source);

    // New items describing data; the caller takes them over.
    virtual QList<IxMetadataItem*> capture(const IxData* data) = 0;

    IxDataSource* source() const { return m_source; }
    bool enabled() const;
    void setEnabled(bool enabled);

private:
    IxDataSource* m_source;
    bool m_enabled = true;
};

} // namespace zv
