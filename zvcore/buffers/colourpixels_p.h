#pragma once

// Private to the colour conversions of zvcore (grey to colour, alpha, display): building the
// pixels of an interleaved colour image from channels of another image, one pass per row.

#include "zvcore/buffers/opframe_p.h"

#include <array>
#include <cstdint>

namespace zv::frame {

// dst channel k of pixel (x, y) = op(k, src channel k at (x, y)) for k < N, and, when
// `withFourth`, `fourth` written to the channel `fourthAt`, for width x height pixels, rows in
// parallel. Several of the N source channels may be one (a grey sample spread over colour).
template <class S, class D, std::size_t N, class Op>
void GatherPixels(const std::array<ChannelRows, N>& src, const std::array<ChannelRows, N>& dst,
                  std::int64_t width, int height, const Op& op, bool withFourth = false,
                  const ChannelRows& fourthAt = {}, D fourth = D())
{
    parallel::ForRows(height, [&](int y) {
        for (std::int64_t x = 0; x < width; ++x) {
            for (std::size_t k = 0; k < N; ++k)
                Store<D>(dst[k].at(x, y), op(k, Load<S>(src[k].at(x, y))));
            if (withFourth)
                Store<D>(fourthAt.at(x, y), fourth);
        }
    });
}

// The memory positions of the logical channels 0 to N - 1 of an interleaved image, as channels.
template <std::size_t N> std::array<ChannelRows, N> LogicalChannels(const SxImageBuf& img)
{
    std::array<ChannelRows, N> out;
    for (std::size_t k = 0; k < N; ++k)
        out[k] = PixelChannel(img, ChannelIndexLogicalToPhysical(int(k), img));
    return out;
}

// Memory positions 0 to N - 1 of an interleaved image, as channels.
template <std::size_t N> std::array<ChannelRows, N> MemoryChannels(const SxImageBuf& img)
{
    std::array<ChannelRows, N> out;
    for (std::size_t k = 0; k < N; ++k)
        out[k] = PixelChannel(img, int(k));
    return out;
}

// One channel N times: a grey image read for every colour channel.
template <std::size_t N> std::array<ChannelRows, N> Repeated(const ChannelRows& channel)
{
    std::array<ChannelRows, N> out;
    out.fill(channel);
    return out;
}

} // namespace zv::frame
