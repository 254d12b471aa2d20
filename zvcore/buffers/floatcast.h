#pragma once

// Floating-point to integer conversions that never reach an undefined C++ cast: NaN,
// infinities and values outside the target range each give a stated result.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace zv {

// Clamped into [0, max of U] and truncated toward zero; NaN gives 0. The comparison with
// the maximum is made in F, so a maximum that F cannot hold (2^32 - 1 as float, 2^64 - 1)
// is reached by the power of two it rounds to.
template <class U, class F> inline U ClampToUnsigned(F v)
{
    static_assert(std::is_unsigned_v<U> && std::is_floating_point_v<F>);
    constexpr U kMax = std::numeric_limits<U>::max();
    if (v >= static_cast<F>(kMax))
        return kMax;
    if (!(v >= F(0))) // below 0, or NaN
        return 0;
    return static_cast<U>(v);
}

// The low 8 or 16 bits of v truncated toward zero, as two's complement; 0 for NaN and
// infinities. Exact for every finite double: fmod of an integral value by a power of two is
// exact.
template <class U> inline U LowBitsOfTruncated(double v)
{
    static_assert(std::is_unsigned_v<U> && sizeof(U) <= 2);
    constexpr double kModulus = double(std::numeric_limits<U>::max()) + 1.0;
    if (!std::isfinite(v))
        return 0;
    double r = std::fmod(std::trunc(v), kModulus);
    if (r < 0)
        r += kModulus;
    return static_cast<U>(r);
}

inline std::uint8_t LowByteOfTruncated(double v) { return LowBitsOfTruncated<std::uint8_t>(v); }

} // namespace zv
