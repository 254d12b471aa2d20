#pragma once

// The value-indexed histogram passed between the libraries: one array of 32-bit counters
// per plane, counter v counting the samples of value v. Header-only and without virtual
// members, so that every library compiles the same layout; objects cross libraries by
// reference. Fields are public because the histogram functions index them directly.

#include <cstdint>
#include <cstring>
#include <new>

namespace zv {

class CxImageHistogram
{
public:
    CxImageHistogram() = default;
    ~CxImageHistogram() { finish(); }
    // Owns its counter arrays: created, filled, passed by reference, never copied.
    CxImageHistogram(const CxImageHistogram&) = delete;
    CxImageHistogram& operator=(const CxImageHistogram&) = delete;

    // Sizes the histogram and zeroes its counters. The same sizes again only reset it, so
    // the extra counters behind each plane keep their values. Sizes without counters leave
    // it empty. Running out of memory throws std::bad_alloc and leaves it empty.
    void init(int planeCount, int levelCount, int extraCount)
    {
        if (extraCount < 0)
            extraCount = 0;
        if (data && planeCount == planes && levelCount == levels && extraCount == extra) {
            reset();
            return;
        }
        finish();
        if (planeCount < 1 || levelCount < 1)
            return;

        const std::size_t perPlane = std::size_t(levelCount) + std::size_t(extraCount);
        std::uint32_t** arrays = new std::uint32_t*[std::size_t(planeCount)]();
        try {
            for (int p = 0; p < planeCount; ++p)
                arrays[p] = new std::uint32_t[perPlane]();
        } catch (...) {
            for (int p = 0; p < planeCount; ++p)
                delete[] arrays[p];
            delete[] arrays;
            throw;
        }
        data = arrays;
        planes = planeCount;
        levels = levelCount;
        extra = extraCount;
    }

    // Counters 0 .. levels - 1 of every plane back to 0; the extra counters are left alone.
    void reset()
    {
        if (!data)
            return;
        for (int p = 0; p < planes; ++p)
            std::memset(data[p], 0, std::size_t(levels) * sizeof(std::uint32_t));
    }

    void finish()
    {
        if (!data)
            return;
        for (int p = 0; p < planes; ++p)
            delete[] data[p];
        delete[] data;
        data = nullptr;
        planes = 0;
        levels = 0;
        extra = 0;
    }

    // Sum of the plane's counters 0 .. levels - 1, modulo 2^32; 0 for a plane out of range.
    std::uint32_t total(int plane) const
    {
        if (!data || plane < 0 || plane >= planes)
            return 0;
        std::uint32_t sum = 0;
        for (int v = 0; v < levels; ++v)
            sum += data[plane][v];
        return sum;
    }

    // The field order is part of the contract between the libraries.
    std::uint32_t** data = nullptr;
    std::int32_t planes = 0;
    std::int32_t levels = 0;
    std::int32_t extra = 0;
};

} // namespace zv
