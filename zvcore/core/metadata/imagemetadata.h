#pragma once

// The framework's metadata item for images: camera and author texts, acquisition time,
// exposure, GPS position and raw layout, with its XML saver and loader. They report false
// only for a missing or foreign item; missing elements give warning lines.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/core/metadata/metadataitem.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace zv {

class CxPlugin;

class ZVCORE_EXPORT CxCommonImageMetadata : public IxMetadataItem
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Common Image Metadata")

public:
    Q_INVOKABLE CxCommonImageMetadata();
    CxCommonImageMetadata(const CxCommonImageMetadata& other);

    IxMetadataItem* clone() const override;

    QString cameraManufacturer;
    QString cameraModel;
    QString software;
    QString author;
    QString copyright;
    std::uint64_t timestamp = 0; // nanoseconds
    QDateTime dateTime;          // the time the item was made, unless set
    double exposure = 0;         // seconds
    double aperture = 0;
    double fnumber = 0;
    double gain = 0;
    bool autoWB = false;
    int iso = 0;
    double gpsLatitude = 0;
    double gpsLongitude = 0;
    double gpsAltitude = 0;
    ExBayerGrid bayerGrid = eBayerNone;
    ExPixelPacking pixelPacking = ePixel;
    ExImageDataType dataType = eUnknownDataType;
    int colorBitDepth = 0;
    int mosaicWidth = 0;
    int mosaicHeight = 0;
};

class ZVCORE_EXPORT CxCommonImageMetadataLoader : public IxMetadataLoader
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Common Image Metadata Loader")

public:
    Q_INVOKABLE CxCommonImageMetadataLoader() = default;

    bool load(const QDomElement& element, IxMetadataItem* item) override;
    QStringList supportedMetadataClasses() override;
};

class ZVCORE_EXPORT CxCommonImageMetadataSaver : public IxMetadataSaver
{
    Q_OBJECT
    Q_CLASSINFO("CustomName", "Common Image Metadata Saver")

public:
    Q_INVOKABLE CxCommonImageMetadataSaver() = default;

    bool save(QDomDocument& doc, QDomElement& element, const IxMetadataItem* item) override;
    QStringList supportedMetadataClasses() override;
};

// Registers the loader, the saver and the item, in this order, under "IxMetadataLoader",
// "IxMetadataSaver" and "IxMetadata" on behalf of plugin (the core's own plug-in).
ZVCORE_EXPORT void RegisterCommonImageMetadataClasses(CxPlugin* plugin);

} // namespace zv
