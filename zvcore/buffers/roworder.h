#pragma once

// Turning images upside down in place. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// Rows reversed in place, whole strides at a time; planar images plane by plane.
ZVCORE_EXPORT unsigned int ReverseRowOrder(SxImageBuf& img);

// The rows of a plain memory block of rows x rowBytes bytes reversed in place.
ZVCORE_EXPORT unsigned int ReverseMemRowOrder(unsigned char* data, int rows, int rowBytes);

} // namespace zv
