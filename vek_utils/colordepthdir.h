#pragma once

// Finds the colour bit depth that the images of a folder use (12-bit data often sits in
// 16-bit samples) before a run: every file matching the name filters is read through the
// image format manager and the largest depth wins, with the sample type of the first image
// that had it. Reports to the protocol and the progress object when given; a cancel request
// on the progress object is honoured between files.

#include "vek_utils/vek_utils_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QString>
#include <QStringList>

namespace util {

class Protocol;
class ProgressInfo;

// 0 when a depth of 1 or more was found and the scan ran to its end; 0xA0004315 for a null
// bits, 0xA0004316 for a null type; 0xA0000000 for no matching file, no positive depth or a
// cancelled scan. bits and type receive what was found, also when cancelled.
VEK_UTILS_EXPORT unsigned int GetColorBitDepthFromDir(const QString& folder,
                                                      const QStringList& nameFilters, int* bits,
                                                      zv::ExImageDataType* type, Protocol* protocol,
                                                      ProgressInfo* progress);

} // namespace util
