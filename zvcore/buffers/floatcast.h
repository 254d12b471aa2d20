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

// The low bits of v truncated toward zero, as two's complement in T, for any integer T of up
// to 64 bits: the value modulo 2^64, then narrowed. 0 for NaN and infinities.
template <class T> inline T LowBitsOfTruncated(double v)
{
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    if (!std::isfinite(v))
        return 0;
    const double r = std::fmod(std::trunc(v), 18446744073709551616.0); // exact, |r| < 2^64
    const std::uint64_t u =
        r >= 0 ? static_cast<std::uint64_t>(r) : std::uint64_t(0) - static_cast<std::uint64_t>(-r);
    return static_cast<T>(u);
}

// The low 8 bits of v truncated toward zero; 0 for NaN and infinities.
inline std::uint8_t LowByteOfTruncated(double v) { return LowBitsOfTruncated<std::uint8_t>(v); }

} // namespace zv
