#pragma once

// Histograms of one image row or one image column. The one-dimensional functions clear the
// histogram and count every channel of the line (plane c = logical channel c); the joint
// functions add pairs (second image's value in the row, first image's in the column) to a
// one-plane sparse histogram. Status codes as in histogram_masked.h; an image holding a
// sample beyond the histogram's levels on the line is refused with its own code before
// the histogram changes. All run on the calling thread.

#include "zvimproc/histograms/imagehistogram.h"
#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/histogramsparse2d.h"
#include "zvcore/buffers/imagebuf.h"

namespace zv {

ZVIMPROC_EXPORT unsigned int RowHistogram(const SxImageBuf& img, int row, CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int ColHistogram(const SxImageBuf& img, int column,
                                          CxImageHistogram& hist);

// The mask is a one-channel uint8 image at least as large as the image.
ZVIMPROC_EXPORT unsigned int RowHistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                                int row, CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int ColHistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                                int column, CxImageHistogram& hist);

ZVIMPROC_EXPORT unsigned int RowHistogram2D(const SxImageBuf& first, int firstChannel,
                                            const SxImageBuf& second, int secondChannel, int row,
                                            CxImageHistogramSparse2D& hist);
ZVIMPROC_EXPORT unsigned int ColHistogram2D(const SxImageBuf& first, int firstChannel,
                                            const SxImageBuf& second, int secondChannel, int column,
                                            CxImageHistogramSparse2D& hist);

} // namespace zv
