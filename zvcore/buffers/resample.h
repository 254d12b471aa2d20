#pragma once

// A smaller copy of an image made by picking source pixels: no interpolation, so every sample
// of the result is a sample of the source, bit for bit. A mono Bayer mosaic is picked by whole
// 2 x 2 cells and stays a mosaic of its grid. Status codes: zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// dst, strictly narrower and lower than src and otherwise of its description, receives the
// source pixels (cells) that an index map per axis chooses: every q-th one when the length
// shrinks by q >= 2, else runs of pixels with one skipped after each.
ZVCORE_EXPORT unsigned int Resample(const SxImageBuf& src, SxImageBuf& dst);

} // namespace zv
