#pragma once

// Operations on single channels: copying a channel (or one position of a raw mosaic's cell),
// filling, exchanging and inverting channels. Channels are logical (0 red, 1 green, 2 blue,
// 3 alpha) and reach memory through ChannelIndexLogicalToPhysical. Status codes:
// zvcore/buffers/status.h.

#include "zvcore/buffers/imagebuf.h"

#include <cstdint>

namespace zv {

// Channel srcChannel of src into channel dstChannel of dst. For a one-channel mosaic
// (grid 0 to 3) srcChannel is a cell position and dst is a one-channel half-size image.
ZVCORE_EXPORT unsigned int CopyChannel(const SxImageBuf& src, int srcChannel, SxImageBuf& dst,
                                       int dstChannel);

// One plane of a planar src into one channel of an interleaved dst of the same size.
ZVCORE_EXPORT unsigned int CopyChannelPlanarToPixel(const SxImageBuf& src, int srcChannel,
                                                    SxImageBuf& dst, int dstChannel);

// The low bytes of value, as a raw bit pattern, into the channel of every pixel.
ZVCORE_EXPORT unsigned int SetChannel(SxImageBuf& img, int channel, std::uint64_t value);

// The same for the pixels whose mask byte (one byte per pixel, by the mask's stride) is not 0.
ZVCORE_EXPORT unsigned int SetChannel(SxImageBuf& img, int channel, const SxImageBuf& mask,
                                      std::uint64_t value);

// Exchanges two channels of an interleaved image, bit for bit.
ZVCORE_EXPORT unsigned int SwapChannels(SxImageBuf& img, int channel1, int channel2);

// Exchanges red and blue of a 3- or 4-channel interleaved image.
ZVCORE_EXPORT unsigned int SwapRedAndBlue(SxImageBuf& img);

// Bitwise complement of every sample of an unsigned integer image; the alpha of a 4-channel
// uint8 interleaved image is kept.
ZVCORE_EXPORT unsigned int Invert(SxImageBuf& img);

// Bitwise complement of one channel of an unsigned integer image.
ZVCORE_EXPORT unsigned int InvertChannel(SxImageBuf& img, int channel);

} // namespace zv
