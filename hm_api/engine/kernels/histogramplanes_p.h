#pragma once

// Private to hm_api's histogram calculators and their tests.
//
// Arithmetic on the planes of image histograms, counter by counter over the levels of the
// first histogram named; counters wrap as unsigned 32-bit values.

#include "zvimproc/histograms/imagehistogram.h"

#include <cstdint>

namespace hm::detail {

// a[p][j] += b[p][j] - c[p][j].
inline void AddSubtractPlane(int p, zv::CxImageHistogram& a, const zv::CxImageHistogram& b,
                             const zv::CxImageHistogram& c)
{
    std::uint32_t* target = a.data[p];
    const std::uint32_t* plus = b.data[p];
    const std::uint32_t* minus = c.data[p];
    for (int j = 0; j < a.levels; ++j)
        target[j] += plus[j] - minus[j];
}

// c[pc][j] = a[pa][j] + b[pb][j].
inline void SumPlanes(const zv::CxImageHistogram& a, int pa, const zv::CxImageHistogram& b, int pb,
                      zv::CxImageHistogram& c, int pc)
{
    const std::uint32_t* x = a.data[pa];
    const std::uint32_t* y = b.data[pb];
    std::uint32_t* target = c.data[pc];
    for (int j = 0; j < a.levels; ++j)
        target[j] = x[j] + y[j];
}

// c[p] = a[p] + b[p], then c[p][v] -= 1.
inline void SumPlanesLessOne(const zv::CxImageHistogram& a, const zv::CxImageHistogram& b, int p,
                             int v, zv::CxImageHistogram& c)
{
    SumPlanes(a, p, b, p, c, p);
    c.data[p][v] -= 1;
}

} // namespace hm::detail
