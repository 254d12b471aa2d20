#pragma once

// Start and end of the library: registers the MAT file classes with the framework, so that
// its image format manager offers MAT files and its metadata XML reads their item back.

#include "vek_utils/vek_utils_global.h"

namespace util {

// Registers the MAT loader, saver, metadata loader, metadata saver and metadata item, in
// this order; every call registers them again.
VEK_UTILS_EXPORT bool Init();
// The registrations stay.
VEK_UTILS_EXPORT bool Finish();

} // namespace util
