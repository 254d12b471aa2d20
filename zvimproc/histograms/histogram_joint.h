#pragma once

// Joint histograms of two images of one format: for each pixel the entry at row v, column
// u grows by one, v being the second image's sample and u the first image's. The
// all-channel forms count channel c of both images into plane c; the one-channel forms
// count the chosen channels into plane 0. Nothing is cleared. Status codes as in
// histogram_masked.h; an image holding a sample beyond the histogram's levels is refused
// with its own code before anything is counted. All run on the calling thread.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/histogram2d.h"
#include "zvcore/buffers/histogramsparse2d.h"
#include "zvcore/buffers/imagebuf.h"

namespace zv {

ZVIMPROC_EXPORT unsigned int Histogram2D(const SxImageBuf& first, const SxImageBuf& second,
                                         CxImageHistogramSparse2D& hist);
// int8 and int16 images are counted by their bit patterns.
ZVIMPROC_EXPORT unsigned int Histogram2D(const SxImageBuf& first, int firstChannel,
                                         const SxImageBuf& second, int secondChannel,
                                         CxImageHistogramSparse2D& hist);

// Only the pixels whose mask byte is not 0.
ZVIMPROC_EXPORT unsigned int HistogramMasked2D(const SxImageBuf& first, const SxImageBuf& second,
                                               const SxImageBuf& mask, CxImageHistogram2D& hist);
ZVIMPROC_EXPORT unsigned int HistogramMasked2D(const SxImageBuf& first, const SxImageBuf& second,
                                               const SxImageBuf& mask,
                                               CxImageHistogramSparse2D& hist);
ZVIMPROC_EXPORT unsigned int HistogramMasked2D(const SxImageBuf& first, int firstChannel,
                                               const SxImageBuf& second, int secondChannel,
                                               const SxImageBuf& mask, CxImageHistogram2D& hist);
// int8 and int16 images are counted by their bit patterns.
ZVIMPROC_EXPORT unsigned int HistogramMasked2D(const SxImageBuf& first, int firstChannel,
                                               const SxImageBuf& second, int secondChannel,
                                               const SxImageBuf& mask,
                                               CxImageHistogramSparse2D& hist);

} // namespace zv
