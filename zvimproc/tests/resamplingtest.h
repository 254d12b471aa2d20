#pragma once

// Images of the resampling and demosaicing tests, built and read sample by sample.

#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/scopedbuffer.h"

#include <gtest/gtest.h>

#include <QString>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace restest {

// A framework error line as the message handler receives it (texts without quotes).
inline QString ErrorLine(const char* text) { return QStringLiteral("ERROR | \"%1\"").arg(text); }

// An image whose sample (x, y, c) is value(x, y, c); stride 0 lets the allocator choose.
inline void Fill(zv::SxImageBuf& img, const std::function<std::uint32_t(int, int, int)>& value)
{
    const int size = zv::DataTypeSampleSize(img.dataType);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < img.channels; ++c) {
                unsigned char* p = img.data + std::int64_t(y) * img.stride +
                                   (std::int64_t(x) * img.channels + c) * size;
                const std::uint64_t v = value(x, y, c);
                std::memcpy(p, &v, std::size_t(size)); // little endian: the low bytes
            }
}

inline std::uint64_t At(const zv::SxImageBuf& img, int x, int y, int c)
{
    const int size = zv::DataTypeSampleSize(img.dataType);
    std::uint64_t v = 0;
    std::memcpy(
        &v, img.data + std::int64_t(y) * img.stride + (std::int64_t(x) * img.channels + c) * size,
        std::size_t(size));
    return v;
}

// An interleaved image, every byte set to fill.
inline void Alloc(zv::ScopedBuffer& img, int width, int height, int channels,
                  zv::ExImageDataType type, int bits = 0, unsigned char fill = 0xA5)
{
    ASSERT_EQ(zv::AllocBuffer(img.get(), width, height, channels, type, 0, bits, zv::ePixel, false,
                              zv::eNoCompression),
              0u);
    std::memset(img.get().data, fill, img.get().dataSize);
}

// Cell positions (top-left, top-right, bottom-left, bottom-right) of red, the green of the
// first row, blue and the green of the second row.
inline std::array<int, 4> Positions(zv::ExBayerGrid grid)
{
    switch (grid) {
    case zv::eBGGR:
        return {3, 1, 0, 2};
    case zv::eRGGB:
        return {0, 1, 3, 2};
    case zv::eGBRG:
        return {2, 0, 1, 3};
    default: // GRBG
        return {1, 0, 2, 3};
    }
}

inline std::vector<unsigned char> Bytes(const zv::SxImageBuf& img)
{
    return std::vector<unsigned char>(img.data, img.data + img.dataSize);
}

} // namespace restest
