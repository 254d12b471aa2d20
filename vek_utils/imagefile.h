#pragma once

// Reading and writing an image file through the framework's image format manager, for callers
// that do not want to reach the manager themselves. Both report failure by false only; the
// manager logs its own errors.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QMap>
#include <QString>
#include <QVariant>

namespace zv {
class CxMetadata;
}

namespace util {

// The first frame of the file into image; its pixels pass to the caller (zv::FreeBuffer).
// The file's metadata is copied into metadata when one is given.
VEK_UTILS_EXPORT bool LoadImageFromFile(const QString& path, zv::SxImageBuf& image,
                                        zv::CxMetadata* metadata);

// Writes image through the saver registered for the path's suffix, without a separate
// metadata file. The pixels stay the caller's.
VEK_UTILS_EXPORT bool SaveImageToFile(const QString& path, const zv::SxImageBuf& image,
                                      const zv::CxMetadata* metadata,
                                      const QMap<QString, QVariant>* options);

} // namespace util
