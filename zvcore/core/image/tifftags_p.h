#pragma once

// FreeImage's TIFF writer leaves out the text tags of the main image that a bitmap carries
// (ImageDescription and the like): they are added to the written file here.

#include <FreeImage.h>

#include <QByteArray>

namespace zv {

// Adds the bitmap's text tags of the main image that the TIFF file at path (UTF-8 bytes)
// lacks. False when the file cannot be opened or rewritten.
bool WriteTiffTextTags(const QByteArray& path, FIBITMAP* dib);

} // namespace zv
