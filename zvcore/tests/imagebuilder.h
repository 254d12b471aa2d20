#pragma once

// Test images built from a few numbers: an owning buffer with sample access by position.

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <numeric>
#include <vector>

namespace zvtest {

class TestImage
{
public:
    TestImage(int width, int height, int channels, zv::ExImageDataType type,
              zv::ExPixelPacking packing = zv::ePixel, int stride = 0, int bits = 0)
    {
        const unsigned int status = zv::AllocBuffer(buf, width, height, channels, type, stride,
                                                    bits, packing, true, zv::eNoCompression);
        EXPECT_EQ(status, zv::eStatusOk);
    }
    ~TestImage() { zv::FreeBuffer(buf); }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    // Sample at memory position c of pixel (x, y); for planar images c is the plane.
    template <class T> T at(int x, int y, int c = 0) const
    {
        T v;
        std::memcpy(&v, address(x, y, c), sizeof(T));
        return v;
    }
    template <class T> void set(int x, int y, int c, T v)
    {
        std::memcpy(address(x, y, c), &v, sizeof(T));
    }

    // Fills samples in memory order, row after row (plane after plane when planar).
    template <class T> void fill(std::initializer_list<T> samples)
    {
        fill(std::vector<T>(samples));
    }
    template <class T> void fill(const std::vector<T>& samples)
    {
        const bool planar = buf.packing == zv::ePlanar;
        const int perPixel = planar ? 1 : buf.channels;
        const int planes = planar ? buf.channels : 1;
        size_t i = 0;
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < buf.height; ++y)
                for (int x = 0; x < buf.width; ++x)
                    for (int c = 0; c < perPixel && i < samples.size(); ++c)
                        set<T>(x, y, planar ? p : c, samples[i++]);
    }
    // All samples in memory order, as fill takes them.
    template <class T> std::vector<T> samples() const;

    zv::SxImageBuf buf;

private:
    unsigned char* address(int x, int y, int c) const;
};

// Address of the sample at memory position c of pixel (x, y) of any buffer; for planar
// buffers c is the plane.
inline unsigned char* SampleAddress(const zv::SxImageBuf& buf, int x, int y, int c)
{
    const std::int64_t e = std::int64_t(zv::GetImageTypeSize(buf.dataType));
    if (buf.packing == zv::ePlanar)
        return buf.data + std::int64_t(c) * buf.height * buf.stride + std::int64_t(y) * buf.stride +
               x * e;
    return buf.data + std::int64_t(y) * buf.stride + (std::int64_t(x) * buf.channels + c) * e;
}

// The samples of any buffer in memory order, row after row (plane after plane when planar).
template <class T> std::vector<T> Samples(const zv::SxImageBuf& buf)
{
    std::vector<T> out;
    const bool planar = buf.packing == zv::ePlanar;
    const int perPixel = planar ? 1 : buf.channels;
    const int planes = planar ? buf.channels : 1;
    for (int p = 0; p < planes; ++p)
        for (int y = 0; y < buf.height; ++y)
            for (int x = 0; x < buf.width; ++x)
                for (int c = 0; c < perPixel; ++c) {
                    T v;
                    std::memcpy(&v, SampleAddress(buf, x, y, planar ? p : c), sizeof(T));
                    out.push_back(v);
                }
    return out;
}

template <class T> std::vector<T> TestImage::samples() const { return Samples<T>(buf); }

inline unsigned char* TestImage::address(int x, int y, int c) const
{
    return SampleAddress(buf, x, y, c);
}

// Samples first, first + 1, ... in memory order, wrapping at the type's range.
template <class T> void FillCounting(TestImage& img, T first = T(1))
{
    std::vector<T> v(size_t(img.buf.width) * img.buf.height * img.buf.channels);
    std::iota(v.begin(), v.end(), first);
    img.fill(v);
}

} // namespace zvtest
