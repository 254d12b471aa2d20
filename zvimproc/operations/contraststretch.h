#pragma once

// Contrast stretching between two sample values: the window [low, high] is mapped onto the
// whole range 0 .. max of the colour bit depth (max = 2^bits - 1), and what falls outside it
// becomes 0. A value v stretches to (v - low) x max / (high - low), truncated toward zero; a
// window whose ends are equal gives 0. The window [0, max] leaves samples as they are.
//
// Plain, masked and green forms write a stretched value that falls outside 0 .. max as 0.
// Grey forms stretch a pixel only when all three of its values lie inside the window and
// blacken it otherwise. Channels are logical (0 red, 1 green, 2 blue); each image is
// addressed by its own packing, channel count and stride. A mask is a one-channel uint8
// image of the source's size; destination samples of unselected pixels are not written.
// int8 and uint8 samples are read as unsigned bytes, int16 and uint16 as unsigned words.
// A raw planar image has four planes: red, green of the first row, blue, green of the
// second row. Every function runs on the calling thread and answers a status
// (zvcore/buffers/status.h): 0; 0xA0004313 + (position - 1) for an unfit argument;
// 0xA000430C for an unsupported type or packing. Nothing is written on a failure.

#include "zvimproc/zvimproc_global.h"

#include "zvcore/buffers/imagebuf.h"

namespace zv {

// One channel of an image in place; low and high within 0 .. max.
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogram(SxImageBuf& img, int channel, int low,
                                                          int high);

// One channel of src into one channel of a destination of the same format (width, height,
// data type, packing, colour bit depth). The window [0, max] copies the channel; a copy
// that fails answers 0xA0000000.
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogram(const SxImageBuf& src, int srcChannel,
                                                          SxImageBuf& dst, int dstChannel, int low,
                                                          int high);

// The masked forms: only the pixels whose mask byte is not 0. The destination's packing must
// match the source's only when the source has more than one channel.
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogramMasked(SxImageBuf& img,
                                                                const SxImageBuf& mask, int channel,
                                                                int low, int high);
ZVIMPROC_EXPORT unsigned int
ThresholdAndStretchHistogramMasked(const SxImageBuf& src, int srcChannel, SxImageBuf& dst,
                                   int dstChannel, const SxImageBuf& mask, int low, int high);

// Channels 0 to 2 of every pixel together (a mono image: its one channel) into the same
// channels of a destination of the same format that holds them; a fourth channel is left
// alone. An interleaved two-channel source, or a planar one of other than 1 or 3 planes,
// writes nothing. 0 <= low <= high < 2^bits.
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogramGray(const SxImageBuf& src,
                                                              SxImageBuf& dst, int low, int high);
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogramGrayMasked(const SxImageBuf& src,
                                                                    const SxImageBuf& mask,
                                                                    SxImageBuf& dst, int low,
                                                                    int high);

// Red, the integer mean of the two greens and blue of a raw planar image into planes 0 to 2
// of a planar destination of the same format, by the grey rule.
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogramGrayRawPlanar(const SxImageBuf& src,
                                                                       SxImageBuf& dst, int low,
                                                                       int high);
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogramGrayRawPlanarMasked(const SxImageBuf& src,
                                                                             const SxImageBuf& mask,
                                                                             SxImageBuf& dst,
                                                                             int low, int high);

// The mean of the two greens of a raw planar image (in halves) into one plane of a planar
// destination of the same size and type. The window [0, max] writes the integer mean.
ZVIMPROC_EXPORT unsigned int ThresholdAndStretchHistogramGreenRawPlanar(const SxImageBuf& src,
                                                                        SxImageBuf& dst,
                                                                        int dstChannel, int low,
                                                                        int high);
ZVIMPROC_EXPORT unsigned int
ThresholdAndStretchHistogramGreenRawPlanarMasked(const SxImageBuf& src, SxImageBuf& dst,
                                                 int dstChannel, const SxImageBuf& mask, int low,
                                                 int high);

} // namespace zv
