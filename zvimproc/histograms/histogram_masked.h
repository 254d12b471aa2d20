#pragma once

// Histograms of the pixels that a mask selects, added to what the histogram holds. The bin
// of a sample is its raw value; plane c receives logical channel c, or the one-channel
// forms put the chosen channel into the chosen plane. Every function returns a status
// (zvcore/buffers/status.h): 0, 0xA000430C for a packing other than interleaved or planar,
// or 0xA0004313 + (position - 1) for an unfit argument. An image holding a sample beyond
// the histogram's levels among the samples to count is refused with the image's code.
// Nothing is written before every check has passed. All run on the calling thread.

#include "zvimproc/histograms/imagehistogram.h"
#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QList>
#include <QPoint>
#include <QRect>

namespace zv {

// Every channel c < min(channels, planes) of the selected pixels into plane c. uint8,
// uint16 and (by bit pattern) int8 and int16 images.
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             const QRect& rect, CxImageHistogram& hist);

// One channel into one plane; count receives the number of pixels counted. The
// whole-image form reports its faults with the positions of the rectangle form.
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             int channel, CxImageHistogram& hist, int plane);
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             const QRect& rect, int channel, CxImageHistogram& hist,
                                             int plane, int& count);

// The pixels under the non-zero bytes of a one-channel uint8 window whose top-left pixel
// lies at point, and that the mask selects.
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             const SxImageBuf& window, const QPoint& point,
                                             CxImageHistogram& hist, int& count);
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             const SxImageBuf& window, const QPoint& point,
                                             int channel, CxImageHistogram& hist, int plane,
                                             int& count);

// The pixels at centre + offset, in list order, that the mask selects; points outside the
// image are passed over.
ZVIMPROC_EXPORT unsigned int HistogramMasked(const SxImageBuf& img, const SxImageBuf& mask,
                                             const QPoint& centre, const QList<QPoint>& offsets,
                                             int channel, CxImageHistogram& hist, int plane,
                                             int& count);

} // namespace zv
