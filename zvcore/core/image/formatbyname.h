#pragma once

// The FreeImage format that a file's name gives, by the text after its last dot (the whole
// name when it has none), compared without regard to case with each enabled format's name and
// extensions. FreeImage's own lookup splits the extension lists with strtok, whose state all
// threads share; this one may be called from any thread.

#include "zvcore/zvcore_global.h"

#include <FreeImage.h>

namespace zv {

ZVCORE_EXPORT FREE_IMAGE_FORMAT FormatFromFileName(const char* name);

} // namespace zv
