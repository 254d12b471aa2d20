#pragma once

// Pixel-wise averages of unsigned integer images and the clamping of samples to an image's
// colour bit depth. Both run their loops over rows in parallel with the OpenMP run-time
// schedule; the caller keeps other threads away from the images during a call. Status
// codes (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an unfit argument;
// 0xA000430C for an unsupported data type or packing; 0xA0000000 for a failed step.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

#include <QRect>
#include <QVector>

namespace zv {

// dst = sum / images.size() per sample of rect (truncated), written from dst's first row
// and column; dst's samples beyond the rectangle stay. Every image shares dst's channels,
// bit depth, Bayer grid, data type (uint8, uint16 or uint32), packing and channel layout,
// and contains the whole rectangle; rows are read as width x channels interleaved samples.
// The sums are 64 bits wide, so no count of images of any of these types wraps them.
// Codes: an empty vector 0xA0004313; dst without pixels or smaller than the rectangle
// 0xA0004314; the sums not allocated (an empty rectangle included) 0xA0000000; an unfit
// image 0xA0004313; images that fit but of another data type 0xA000430C. dst is written
// only once every image has passed.
ZVIMPROC_EXPORT unsigned int AverageImage(QVector<SxImageBuf> images, const QRect& rect,
                                          SxImageBuf& dst);

// The whole first image: 0xA0004313 for an empty vector, else 0 or 0xA0000000 for any
// failure of the rectangle form.
ZVIMPROC_EXPORT unsigned int AverageImage(QVector<SxImageBuf> images, SxImageBuf& dst);

// Every sample of 2^colorBitDepth or more becomes 2^colorBitDepth - 1, in place; a depth
// of 0 (or below) clears every sample, one at least as wide as the sample changes nothing.
// Codes: no pixels 0xA0004313; a data type other than uint8, uint16, uint32 and uint64,
// or a packing other than interleaved and planar, 0xA000430C.
ZVIMPROC_EXPORT unsigned int ClampToColorDepth(SxImageBuf& img);

} // namespace zv
