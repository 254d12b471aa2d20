#pragma once

// The XML form of the MAT image metadata item: three child elements "reverse_rows",
// "orig_channels" and "saved_channels" inside the item's element. A missing element is an
// error line and a false result; the other elements are still read.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/core/metadata/metadataitem.h"

namespace matlab {

class VEK_UTILS_EXPORT CxMatlabMetadataSaver : public zv::IxMetadataSaver
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "MATLAB Image Metadata Saver")

public:
    Q_INVOKABLE CxMatlabMetadataSaver() = default;

    bool save(QDomDocument& doc, QDomElement& element, const zv::IxMetadataItem* item) override;
    QStringList supportedMetadataClasses() override;
};

class VEK_UTILS_EXPORT CxMatlabMetadataLoader : public zv::IxMetadataLoader
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Matlab Image Metadata Loader")

public:
    Q_INVOKABLE CxMatlabMetadataLoader() = default;

    bool load(const QDomElement& element, zv::IxMetadataItem* item) override;
    QStringList supportedMetadataClasses() override;
};

} // namespace matlab
