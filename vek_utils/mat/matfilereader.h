#pragma once

// Images out of MAT files laid out as matfile.h describes, or out of any file's first matrix.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QString>

namespace zv {
class CxMetadata;
}

namespace matlab {

// Reads an image written by the MAT saver, an entropy result file, or else the file's first
// matrix. The metadata stored with the image, when there is any, is copied into metadata
// (may be null). On failure `out` is released.
VEK_UTILS_EXPORT bool LoadImageFromMat(const QString& path, zv::SxImageBuf& out,
                                       zv::CxMetadata* metadata);

// The planes baseName_channel_R, _G1, _B, _G2 or baseName_channel_1 to 3 as double planes.
VEK_UTILS_EXPORT bool LoadEntropyImageFromMat(const QString& baseName, const QString& path,
                                              zv::SxImageBuf& out);

} // namespace matlab
