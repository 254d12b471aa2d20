#pragma once

// Histograms of whole images, regions, windows and offset lists without a mask, the display
// histogram that sizes itself from the image's layout, and the grey-and-colour histograms of
// colour and raw planar images. The bin of a sample is its raw value (or the grey computed
// from the pixel); plane c receives logical channel c. All but HistogramEx add to what the
// histogram holds. Every function returns a status (zvcore/buffers/status.h): 0, 0xA000430C
// for an unsupported type or packing, or 0xA0004313 + (position - 1) for an unfit argument.
// A bin at or beyond the histogram's levels (a sample, or a grey, that does not fit) refuses
// the image with its code before anything is counted. All run on the calling thread.

#include "zvimproc/histograms/imagehistogram.h"
#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QList>
#include <QPoint>
#include <QRect>

namespace zv {

// Every channel c < min(channels, planes) into plane c, over the whole image or a rectangle.
// uint8 and uint16 images.
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, const QRect& rect,
                                       CxImageHistogram& hist);

// One channel into one plane. The whole-image form reports its faults with the positions of
// the rectangle form.
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, int channel, CxImageHistogram& hist,
                                       int plane);
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, const QRect& rect, int channel,
                                       CxImageHistogram& hist, int plane);

// The pixels under the non-zero bytes of a one-channel uint8 window whose top-left pixel lies
// at point; the histogram has one plane per channel.
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, const SxImageBuf& window,
                                       const QPoint& point, CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, const SxImageBuf& window,
                                       const QPoint& point, int channel, CxImageHistogram& hist,
                                       int plane);

// The pixels at centre + offset, in list order; points outside the image are passed over.
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, const QPoint& centre,
                                       const QList<QPoint>& offsets, CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int Histogram(const SxImageBuf& img, const QPoint& centre,
                                       const QList<QPoint>& offsets, int channel,
                                       CxImageHistogram& hist, int plane);

// Re-sizes the histogram to 2^bits levels and counts the image by its layout: a grey image
// into one plane; red, green and blue of a colour image into planes 0 to 2; a raw mosaic by
// its Bayer grid into red, green of the first row, green of the second row and blue (planes
// 0 to 3). Integer images of any width; a floating-point image leaves the histogram
// re-sized and empty and answers 0xA000430C.
ZVIMPROC_EXPORT unsigned int HistogramEx(const SxImageBuf& img, CxImageHistogram& hist);

// The grey (s0 + s1 + s2) / 3 of every pixel of a four-channel 8- or 16-bit image into plane.
ZVIMPROC_EXPORT unsigned int HistogramGrayFromRGB(const SxImageBuf& img, CxImageHistogram& hist,
                                                  int plane);

// Grey, red, green and blue of a three- or four-channel image into the four planes of a
// histogram of exactly 2^bits levels; the masked forms count the pixels whose mask byte is
// not 0.
ZVIMPROC_EXPORT unsigned int HistogramRGBGrayFromRGB(const SxImageBuf& img, CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int HistogramRGBGrayFromRGBMasked(const SxImageBuf& img,
                                                           CxImageHistogram& hist,
                                                           const SxImageBuf& mask);
ZVIMPROC_EXPORT unsigned int
HistogramGrayFromRGBMasked(const SxImageBuf& img, CxImageHistogram& hist, const SxImageBuf& mask);

// A planar three-channel uint8 mask selects each colour on its own: the grey is the mean of
// the selected colours.
ZVIMPROC_EXPORT unsigned int HistogramRGBGrayFromRGBMasked(const SxImageBuf& img,
                                                           const SxImageBuf& mask,
                                                           CxImageHistogram& hist);

// The four half-size planes of a raw image (red, green of the first row, blue, green of the
// second row): grey (p0 + p1 + p2 + p3) >> 2, red, both greens and blue. The mask has one byte
// per plane pixel; a bad mask answers 0xA0004314, as a bad histogram does.
ZVIMPROC_EXPORT unsigned int HistogramRGBGrayFromRawPlanar(const SxImageBuf& img,
                                                           CxImageHistogram& hist);
ZVIMPROC_EXPORT unsigned int HistogramRGBGrayFromRawPlanarMasked(const SxImageBuf& img,
                                                                 const SxImageBuf& mask,
                                                                 CxImageHistogram& hist);

} // namespace zv
