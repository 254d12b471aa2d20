#pragma once

// Variables into a MAT file opened by MatOpenWrite: double matrices, texts and the planes of
// images, laid out as matfile.h describes.

#include "vek_utils/mat/matfile.h"
#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QString>

namespace matlab {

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

} // namespace matlab
