#pragma once

// Small helpers for the histogram tests: masks from a list of bytes and counter arrays as
// vectors.

#include "zvcore/tests/imagebuilder.h"
#include "zvimproc/histograms/imagehistogram.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// A one-channel uint8 image filled row by row from bytes (missing ones stay 0).
inline void FillMask(TestImage& mask, std::initializer_list<std::uint8_t> bytes)
{
    mask.fill<std::uint8_t>(bytes);
}

inline std::vector<std::uint32_t> Counters(const zv::CxImageHistogram& h, int plane)
{
    return std::vector<std::uint32_t>(h.data[plane], h.data[plane] + h.levels);
}

// A plane of the given length with count at each listed value.
inline std::vector<std::uint32_t> Expected(int levels,
                                           std::initializer_list<std::pair<int, int>> counts)
{
    std::vector<std::uint32_t> v(std::size_t(levels), 0);
    for (const auto& c : counts)
        v[std::size_t(c.first)] += std::uint32_t(c.second);
    return v;
}

// One refusal: the call with one argument spoiled, and the code it must answer.
struct CodeCase {
    std::string fault;
    std::function<unsigned int()> call;
    unsigned int code;
};

inline void ExpectCodes(const std::vector<CodeCase>& cases)
{
    for (const CodeCase& c : cases)
        EXPECT_EQ(c.call(), c.code) << c.fault;
}

// The byte that refused calls must leave in place.
constexpr unsigned char kByteCanary = 0xA5;

// Fills every byte of the image with canary, for checking that a refused call wrote nothing.
inline void Paint(TestImage& img, unsigned char canary = kByteCanary)
{
    std::memset(img.buf.data, canary, img.buf.dataSize);
}

inline bool Untouched(const TestImage& img, unsigned char canary = kByteCanary)
{
    for (std::uint64_t i = 0; i < img.buf.dataSize; ++i)
        if (img.buf.data[i] != canary)
            return false;
    return true;
}

} // namespace zvtest
