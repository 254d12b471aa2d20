#pragma once

// MAT files of version 5 for exchanging images and numbers with MATLAB. An image is stored as
// one matrix per plane, named after a base name, with element (r, c) holding the pixel of row
// r (row 0 at the top) and column c; double matrices and UTF-8 texts are plain variables.
// Files travel between the functions as opaque handles (null: opening failed). Failures are
// false results without messages, except the metadata lines of LoadImageFromMat. Writing is
// in matfilewriter.h, reading in matfilereader.h.

#include "vek_utils/vek_utils_global.h"

#include <QString>

namespace matlab {

// A new, empty file (an existing one is replaced).
VEK_UTILS_EXPORT void* MatOpenWrite(const QString& path);
VEK_UTILS_EXPORT void* MatOpenRead(const QString& path);
// A file created by MatOpenWrite is read back once closed: true only when it holds every
// variable written into it, whole (the MAT library itself does not notice a full disk).
VEK_UTILS_EXPORT bool MatClose(void* handle);

} // namespace matlab
