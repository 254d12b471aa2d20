/*
 * Thin wrappers passing a load or save straight to the image format manager and returning its
 * result.
 */
#include "vek_utils/imagefile.h"

#include "zvcore/core/data/imageformatmanager.h"

namespace util {

bool LoadImageFromFile(const QString& path, zv::SxImageBuf& image, zv::CxMetadata* metadata)
{
    // Reaches the manager's singleton before the static call; the returned instance is unused.
    zv::CxImageFormatManager::instance();
    return zv::CxImageFormatManager::loadImageFromFile(path, image, metadata);
}

bool SaveImageToFile(const QString& path, const zv::SxImageBuf& image,
                     const zv::CxMetadata* metadata, const QMap<QString, QVariant>* options)
{
    zv::CxImageFormatManager::instance();
    return zv::CxImageFormatManager::saveImageToFile(path, image, metadata, options, false,
                                                     QString());
}

} // namespace util
