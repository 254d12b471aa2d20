#pragma once

// Whether two decodes of a file gave the same bitmap: its pixels, palette and transparency, its
// resolution, colour profile, metadata and thumbnail. A load decodes once more when it cannot
// tell from the file's times that nobody wrote it meanwhile, and takes the pixels only when the
// two agree.

#include <FreeImage.h>

namespace zv {

bool SameBitmap(FIBITMAP* a, FIBITMAP* b);

} // namespace zv
