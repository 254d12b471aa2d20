/*
 * Builds small image frames for the view tests. MakeFrame allocates a buffer with AllocBuffer,
 * fills every sample from the caller's function and returns the buffer wrapped in a newly
 * allocated CxImageData. MonoFrame and RgbFrame are fixed 8-bit patterns built on MakeFrame.
 */
#pragma once
// Small frames for the view tests, filled sample by sample.
#include "zvcore/buffers/memory.h"
#include "zvcore/core/data/dataobject.h"

#include <QDateTime>

#include <cstring>
#include <functional>

namespace viewtest {

// A frame of the given description whose sample (x, y, plane or channel c) is value(x, y, c).
template <class T>
zv::CxImageData* MakeFrame(int width, int height, int channels, zv::ExImageDataType type, int bits,
                           const std::function<double(int, int, int)>& value,
                           zv::ExBayerGrid grid = zv::eBayerNone,
                           zv::ExPixelPacking packing = zv::ePixel, int frameNo = 0)
{
    zv::SxImageBuf buf;
    // The grid is set both before and after the allocation, so the buffer carries it whether or
    // not AllocBuffer keeps the field.
    buf.bayerGrid = grid;
    zv::AllocBuffer(buf, width, height, channels, type, 0, bits, packing, true, zv::eNoCompression);
    buf.bayerGrid = grid;
    for (int c = 0; c < channels; ++c)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // static_cast truncates a fractional double toward zero before the sample is
                // stored.
                const T v = static_cast<T>(value(x, y, c));
                // Planar frames stack the planes, so plane c begins at row c * height: with height
                // 48, plane 1 row 0 is buffer row 48. Pixel packing interleaves the channels: in
                // an RGB frame, x = 2, c = 1 lies (2 * 3 + 1) * sizeof(T) bytes into row y.
                unsigned char* p =
                    packing == zv::ePlanar
                        ? buf.data + (std::int64_t(c) * height + y) * buf.stride + x * sizeof(T)
                        : buf.data + std::int64_t(y) * buf.stride + (x * channels + c) * sizeof(T);
                // memcpy writes the sample whatever the alignment of p for T.
                std::memcpy(p, &v, sizeof(T));
            }
    auto* data = new zv::CxImageData;
    data->setImageShallow(buf, frameNo, 0, QDateTime::currentDateTime());
    return data;
}

inline zv::CxImageData* MonoFrame(int width, int height, int frameNo = 0)
{
    // A diagonal ramp that wraps at 256: pixel (200, 100) holds 44.
    return MakeFrame<std::uint8_t>(
        width, height, 1, zv::eUInt8, 8, [](int x, int y, int) { return (x + y) % 256; },
        zv::eBayerNone, zv::ePixel, frameNo);
}

inline zv::CxImageData* RgbFrame(int width, int height)
{
    // Each channel is offset by 50: pixel (1, 2) holds 5, 55 and 105.
    return MakeFrame<std::uint8_t>(width, height, 3, zv::eUInt8, 8,
                                   [](int x, int y, int c) { return (x + 2 * y + 50 * c) % 256; });
}

} // namespace viewtest
