#pragma once

// Buffers for calculator tests: planar images, masks and output planes built from a few
// numbers. The records are handed to hm::InputData / hm::OutputData, which free them.

#include "hm_api/tests/calcsetup.h"

#include "zvcore/buffers/imagebuf.h"
#include "zvcore/buffers/memory.h"
#include "zvcore/buffers/status.h"

#include <gtest/gtest.h>

#include <omp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace hmtest {

// A planar image; samples in memory order (plane after plane, rows from the top). 8-bit
// samples for bits up to 8, else 16-bit.
inline zv::SxImageBuf Planar(int width, int height, int channels, int bits,
                             const std::vector<int>& samples)
{
    zv::SxImageBuf buf;
    const zv::ExImageDataType type = bits <= 8 ? zv::eUInt8 : zv::eUInt16;
    EXPECT_EQ(zv::AllocBuffer(buf, width, height, channels, type, 0, bits, zv::ePlanar, true,
                              zv::eNoCompression),
              zv::eStatusOk);
    FillPlanar(buf, samples);
    return buf;
}

// A one-channel uint8 mask; bytes row by row, all pixels selected when empty.
inline zv::SxImageBuf Mask(int width, int height, const std::vector<std::uint8_t>& bytes = {})
{
    std::vector<int> samples(std::size_t(width) * height, 1);
    for (std::size_t i = 0; i < bytes.size() && i < samples.size(); ++i)
        samples[i] = bytes[i];
    return Planar(width, height, 1, 8, samples);
}

// A zeroed output buffer of the described format.
inline zv::SxImageBuf Output(const zv::SxImageInfo& info)
{
    zv::SxImageBuf buf;
    EXPECT_EQ(zv::AllocBuffer(buf, info.width, info.height, info.channels, info.dataType, 0,
                              info.colorBitDepth, info.packing, true, zv::eNoCompression),
              zv::eStatusOk);
    return buf;
}

// Sample (x, y) of plane p of a planar buffer of doubles.
inline double At(const zv::SxImageBuf& buf, int p, int x, int y)
{
    double v;
    std::memcpy(&v, buf.data + (std::size_t(p) * buf.height + y) * buf.stride + 8 * x, 8);
    return v;
}

// Sets the OpenMP thread count for the life of the object.
struct Threads {
    explicit Threads(int n) : saved(omp_get_max_threads()) { omp_set_num_threads(n); }
    ~Threads() { omp_set_num_threads(saved); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
    int saved;
};

// One or two images of `samples` samples drawn from a small palette (0, the top level and
// `extra` more random levels below 2^bits), so that values and neighbourhoods repeat; the
// second image keeps about half of the first image's samples. The caller goes on drawing
// from `random` (masks).
inline std::vector<std::vector<int>> RandomImages(std::mt19937& random, int bits, int extra,
                                                  std::size_t samples, int images)
{
    const int levels = 1 << bits;
    std::vector<int> palette{0, levels - 1};
    for (int i = 0; i < extra; ++i)
        palette.push_back(int(random() % unsigned(levels)));
    const auto pick = [&] { return palette[random() % palette.size()]; };
    std::vector<std::vector<int>> out;
    std::vector<int> first(samples);
    for (int& v : first)
        v = pick();
    out.push_back(first);
    if (images > 1) {
        std::vector<int> second = first;
        for (int& v : second)
            if (random() % 2)
                v = pick();
        out.push_back(second);
    }
    return out;
}

} // namespace hmtest
