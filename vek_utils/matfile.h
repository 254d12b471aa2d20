#pragma once

// MAT files of version 5 for exchanging images and numbers with MATLAB. An image is stored as
// one matrix per plane, named after a base name, with element (r, c) holding the pixel of row
// r (row 0 at the top) and column c; double matrices and UTF-8 texts are plain variables.
// Files travel between the functions as opaque handles (null: opening failed). Failures are
// false results without messages, except the metadata lines of LoadImageFromMat.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QString>

namespace zv {
class CxMetadata;
}

namespace matlab {

// A new, empty file (an existing one is replaced).
VEK_UTILS_EXPORT void* MatOpenWrite(const QString& path);
VEK_UTILS_EXPORT void* MatOpenRead(const QString& path);
// A file created by MatOpenWrite is read back once closed: true only when it holds every
// variable written into it, whole (the MAT library itself does not notice a full disk).
VEK_UTILS_EXPORT bool MatClose(void* handle);

// A double matrix of dimensions [rows, cols]; element (r, c) is data[c * rows + r].
VEK_UTILS_EXPORT bool AddVar(void* handle, const double* data, int rows, int cols,
                             const QString& name);
// A char row of the text's characters; false for an empty name.
VEK_UTILS_EXPORT bool AddVar(void* handle, const QString& text, const QString& name);

// Writes the image's planes as variables named after baseName: a raw mosaic in raw mode stays
// one full-size plane, otherwise mosaics are split into their half-size planes and colour
// channels into one plane each. On success `written` describes the planes as stored (width =
// matrix rows, height = matrix columns, channels = planes).
VEK_UTILS_EXPORT bool AddImage(void* handle, const zv::SxImageBuf& image, const QString& baseName,
                               bool reverseRows, zv::SxImageInfo& written, bool rawMode);

// One image in a file of its own, without raw mode.
VEK_UTILS_EXPORT bool SaveEntropyImageToMat(const zv::SxImageBuf& image, const QString& path,
                                            const QString& baseName, bool reverseRows);

// Reads an image written by the MAT saver, an entropy result file, or else the file's first
// matrix. The metadata stored with the image, when there is any, is copied into metadata
// (may be null). On failure `out` is released.
VEK_UTILS_EXPORT bool LoadImageFromMat(const QString& path, zv::SxImageBuf& out,
                                       zv::CxMetadata* metadata);

// The planes baseName_channel_R, _G1, _B, _G2 or baseName_channel_1 to 3 as double planes.
VEK_UTILS_EXPORT bool LoadEntropyImageFromMat(const QString& baseName, const QString& path,
                                              zv::SxImageBuf& out);

} // namespace matlab
