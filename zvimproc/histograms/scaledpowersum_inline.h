#pragma once

// The Renyi sum of c^alpha over the counts c of a histogram, for orders whose powers overflow a
// double (4096^100 does). It is kept as m^alpha x s, m the largest count added so far and s
// the sum of (c / m)^alpha: the largest term is exactly 1 and every other one lies below it,
// so nothing overflows, and terms too small to count underflow to 0. The entropy needs only
// ln(m / n) and ln s, never m^alpha itself. An inline body for the host and for CUDA device
// code, so that the GPU plug-in's kernels sum as the processor's do: the same counts added in
// the same order give the same bits. Plain C++ for both compilers.

#include <cstdint>
#include <math.h>

#if defined(__CUDACC__)
#define ZV_SCALEDSUM_FN __host__ __device__ inline
#else
#define ZV_SCALEDSUM_FN inline
#endif

namespace zv {

// (a / b)^alpha for 0 < a <= b, from the exact difference a - b: a ratio close to 1, rounded
// first, would be off by alpha times its rounding error.
ZV_SCALEDSUM_FN double ScaledPower(double alpha, std::int64_t a, std::int64_t b)
{
    return ::exp(alpha * ::log1p(double(a - b) / double(b)));
}

struct ScaledPowerSum {
    double alpha = 0.0;
    std::int64_t largest = 0;
    double scaled = 0.0;

    // An empty bin adds nothing.
    ZV_SCALEDSUM_FN void add(std::int64_t c)
    {
        if (c <= 0)
            return;
        if (c <= largest) {
            scaled += ScaledPower(alpha, c, largest);
            return;
        }
        scaled = (largest > 0 ? scaled * ScaledPower(alpha, largest, c) : 0.0) + 1.0;
        largest = c;
    }

    // log_base(sum (c / total)^alpha) / (1 - alpha) for counts adding up to total, lnBase being
    // ln(base). alpha / (1 - alpha) stays in range for every order where alpha ln(m / n) would
    // not. No counts give the logarithm of 0, as the powers themselves would.
    ZV_SCALEDSUM_FN double entropy(std::int64_t total, double lnBase) const
    {
        const double lnShare = largest > 0 ? ::log1p(double(largest - total) / double(total)) : 0.0;
        return (lnShare * (alpha / (1.0 - alpha)) + ::log(scaled) / (1.0 - alpha)) / lnBase;
    }
};

} // namespace zv
