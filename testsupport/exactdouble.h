#pragma once

// Doubles compared to the bit: results that must not depend on thread counts or code paths.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iomanip>

namespace quiltest {

inline std::uint64_t Bits(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

inline void ExpectExactly(double actual, double expected)
{
    EXPECT_EQ(actual, expected) << std::setprecision(17) << actual << " instead of " << expected;
}

} // namespace quiltest
